// The platform's process-wide command-line flag registry.
//
// C++ has no flag registry of its own, so the platform keeps this small one.
// Any code, from any translation unit and even from a namespace-scope
// initialiser, declares flags into the process-wide set and reads the parsed
// value through the pointer it gets back:
//
//   int64_t* const retries = brisko::stdflag::Int("retries", 3, "attempts");
//   std::chrono::nanoseconds* const timeout =
//       brisko::stdflag::Duration("timeout", std::chrono::seconds(1), "wait");
//
// The brisko flag module imports every flag of the process-wide set into its
// own command-line set when it parses the command line, so these flags are
// set from the same command line as all others. A registry can also parse an
// argument list on its own (Parse), which is only a simple parse.
//
// A FlagSet and its flags are confined to one thread at a time: nothing here
// takes a lock. The process-wide set is built on first use and never
// destroyed, so declarations from initialisers in any order are safe.
#ifndef BRISKO_PLATFORM_STDFLAG_STDFLAG_H_
#define BRISKO_PLATFORM_STDFLAG_STDFLAG_H_

#include <any>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error/error.h"

namespace brisko::stdflag {

namespace internal {
// ResetForTest() empties CommandLine() and marks it unparsed, so a test
// starts from a fresh process-wide set. The flags it drops are kept alive,
// so variables handed out earlier stay valid. For tests only.
void ResetForTest();
}  // namespace internal

// Value is the value object over a flag's variable.
class Value {
 public:
  virtual ~Value() = default;

  // Set(text) parses `text` into the variable. On a refusal the variable is
  // left unchanged and the error says why ("parse error").
  virtual Error Set(std::string_view text) = 0;

  // String() is the current value as text.
  virtual std::string String() const = 0;
};

// Getter is an optional ability of a Value, tested with dynamic_cast.
class Getter {
 public:
  virtual ~Getter() = default;

  // Get() is the current value as a dynamically typed value.
  virtual std::any Get() const = 0;
};

// BoolFlag is an optional ability of a Value, tested with dynamic_cast. A
// value that has it and answers true makes its flag a boolean flag, which
// may stand on the command line without a value ("-verbose").
class BoolFlag {
 public:
  virtual ~BoolFlag() = default;

  // IsBoolFlag() tells whether the flag may be given without a value.
  virtual bool IsBoolFlag() const = 0;
};

// Flag is one declared flag. The set owns the record; it lives as long as
// the set (for the process-wide set, until the process ends).
struct Flag {
  std::string name;           // without dashes
  std::string usage;          // help text
  Value* value;               // the value object over the variable
  std::string default_value;  // value->String() at declaration
};

// IsBoolFlag(value) is true when `value` has the BoolFlag ability and
// answers true.
bool IsBoolFlag(const Value& value);

// FlagSet is a set of flags with its parse state.
//
// The built-in kinds (Bool, Int, String, Duration) all have the Getter
// ability; Get() gives a bool, an int64_t, a std::string or a
// std::chrono::nanoseconds. Only Bool has the BoolFlag ability.
//
// Declaring a name that the set already holds is a fatal error: "flag
// redefined: <name>". So is a name that could never be given on a command
// line: empty, beginning with "-" or containing "=" ("bad flag name: ...").
class FlagSet {
 public:
  FlagSet();
  FlagSet(const FlagSet&) = delete;
  FlagSet& operator=(const FlagSet&) = delete;
  ~FlagSet();

  // Bool(name, value, usage) declares a boolean flag with the default
  // `value` and returns its variable. Set accepts 1, 0, t, f, T, F, true,
  // false, TRUE, FALSE, True and False; String gives "true" or "false".
  //   bool* verbose = set.Bool("verbose", false, "say more");
  bool* Bool(std::string_view name, bool value, std::string_view usage);

  // Int(name, value, usage) declares a 64-bit integer flag. Set accepts an
  // optional sign and then decimal digits, or "0x" and hex digits, "0o" or a
  // leading "0" and octal digits, or "0b" and binary digits. It refuses
  // other texts with "parse error" and values outside int64_t with "value
  // out of range". String gives the decimal text.
  //   int64_t* retries = set.Int("retries", 3, "attempts");
  int64_t* Int(std::string_view name, int64_t value, std::string_view usage);

