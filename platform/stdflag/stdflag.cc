/*
 * Implements a command-line flag set. Each flag name maps to a Value that parses text with Set and
 * prints itself with String. Declare records every flag together with its usage and its text as
 * declared. The typed helpers wrap a built-in value, give its ownership to the set, and return a
 * pointer into it that stays valid as long as the set lives. Parse walks the arguments in order,
 * applies each flag until the first positional argument, a "--" or an error, and keeps the rest
 * for Args(). The free functions forward to CommandLine, a process-wide set that is never
 * destroyed; ResetForTest empties it without freeing the old values.
 */
#include "platform/stdflag/stdflag.h"

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "platform/fatal/fatal.h"

namespace brisko::stdflag {
namespace {

Error ParseError() { return Error::New("parse error"); }
Error RangeError() { return Error::New("value out of range"); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Quote(text) puts `text` in double quotes for a message: a quote or a
// backslash gets a backslash before it, and a control byte is written as
// \x and two hex digits. Other bytes, UTF-8 sequences included, stay as
// they are.
std::string Quote(std::string_view text) {
  // Quote escapes bytes as in this example: a"b followed by a newline becomes "a\"b\x0a".
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7f) {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xf];
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

// Accepts only the twelve spellings listed. Any other text is a parse error and leaves *out
// unchanged.
Error ParseBool(std::string_view text, bool* out) {
  if (text == "1" || text == "t" || text == "T" || text == "true" ||
      text == "TRUE" || text == "True") {
    *out = true;
    return Error();
  }
  if (text == "0" || text == "f" || text == "F" || text == "false" ||
      text == "FALSE" || text == "False") {
    *out = false;
    return Error();
  }
  return ParseError();
}

// DigitValue(c) is the value of `c` as a digit of base up to 16, or 16 for a
// character that is no such digit.
int DigitValue(char c) {
  // Values of 16 and above are then rejected by the caller's digit >= base check, whatever the
  // base.
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 16;
}

Error ParseInt(std::string_view text, int64_t* out) {
  std::string_view s = text;
  bool negative = false;
  // Only one sign is taken. In "+-5", the second sign reaches DigitValue and gives a parse error.
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  // A prefix is looked for only when at least two characters follow the sign. So "0" is base 10,
  // "017" is octal 15, and "08" fails because 8 is not an octal digit.
  if (s.size() >= 2 && s[0] == '0') {
    switch (s[1]) {
      case 'x': case 'X': base = 16; s.remove_prefix(2); break;
      case 'o': case 'O': base = 8; s.remove_prefix(2); break;
      case 'b': case 'B': base = 2; s.remove_prefix(2); break;
      default: base = 8; s.remove_prefix(1); break;
    }
  }
  // Covers "", "-" and a bare prefix such as "0x".
  if (s.empty()) return ParseError();
  // The magnitude may reach 2^63 for a negative number.
  const uint64_t limit = negative
      ? uint64_t{1} << 63
      : static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  uint64_t magnitude = 0;
  bool out_of_range = false;
  for (char c : s) {
    const int digit = DigitValue(c);
    if (digit >= base) return ParseError();
    if (out_of_range) continue;  // a later bad digit still is a parse error
    // Checks overflow before multiplying. With base 10 at the positive limit, magnitude
    // 922337203685477580 takes a final digit 7, since (limit-7)/10 equals that magnitude, but
    // rejects an 8.
    if (magnitude > (limit - digit) / base) {
      out_of_range = true;
    } else {
      magnitude = magnitude * base + digit;
    }
  }
  if (out_of_range) return RangeError();
  // Conversion to int64_t is modular, so 0 - 2^63 gives the minimum.
  *out = static_cast<int64_t>(negative ? 0 - magnitude : magnitude);
  return Error();
}

// UnitNanoseconds(unit) is the length of a duration unit in nanoseconds, or
// 0 for an unknown unit.
uint64_t UnitNanoseconds(std::string_view unit) {
  // "µs" appears twice: as the micro sign U+00B5 and as the Greek mu U+03BC. Both are two UTF-8
  // bytes, which the unit scan reads as ordinary non-digit bytes.
  if (unit == "ns") return 1;
  if (unit == "us" || unit == "\u00b5s" || unit == "\u03bcs") return 1000;
  if (unit == "ms") return 1000 * 1000;
  if (unit == "s") return 1000 * 1000 * 1000;
  if (unit == "m") return uint64_t{60} * 1000 * 1000 * 1000;
  if (unit == "h") return uint64_t{3600} * 1000 * 1000 * 1000;
  return 0;
}

// ParseDuration(text, out) reads "[-+]?(digits[.digits]unit)+" or "0" into
// nanoseconds. Fractions are exact up to 18 digits and then truncated
// towards zero; later digits are read but ignored.
Error ParseDuration(std::string_view text, int64_t* out) {
  using u128 = unsigned __int128;
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // A bare "0", with or without a sign, is the only number that may lack a unit.
  if (s == "0") {
    *out = 0;
    return Error();
  }
  if (s.empty()) return ParseError();
  const u128 limit = u128{1} << 63;  // magnitude of the minimum
  constexpr uint64_t kMaxScale = 1000000000000000000;  // 10^18
  u128 total = 0;
  bool out_of_range = false;
  while (!s.empty()) {
    u128 whole = 0;  // stops growing once past `limit`
    bool whole_digits = false;
    while (!s.empty() && IsDigit(s[0])) {
      whole_digits = true;
      // Stops adding digits once past the limit. The value stays below 10 * 2^63 + 10, which fits
      // in 128 bits, and is rejected as out of range later.
      if (whole <= limit) whole = whole * 10 + (s[0] - '0');
      s.remove_prefix(1);
    }
    uint64_t fraction = 0;
    uint64_t scale = 1;
    bool fraction_digits = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      while (!s.empty() && IsDigit(s[0])) {
        fraction_digits = true;
        // Only the first 18 fraction digits count. Later ones are consumed but dropped, which
        // truncates towards zero.
        if (scale < kMaxScale) {
          fraction = fraction * 10 + (s[0] - '0');
          scale *= 10;
        }
        s.remove_prefix(1);
      }
    }
    // Rejects a lone "." before a unit. ".5s" and "5.s" are both accepted.
    if (!whole_digits && !fraction_digits) return ParseError();
    std::size_t unit_size = 0;
    // The unit is every byte up to the next digit or dot. In "1s2", the unit is "s" and the
    // trailing "2" then fails for lack of a unit.
    while (unit_size < s.size() && s[unit_size] != '.' &&
           !IsDigit(s[unit_size])) {
      ++unit_size;
    }
    const uint64_t unit = UnitNanoseconds(s.substr(0, unit_size));
    if (unit == 0) return ParseError();  // missing or unknown unit
    s.remove_prefix(unit_size);
    // After an overflow, the remaining parts are still parsed so that a later syntax error is
    // reported as a parse error rather than a range error.
    if (out_of_range || whole > limit) {
      out_of_range = true;
      continue;
    }
    // whole <= 2^63 and unit < 2^42; fraction < 10^18: no overflow.
    total += whole * unit + u128{fraction} * unit / scale;
    if (total > limit) out_of_range = true;
  }
  if (out_of_range) return RangeError();
  // 2^63 is allowed only when the number is negative, where it gives the minimum int64.
  if (!negative && total == limit) return RangeError();
  const auto magnitude = static_cast<uint64_t>(total);
  *out = static_cast<int64_t>(negative ? 0 - magnitude : magnitude);
  return Error();
}

// FormatFraction(value, digits) writes value / 10^digits in decimal, with
// no trailing zeros in the fraction and no point when there is none.
std::string FormatFraction(uint64_t value, int digits) {
  uint64_t scale = 1;
  for (int i = 0; i < digits; ++i) scale *= 10;
  std::string out = std::to_string(value / scale);
  uint64_t fraction = value % scale;
  if (fraction == 0) return out;
  // For (1500, 3), the whole part is "1" and the fraction text is "500", trimmed to "5", giving
  // "1.5".
  std::string fraction_text(digits, '0');
  for (int i = digits - 1; i >= 0; --i) {
    fraction_text[i] = static_cast<char>('0' + fraction % 10);
    fraction /= 10;
  }
  fraction_text.erase(fraction_text.find_last_not_of('0') + 1);
  return out + "." + fraction_text;
}

// FormatDuration(ns) writes a duration as "2h45m0s", "1.5s", "300ms",
// "1.5µs", "12ns", or "0s" for zero.
std::string FormatDuration(int64_t ns) {
  if (ns == 0) return "0s";
  // Negating in unsigned arithmetic gives 2^63 for the minimum int64, which signed negation could
  // not represent.
  const uint64_t u = ns < 0 ? 0 - static_cast<uint64_t>(ns)
                            : static_cast<uint64_t>(ns);
  constexpr uint64_t kSecond = 1000 * 1000 * 1000;
  constexpr uint64_t kMinute = 60 * kSecond;
  std::string out;
  if (u < 1000) {
    out = std::to_string(u) + "ns";
  } else if (u < 1000 * 1000) {
    out = FormatFraction(u, 3) + "\u00b5s";
  } else if (u < kSecond) {
    out = FormatFraction(u, 6) + "ms";
  } else {
    // For 9900 * 10^9 ns: the seconds part is "0s", there are 165 minutes, giving "45m0s", then
    // "2h45m0s".
    out = FormatFraction(u % kMinute, 9) + "s";
    const uint64_t minutes = u / kMinute;
    if (minutes > 0) {
      out = std::to_string(minutes % 60) + "m" + out;
      if (minutes >= 60) out = std::to_string(minutes / 60) + "h" + out;
    }
  }
  return ns < 0 ? "-" + out : out;
}

// Inheriting BoolFlag lets Parse accept a bare "-name" as true.
class BoolValue final : public Value, public Getter, public BoolFlag {
 public:
  explicit BoolValue(bool value) : value_(value) {}
  // ParseBool writes only on success, so a bad value leaves the flag as it was.
  Error Set(std::string_view text) override { return ParseBool(text, &value_); }
  std::string String() const override { return value_ ? "true" : "false"; }
  std::any Get() const override { return value_; }
  bool IsBoolFlag() const override { return true; }
  // Points into this object. The pointer stays valid for as long as the owning FlagSet keeps the
  // object.
  bool* variable() { return &value_; }

