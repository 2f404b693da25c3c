// Fuzzes the command-line parser (FlagSet::Parse) with arbitrary argument
// lists.
//
// Input: the bytes cut at every zero byte are the arguments (a real argument
// vector cannot hold a zero byte either); an empty piece is an empty
// argument. The set "fuzz" is in ErrorModeReturn and prints to a
// StringWriter; it declares the text flag -a, the list flag -list and the
// boolean flag -v. Test mode is on, so the help names print their listings
// and return instead of ending the process.
//
// Properties:
//   1. The parse returns (no crash, no exit).
//   2. The arguments left over (Args()) are a suffix of the input.
//   3. The error, the arguments left over and the values of the three flags
//      agree with the reference below, written here from the parser's rules
//      (one argument at a time; "--" ends the flags; the first argument
//      that is no flag stops the parse; built-in help names; -noV for the
//      boolean; undefined names collected and reported after the loop).
//   4. An error other than the help request is printed to the set's output
//      as its text and a newline, followed by the usage listing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/flag/flag.h"
#include "base/flag/internal.h"
#include "fuzz/fuzz_check.h"
#include "platform/format/format.h"
#include "platform/writer/writer.h"

namespace {

namespace flag = brisko::flag;
using brisko::Error;

// A boolean value that accepts "true" and "false".
class BoolValue final : public flag::Value, public flag::BoolFlag {
 public:
  explicit BoolValue(bool* p) : p_(p) {}
  std::any Get() const override { return *p_; }
  Error Set(std::string_view text) override {
    if (text == "true") {
      *p_ = true;
    } else if (text == "false") {
      *p_ = false;
    } else {
      return Error::New("parse error");
    }
    return Error();
  }
  std::string String() const override { return *p_ ? "true" : "false"; }
  bool IsBoolFlag() const override { return true; }

 private:
  bool* p_;
};

// The flag set and its variables; made once, never destroyed.
struct Fixture {
  Fixture() {
    flag::internal::SetTestMode(true);
    set->SetOutput(&output);
    set->declareFlag(new flag::internal::stringValue(a), "a", "text flag");
    set->declareFlag(new flag::internal::stringListValue(list), "list",
                     "list flag");
    set->declareFlag(new BoolValue(v), "v", "boolean flag");
  }
  flag::FlagSet* set = flag::NewFlagSet("fuzz", flag::ErrorModeReturn);
  brisko::platform::StringWriter output;
  std::string* a = new std::string;
  std::vector<std::string>* list = new std::vector<std::string>;
  bool* v = new bool(false);
};

Fixture& TheFixture() {
  static Fixture& fixture = *new Fixture;
  return fixture;
}

// What a parse should give, from the reference.
struct Outcome {
  std::string error;
  std::vector<std::string> rest;
  std::string a = "a0";
  std::vector<std::string> list = {"l0", "l1"};
  bool v = false;
};

std::vector<std::string> Split(std::string_view text) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    pieces.emplace_back(text.substr(start, comma - start));
    if (comma == std::string_view::npos) return pieces;
    start = comma + 1;
  }
}

Outcome Reference(const std::vector<std::string>& args) {
  Outcome o;
  const std::string help_requested = "flag: help requested";
  std::vector<std::string> undefined;
  size_t i = 0;
  const auto rest_from = [&](size_t k) {
    return std::vector<std::string>(args.begin() + static_cast<long>(k),
                                    args.end());
  };
  while (i < args.size()) {
    const std::string& s = args[i];
    if (s.size() < 2 || s[0] != '-') break;
    if (s == "--") {
      ++i;
      break;
    }
    std::string name = s.substr(s[1] == '-' ? 2 : 1);
    if (name[0] == '-' || name[0] == '=') {
      o.error = "bad flag syntax: " + s;
      o.rest = rest_from(i);
      return o;
    }
    ++i;
    bool has_value = false;
    std::string value;
    if (const size_t eq = name.find('=', 1); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      has_value = true;
    }
    const bool declared = name == "a" || name == "list" || name == "v";
    if (!declared) {
      if (name == "help") {
        if (!has_value && i < args.size()) ++i;
        o.error = help_requested;
        o.rest = rest_from(i);
        return o;
      }
      if (name == "helpxml" || name == "helpfull" || name == "helpshort") {
        o.error = help_requested;
        o.rest = rest_from(i);
        return o;
      }
      if (name == "only_check_args") continue;
      if (name == "nov") {
        o.v = false;
        continue;
      }
      undefined.push_back(name);
      continue;
    }
    if (name == "v") {
      if (!has_value || value == "true") {
        o.v = true;
      } else if (value == "false") {
        o.v = false;
      } else {
        o.error = "invalid boolean value " + brisko::platform::Quote(value) +
                  " for  -v: parse error";
        o.rest = rest_from(i);
        return o;
      }
      continue;
    }
    if (!has_value && i < args.size()) {
      value = args[i++];
      has_value = true;
    }
    if (!has_value) {
      o.error = "flag needs an argument: -" + name;
      o.rest = rest_from(i);
      return o;
    }
    if (name == "a") {
      o.a = value;
    } else {
      o.list = Split(value);
    }
  }
  o.rest = rest_from(i);
  if (!undefined.empty()) {
    o.error = "flags provided but not defined:";
    for (const std::string& u : undefined) o.error += " -" + u;
  }
  return o;
}

std::string Show(const std::vector<std::string>& list) {
  std::string out = "[";
  for (const std::string& s : list) out += "\"" + brisko::fuzz::Printable(s) + "\" ";
  return out + "]";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args;
  if (!input.empty()) {
    size_t start = 0;
    while (true) {
      const size_t end = input.find('\0', start);
      args.emplace_back(input.substr(start, end - start));
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
  }

  Fixture& f = TheFixture();
  const Outcome initial;
  *f.a = initial.a;
  *f.list = initial.list;
  *f.v = initial.v;
  f.output.Clear();

  const Error err = f.set->Parse(args);
  const std::vector<std::string> rest(f.set->Args().begin(),
                                      f.set->Args().end());

  FUZZ_CHECK_MSG(rest.size() <= args.size() &&
                     std::equal(rest.begin(), rest.end(),
                                args.end() - static_cast<long>(rest.size())),
                 input, "left over " + Show(rest));

  const Outcome want = Reference(args);
  FUZZ_CHECK_MSG(err.message() == want.error, input,
                 "error \"" + brisko::fuzz::Printable(err.message()) +
                     "\", want \"" + brisko::fuzz::Printable(want.error) + "\"");
  FUZZ_CHECK_MSG(rest == want.rest, input,
                 "left over " + Show(rest) + ", want " + Show(want.rest));
  FUZZ_CHECK_MSG(*f.a == want.a, input, "-a is " + brisko::fuzz::Printable(*f.a));
  FUZZ_CHECK_MSG(*f.list == want.list, input, "-list is " + Show(*f.list));
  FUZZ_CHECK(*f.v == want.v, input);

  if (err && err.message() != flag::ErrHelp().message()) {
    const std::string head = err.message() + "\nUsage of fuzz:\n";
    FUZZ_CHECK_MSG(f.output.text().starts_with(head), input,
                   "output " + brisko::fuzz::Printable(f.output.text()));
  }
  return 0;
}