  // String(name, value, usage) declares a text flag. Set stores the text
  // unchanged and never fails.
  //   std::string* host = set.String("host", "localhost", "server");
  std::string* String(std::string_view name, std::string_view value,
                      std::string_view usage);

  // Duration(name, value, usage) declares a duration flag. Set accepts an
  // optional sign and a sequence of decimal numbers, each with an optional
  // fraction and a unit: "300ms", "1.5s", "-2h45m". Units are ns, us, µs, ms,
  // s, m and h; "0" alone needs no unit. It refuses other texts with "parse
  // error" and durations outside int64_t nanoseconds with "value out of
  // range". String gives the form "2h45m0s", "1.5s", "300ms", "0s".
  //   std::chrono::nanoseconds* wait = set.Duration("wait", 1s, "timeout");
  std::chrono::nanoseconds* Duration(std::string_view name,
                                     std::chrono::nanoseconds value,
                                     std::string_view usage);

  // Var(value, name, usage) declares a flag over the caller's value object.
  // The default text is value->String() at this call.
  // REQUIRES: `value` outlives the set; the set does not take ownership. A
  // null `value` is a fatal error.
  void Var(Value* value, std::string_view name, std::string_view usage);

  // Lookup(name) is the flag declared as `name`, or null.
  const Flag* Lookup(std::string_view name) const;

  // VisitAll(fn) calls fn on every declared flag in ascending byte-wise
  // order of names.
  void VisitAll(const std::function<void(const Flag&)>& fn) const;

  // Parsed() tells whether Parse has been called on this set.
  bool Parsed() const { return parsed_; }

  // Parse(args) sets flags from `args`, which holds no program name. It
  // accepts "-name=value", "-name value" and, for boolean flags, "-name"
  // alone, each also with two dashes. It stops before the first argument
  // that is not a flag ("-" alone counts as one of those) and after "--";
  // Args() then holds the arguments not consumed. It returns the first
  // error met, for example "flag provided but not defined: -x", and stops
  // there. Parsed() is true afterwards, whatever the outcome.
  Error Parse(const std::vector<std::string>& args);

  // Args() is what the last Parse left over: the positional arguments.
  const std::vector<std::string>& Args() const { return args_; }

 private:
  friend void internal::ResetForTest();

  // Declare(value, name, usage) builds the Flag record and installs it.
  void Declare(Value* value, std::string_view name, std::string_view usage);

  // DeclareOwned(value, name, usage) declares a flag over a value object of
  // a built-in kind, which the set keeps.
  void DeclareOwned(std::unique_ptr<Value> value, std::string_view name,
                    std::string_view usage);

  // Every declared flag by name. std::string orders its bytes as unsigned
  // char, which is the byte-wise order VisitAll promises.
  std::map<std::string, std::unique_ptr<Flag>, std::less<>> formal_;
  // The value objects of the built-in kinds, with their variables.
  std::vector<std::unique_ptr<Value>> owned_values_;
  bool parsed_ = false;
  std::vector<std::string> args_;
};

// CommandLine() is the process-wide set. It is built on first use and never
// destroyed.
FlagSet& CommandLine();

// The functions below act on CommandLine(); see FlagSet for each.
bool* Bool(std::string_view name, bool value, std::string_view usage);
int64_t* Int(std::string_view name, int64_t value, std::string_view usage);
std::string* String(std::string_view name, std::string_view value,
                    std::string_view usage);
std::chrono::nanoseconds* Duration(std::string_view name,
                                   std::chrono::nanoseconds value,
                                   std::string_view usage);
void Var(Value* value, std::string_view name, std::string_view usage);
const Flag* Lookup(std::string_view name);
void VisitAll(const std::function<void(const Flag&)>& fn);
bool Parsed();
Error Parse(const std::vector<std::string>& args);

}  // namespace brisko::stdflag

#endif  // BRISKO_PLATFORM_STDFLAG_STDFLAG_H_