 private:
  bool value_;
};

class IntValue final : public Value, public Getter {
 public:
  explicit IntValue(int64_t value) : value_(value) {}
  // ParseInt writes only on success, so a failed Set keeps the old value.
  Error Set(std::string_view text) override { return ParseInt(text, &value_); }
  std::string String() const override { return std::to_string(value_); }
  std::any Get() const override { return value_; }
  int64_t* variable() { return &value_; }

 private:
  int64_t value_;
};

class StringValue final : public Value, public Getter {
 public:
  explicit StringValue(std::string_view value) : value_(value) {}
  Error Set(std::string_view text) override {
    value_.assign(text);
    return Error();
  }
  std::string String() const override { return value_; }
  std::any Get() const override { return value_; }
  std::string* variable() { return &value_; }

 private:
  std::string value_;
};

class DurationValue final : public Value, public Getter {
 public:
  explicit DurationValue(std::chrono::nanoseconds value) : value_(value) {}
  Error Set(std::string_view text) override {
    int64_t ns = 0;
    Error err = ParseDuration(text, &ns);
    // The value is replaced only on a successful parse.
    if (!err) value_ = std::chrono::nanoseconds(ns);
    return err;
  }
  std::string String() const override { return FormatDuration(value_.count()); }
  std::any Get() const override { return value_; }
  std::chrono::nanoseconds* variable() { return &value_; }

