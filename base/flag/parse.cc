// The command-line parser.
#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/flag/flag.h"
#include "base/flag/internal.h"
#include "base/taskstatus/taskstatus.h"
#include "platform/argv/argv.h"
#include "platform/fatal/fatal.h"
#include "platform/format/format.h"
#include "platform/stdflag/stdflag.h"

namespace brisko::flag {

// Writes the message and a line feed to Output, then runs usage(), so every parse error is
// followed by a listing. The returned error holds the message without the line feed.
Error FlagSet::errorf(std::string_view format,
                      std::initializer_list<platform::FormatArg> values) {
  std::string text = platform::Format(format, values);
  Output().Write(text + "\n");
  usage();
  return Error::New(std::move(text));
}

// Return hands the error back. Exit records the message as the task status and ends with status 2.
// Fatal ends through platform::Fatal.
Error FlagSet::handleError(const Error& err) {
  switch (error_handling_) {
    case ErrorModeReturn:
      return err;
    case ErrorModeExit:
      taskstatus::Set(err.message());
      platform::Exit(2);
    case ErrorModeFatal:
      platform::Fatal(err.message());
  }
  platform::Fatal("unknown value of FlagSet.errorHandling");
}

// consumed=false with no error means the flags are over: no arguments left, a lone "-", an
// argument without a leading '-', or "--", which is itself consumed.
FlagSet::ParseStep FlagSet::parseOne() {
  if (args_next_ >= args_.size()) return {false, Error()};
  // A reference, not a copy: args_ does not change during a parse, only the
  // index of the next argument moves. The name and the value below are views
  // into it too, so a flag costs no copy until its value's Set.
  const std::string& s = args_[args_next_];
  if (s.size() < 2 || s[0] != '-') return {false, Error()};
  size_t dashes = 1;
  if (s[1] == '-') {
    if (s.size() == 2) {  // "--" ends the flags.
      ++args_next_;
      return {false, Error()};
    }
    dashes = 2;
  }
  std::string_view name = std::string_view(s).substr(dashes);
  // Refuses "---x", "-=x" and "--=x".
  if (name.empty() || name[0] == '-' || name[0] == '=') {
    return {false, errorf("bad flag syntax: %s", {s})};
  }
  ++args_next_;

  bool has_value = false;
  std::string_view value;
  // "-x=-3" gives name "x" and value "-3". "-a=" gives an empty value that still counts as given.
  if (size_t eq = name.find('=', 1); eq != std::string_view::npos) {
    value = name.substr(eq + 1);
    name = name.substr(0, eq);
    has_value = true;
  }
  // The next argument, whatever it looks like, as the value.
  auto take_next = [&] {
    if (!has_value && args_next_ < args_.size()) {
      value = args_[args_next_++];
      has_value = true;
    }
  };

  Flag* flag = Lookup(name);
  if (flag == nullptr) {
    // The next argument becomes the pattern even if it starts with '-'. With nothing after -help,
    // help uses its default pattern.
    if (name == "help") {
      take_next();
      help(has_value, value);
      return {false, ErrHelp()};
    }
    if (name == "helpxml") {
      if (Error err = helpXML()) {
        Output().Write(platform::Format("%s", {err}));
      }
      return {false, ErrHelp()};
    }
    if (name == "helpfull") {
      defaultUsage(*this);
      return {false, ErrHelp()};
    }
    if (name == "helpshort") {
      help(false, "");
      return {false, ErrHelp()};
    }
    // Only recorded here. Parse acts on it after every argument is read and the undefined names
    // have passed.
    if (name == "only_check_args") {
      internal::State().onlyCheckArgs = true;
      return {true, Error()};
    }
    Flag* negated = nullptr;
    // "-noverbose" sets the boolean flag verbose to false and discards any "=value". "-no" alone,
    // or "no" before a name that is not boolean, counts as undefined.
    if (name.size() > 2 && name.substr(0, 2) == "no") {
      negated = Lookup(name.substr(2));
    }
    if (!IsBoolean(negated)) {
      // The name is kept for the -undefok check and the next argument is not taken. So "-foo bar
      // -x 1" stops at bar and leaves bar, -x and 1 in Args().
      undefineds_.emplace_back(name);
      return {true, Error()};
    }
    flag = negated;
    name = name.substr(2);
    value = "false";
    has_value = true;
  }

  // A boolean flag never takes the next argument; only "=value" supplies one, and otherwise it is
  // set to "true".
  if (IsBoolean(flag)) {
    if (has_value) {
      if (Error err = flag->Value->Set(value)) {
        return {false, errorf("invalid boolean value %q for  -%s: %v",
                              {value, name, err})};
      }
    } else if (Error err = flag->Value->Set("true")) {
      return {false, errorf("invalid boolean flag %s: %v", {name, err})};
    }
  } else {
    take_next();
    if (!has_value) {
      return {false, errorf("flag needs an argument: -%s", {name})};
    }
    if (Error err = flag->Value->Set(value)) {
      return {false,
              errorf("invalid value %q for flag -%s: %v", {value, name, err})};
    }
  }
  // Keyed by the declared name, so -noverbose records verbose, and a flag given twice keeps one
  // entry.
  actual_.insert_or_assign(flag->Name, flag);
  return {true, Error()};
}

Error FlagSet::Parse(std::vector<std::string> arguments) {
  parsed_ = true;
  args_ = std::move(arguments);
  args_next_ = 0;
  undefineds_.clear();
  // The parse adds at most one entry per argument, and only declared flags:
  // make room at once rather than rehash the table again and again while a
  // long command line is parsed.
  actual_.reserve(std::min(actual_.size() + args_.size(), formal_.size()));
  while (true) {
    ParseStep step = parseOne();
    // Parsing stops at the first error, and a help flag's ErrHelp goes through handleError too.
    if (step.err) return handleError(step.err);
    if (!step.consumed) break;
  }

  if (!undefineds_.empty()) {
    // Read after the loop, so -undefok counts wherever it stands.
    const std::vector<std::string>& undefok = *internal::State().undefOK;
    const std::unordered_set<std::string_view> allowed(undefok.begin(),
                                                       undefok.end());
    std::string names;
    for (const std::string& u : undefineds_) {
      std::string_view name = u;
      // With undefined names {foo, nobar, baz} and undefok "foo,bar", only " -baz" is reported,
      // because nobar is allowed through bar.
      bool ok = allowed.contains(name) ||
                (name.substr(0, 2) == "no" && allowed.contains(name.substr(2)));
      if (!ok) {
        names.append(" -");
        names.append(name);
      }
    }
    if (!names.empty()) {
      return handleError(errorf("flags provided but not defined:%s", {names}));
    }
  }

  // This check comes after the undefined-flag check, so an undefined flag is still reported under
  // -only_check_args.
  if (internal::State().onlyCheckArgs && !internal::State().isTest) {
    platform::Exit(0);
  }
  return Error();
}

void Parse() {
  internal::ModuleState& state = internal::State();
  if (state.parsed) {
    platform::Fatal(
        "flag.Parse called multiple times (only brisko.Init should call "
        "flag.Parse)");
  }
  state.parsed = true;
  // Imports every platform flag declared so far. Dropping the map afterwards stops importAll from
  // installing any more.
  internal::importAll();
  state.imported.clear();
  state.imported_dropped = true;
  stdflag::FlagSet& platform_flags = stdflag::CommandLine();
  // The platform set is parsed with no arguments. Its variables get command-line values only
  // through the imported flags.
  if (!platform_flags.Parsed()) platform_flags.Parse({});
  const std::vector<std::string>& argv = platform::Args();
  std::vector<std::string> arguments;
  if (argv.size() > 1) arguments.assign(argv.begin() + 1, argv.end());
  // CommandLine() was made with ErrorModeExit, so an error takes handleError's exit path rather
  // than coming back here.
  CommandLine().Parse(std::move(arguments));
}

}  // namespace brisko::flag