 private:
  std::chrono::nanoseconds value_;
};

}  // namespace

bool IsBoolFlag(const Value& value) {
  // A Value counts as a bool flag only if it implements BoolFlag and that implementation also
  // answers true.
  const auto* ability = dynamic_cast<const BoolFlag*>(&value);
  return ability != nullptr && ability->IsBoolFlag();
}

FlagSet::FlagSet() = default;
FlagSet::~FlagSet() = default;

void FlagSet::Declare(Value* value, std::string_view name,
                      std::string_view usage) {
  // A leading '-' or an '=' could never be matched by Parse, which strips dashes and splits at
  // '='.
  if (name.empty() || name[0] == '-' ||
      name.find('=') != std::string_view::npos) {
    platform::Fatal("bad flag name: " + Quote(name));
  }
  if (value == nullptr) {
    platform::Fatal("flag value is null: " + std::string(name));
  }
  if (formal_.find(name) != formal_.end()) {
    platform::Fatal("flag redefined: " + std::string(name));
  }
  auto flag = std::make_unique<Flag>(
      Flag{std::string(name), std::string(usage), value, value->String()});
  formal_.emplace(flag->name, std::move(flag));
}

void FlagSet::DeclareOwned(std::unique_ptr<Value> value,
                           std::string_view name, std::string_view usage) {
  // Declare runs before the set takes ownership. A fatal error there never returns, so nothing is
  // stored for a rejected name.
  Declare(value.get(), name, usage);  // a fatal error never returns
  owned_values_.push_back(std::move(value));
}

bool* FlagSet::Bool(std::string_view name, bool value, std::string_view usage) {
  auto object = std::make_unique<BoolValue>(value);
  // Taken before the move. Moving the unique_ptr does not move the pointed-to object, so the
  // pointer stays valid.
  bool* variable = object->variable();
  DeclareOwned(std::move(object), name, usage);
  return variable;
}

int64_t* FlagSet::Int(std::string_view name, int64_t value,
                      std::string_view usage) {
  auto object = std::make_unique<IntValue>(value);
  int64_t* variable = object->variable();
  DeclareOwned(std::move(object), name, usage);
  return variable;
}

std::string* FlagSet::String(std::string_view name, std::string_view value,
                             std::string_view usage) {
  auto object = std::make_unique<StringValue>(value);
  std::string* variable = object->variable();
  DeclareOwned(std::move(object), name, usage);
  return variable;
}

std::chrono::nanoseconds* FlagSet::Duration(std::string_view name,
                                            std::chrono::nanoseconds value,
                                            std::string_view usage) {
  auto object = std::make_unique<DurationValue>(value);
  std::chrono::nanoseconds* variable = object->variable();
  DeclareOwned(std::move(object), name, usage);
  return variable;
}

// Unlike the typed helpers, the set does not own `value`. The caller must keep it alive while the
// set is in use.
void FlagSet::Var(Value* value, std::string_view name, std::string_view usage) {
  Declare(value, name, usage);
}

const Flag* FlagSet::Lookup(std::string_view name) const {
  auto it = formal_.find(name);
  return it == formal_.end() ? nullptr : it->second.get();
}

void FlagSet::VisitAll(const std::function<void(const Flag&)>& fn) const {
  for (const auto& [name, flag] : formal_) fn(*flag);
}

Error FlagSet::Parse(const std::vector<std::string>& args) {
  // Set before parsing starts, so Parsed() is true even after a parse that failed.
  parsed_ = true;
  std::size_t next = 0;
  Error err;
  while (next < args.size()) {
    const std::string& arg = args[next];
    // Stops at the first positional argument, leaving it and everything after it for Args().
    if (arg.size() < 2 || arg[0] != '-') break;  // "-" alone is positional
    std::string_view name(arg);
    name.remove_prefix(1);
    if (name[0] == '-') {
      name.remove_prefix(1);
      if (name.empty()) {  // "--" ends the flags
        ++next;
        break;
      }
    }
    // The flag argument is consumed before it is checked. After an error, the rest kept for Args()
    // starts after the offending argument.
    ++next;
    if (name[0] == '-' || name[0] == '=') {
      err = Error::New("bad flag syntax: " + arg);
      break;
    }
    std::string_view value;
    bool has_value = false;
    if (std::size_t equals = name.find('='); equals != std::string_view::npos) {
      value = name.substr(equals + 1);
      name = name.substr(0, equals);
      has_value = true;
    }
    const Flag* flag = Lookup(name);
    if (flag == nullptr) {
      err = Error::New("flag provided but not defined: -" + std::string(name));
      break;
    }
    if (IsBoolFlag(*flag->value)) {
      // A bool flag only ever takes "-name" or "-name=value". In "-v false", "false" is positional
      // and ends parsing.
      if (Error set = flag->value->Set(has_value ? value : "true")) {
        err = Error::New(has_value
            ? "invalid boolean value " + Quote(value) + " for -" +
                  std::string(name) + ": " + set.message()
            : "invalid boolean flag " + std::string(name) + ": " +
                  set.message());
        break;
      }
      continue;
    }
    if (!has_value) {
      if (next == args.size()) {
        err = Error::New("flag needs an argument: -" + std::string(name));
        break;
      }
      // Takes the next argument as the value whatever it is, even if it begins with '-'. For
      // example "-n -3" sets n to -3.
      value = args[next++];
    }
    if (Error set = flag->value->Set(value)) {
      err = Error::New("invalid value " + Quote(value) + " for flag -" +
                       std::string(name) + ": " + set.message());
      break;
    }
  }
  // Built apart first: `args` may be Args() itself.
  std::vector<std::string> rest(args.begin() + next, args.end());
  args_ = std::move(rest);
  return err;
}

FlagSet& CommandLine() {
  // Allocated on the heap and never deleted, so the set and the variables it owns outlive static
  // destructors. Initialisation of a function-local static runs only once, even when several
  // threads call this at the same time.
  static FlagSet* const set = new FlagSet();
  return *set;
}

bool* Bool(std::string_view name, bool value, std::string_view usage) {
  return CommandLine().Bool(name, value, usage);
}

int64_t* Int(std::string_view name, int64_t value, std::string_view usage) {
  return CommandLine().Int(name, value, usage);
}

std::string* String(std::string_view name, std::string_view value,
                    std::string_view usage) {
  return CommandLine().String(name, value, usage);
}

std::chrono::nanoseconds* Duration(std::string_view name,
                                   std::chrono::nanoseconds value,
                                   std::string_view usage) {
  return CommandLine().Duration(name, value, usage);
}

void Var(Value* value, std::string_view name, std::string_view usage) {
  CommandLine().Var(value, name, usage);
}

const Flag* Lookup(std::string_view name) {
  return CommandLine().Lookup(name);
}

void VisitAll(const std::function<void(const Flag&)>& fn) {
  CommandLine().VisitAll(fn);
}

bool Parsed() { return CommandLine().Parsed(); }

Error Parse(const std::vector<std::string>& args) {
  return CommandLine().Parse(args);
}

namespace internal {

void ResetForTest() {
  // The dropped flags move to a set that stays reachable and is never
  // destroyed, so their variables stay valid.
  static auto& retired = *new std::vector<FlagSet*>();
  FlagSet& set = CommandLine();
  auto* old = new FlagSet();
  // Swapping moves every declared flag and owned value into the retired set, which leaves names
  // free to be declared again.
  old->formal_.swap(set.formal_);
  old->owned_values_.swap(set.owned_values_);
  retired.push_back(old);
  set.parsed_ = false;
  set.args_.clear();
}

}  // namespace internal
}  // namespace brisko::stdflag
