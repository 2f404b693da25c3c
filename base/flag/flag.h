// Command-line flags.
//
// Any module declares a flag by name, default and help text, and gets back a
// pointer to the variable that the command-line parse fills in. Flags live in
// flag sets; CommandLine() is the process-wide set, named after argv[0], that
// holds every flag of the tool and that brisko::Init() parses:
//
//   // At namespace scope in a tool: declared while the module initialises.
//   std::string* const name = brisko::flag::String("name", "", "who to greet");
//   std::vector<std::string>* const tags =
//       brisko::flag::StringList("tags", {}, "comma-separated tags");
//
//   int main() {
//     brisko::Init();         // parses the command line into CommandLine()
//     Greet(*name);
//   }
//
// Every flag records the module that declared it (its ImportPath): the folder
// of the source file that called String or StringList, "main" for the tool's
// own folder (see platform/callstack/callstack.h).
//
// Command-line syntax: -name=value, -name value, --name=value; a boolean flag
// may stand alone (-x) or be negated (-nox); "--" ends the flags; the first
// argument that is not a flag ends them too. Built in, when no flag of that
// name is declared: -help[=pattern], -helpshort, -helpfull, -helpxml and
// -only_check_args. Undefined names are collected and reported together,
// except those listed in the flag -undefok.
//
// The registry is confined to the main thread: flags are declared during
// module initialisation and parsed before any background task starts. Flags,
// their variables and value objects live until the process ends.
#ifndef BRISKO_BASE_FLAG_FLAG_H_
#define BRISKO_BASE_FLAG_FLAG_H_

#include <any>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/callstack/callstack.h"
#include "platform/error/error.h"
#include "platform/format/format.h"
#include "platform/writer/writer.h"

namespace brisko::stdflag {
struct Flag;
}  // namespace brisko::stdflag

namespace brisko::flag {

// Value is the interface over a flag's variable.
class Value {
 public:
  // Get() is the current value, dynamically typed.
  virtual std::any Get() const = 0;
  // Set(text) parses `text` into the variable.
  virtual Error Set(std::string_view text) = 0;
  // String() is the current value as text.
  virtual std::string String() const = 0;

 protected:
  ~Value() = default;  // Values are never destroyed through this interface.
};

// Optional ability: a value whose IsBoolFlag() answers true makes its flag a
// boolean flag, which may stand on the command line without a value.
class BoolFlag {
 public:
  virtual bool IsBoolFlag() const = 0;

 protected:
  ~BoolFlag() = default;
};

// Optional ability: a description of the kind of value, shown by -helpxml.
class ValueWithTypeDescription {
 public:
  virtual std::string TypeDescription() const = 0;

 protected:
  ~ValueWithTypeDescription() = default;
};

// Flag is one declared flag.
struct Flag {
  std::string Name;         // without dashes
  std::string Usage;        // help text
  flag::Value* Value;       // over the flag's variable; never null
  std::string DefValue;     // Value->String() at declaration
  std::string ImportPath;   // declaring module, or "imported"
  bool Hidden = false;      // left out of every help listing
};

// ErrorHandling says what a set's Parse does with an error.
enum ErrorHandling : int {
  ErrorModeReturn = 0,  // print the message and usage, return the error
  ErrorModeExit = 1,    // print them, then end the process with status 2
  ErrorModeFatal = 2,   // print them, then raise a fatal error
};

// ErrHelp() is the error "flag: help requested", returned by Parse when a
// help flag was given.
const Error& ErrHelp();

// A predicate on flags, used to restrict a listing.
using FlagFilter = std::function<bool(const Flag&)>;

// Hashes std::string and std::string_view alike, so that a set's tables can
// be searched with a view of a command-line argument without copying it.
struct FlagNameHash {
  using is_transparent = void;
  size_t operator()(std::string_view name) const {
    return std::hash<std::string_view>{}(name);
  }
};

// A table of flags by name.
using FlagMap =
    std::unordered_map<std::string, Flag*, FlagNameHash, std::equal_to<>>;

// FlagSet is a named set of flags with its parse state.
class FlagSet {
 public:
  // Usage is the set's own usage function, called after a flag error on any
  // set but CommandLine(); when empty, the default listing is printed.
  std::function<void()> Usage;

  // Name() is the set's name.
  const std::string& Name() const { return name_; }

  // Output() is where the set prints messages and listings: the writer given
  // to SetOutput, or standard error.
  platform::Writer& Output() const;
  // SetOutput(writer) directs the set's messages and listings to `writer`,
  // which must outlive the set; null restores standard error.
  void SetOutput(platform::Writer* writer) { output_ = writer; }

  // Parse(arguments) parses `arguments` (without the program name) into the
  // set. On an error it prints the message and the usage listing to
  // Output() and then, by the set's mode, returns the error, ends the
  // process with status 2, or raises a fatal error.
  Error Parse(std::vector<std::string> arguments);

  // Args() is what the last parse did not consume: after a parse, the
  // positional arguments.
  std::span<const std::string> Args() const;
  int NArg() const { return static_cast<int>(Args().size()); }
  // NFlag() is the number of flags that parses of this set have set.
  int NFlag() const { return static_cast<int>(actual_.size()); }
  bool Parsed() const { return parsed_; }

  // Lookup(name) is the declared flag of that name, or null.
  Flag* Lookup(std::string_view name) const;

  // VisitAll(fn) calls fn for every declared flag in ascending byte-wise
  // order of name.
  void VisitAll(const std::function<void(Flag&)>& fn) const;

  // PrintDefaults() prints one line per listed flag to Output():
  // "  -name="default": usage" for text flags, "  -name=default: usage" for
  // the others. Hidden flags are left out, and while a help listing prints,
  // so are flags its filter does not choose.
  void PrintDefaults() const;

  ErrorHandling errorHandling() const { return error_handling_; }

  // ---- Internal steps of the flag module, public for its own files and
  // tests. Tools use the functions above and the package-level ones below.

  explicit FlagSet(std::string name) : name_(std::move(name)) {}
  FlagSet(const FlagSet&) = delete;
  FlagSet& operator=(const FlagSet&) = delete;

  // declareFlag(value, name, usage) builds the Flag (its ImportPath from the
  // recorded call stack, depth 3: the code that called String/StringList)
  // and installs it.
  Flag* declareFlag(flag::Value* value, std::string_view name,
                    std::string_view usage);
  // install(flag) registers `flag` under its name; a second declaration is
  // fatal unless (name, ImportPath) is replaceable on CommandLine().
  void install(Flag* flag);
  void setErrorHandling(ErrorHandling mode);

  struct ParseStep {
    bool consumed;
    Error err;
  };
  ParseStep parseOne();
  Error handleError(const Error& err);
  Error errorf(std::string_view format,
               std::initializer_list<platform::FormatArg> values);
  void usage();
  void help(bool hasArg, std::string_view arg);
  Error helpXML();
  void importFlag(const stdflag::Flag& stdFlag);
  void setPrintFilter(FlagFilter filter) { print_filter_ = std::move(filter); }
  const FlagMap& formal() const { return formal_; }
  const std::vector<std::string>& undefineds() const { return undefineds_; }

 private:
  std::string name_;
  bool parsed_ = false;
  FlagMap actual_;
  FlagMap formal_;
  // The arguments of the current parse; the first args_next_ are consumed.
  std::vector<std::string> args_;
  size_t args_next_ = 0;
  bool exit_on_error_ = false;  // no operation reads or writes it
  ErrorHandling error_handling_ = ErrorModeReturn;
  platform::Writer* output_ = nullptr;
  std::vector<std::string> undefineds_;
  bool cflags_set_ = false;  // no operation reads or writes it
  FlagFilter print_filter_;
};

// NewFlagSet(name, errorHandling) is a new, empty set. A mode outside 0..2 is
// the fatal error "errorHandling out of range". The set lives until the
// process ends.
FlagSet* NewFlagSet(std::string_view name, ErrorHandling errorHandling);

// CommandLine() is the process-wide set, named after argv[0], in
// ErrorModeExit.
FlagSet& CommandLine();

// String(name, value, usage) declares a text flag on CommandLine() with the
// default `value` and returns a pointer to its variable.
std::string* String(std::string_view name, std::string_view value,
                    std::string_view usage,
                    platform::CallSite caller = platform::CallSite::Here());

// StringList(name, value, usage) declares a flag whose variable is a list of
// texts; a value from the command line is split at every ",", keeping empty
// pieces, and replaces the whole list.
std::vector<std::string>* StringList(
    std::string_view name, std::vector<std::string> value,
    std::string_view usage,
    platform::CallSite caller = platform::CallSite::Here());

// Parse() imports the flags of the platform flag registry and parses the
// process's arguments after argv[0] into CommandLine(). Called once, by
// brisko::Init(); a second call is a fatal error. A flag error or a help
// flag ends the process with status 2, -only_check_args with status 0.
void Parse();

// Usage is the function that prints CommandLine()'s usage listing after a
// flag error and for -help. Its default prints "Usage of <argv[0]>:" to
// standard error and then PrintDefaults(). Replace it before parsing.
using UsageFunction = void (*)();
extern UsageFunction Usage;

// PrintDefaults() prints the flag lines of CommandLine().
void PrintDefaults();

// IsBoolean(flag): the flag exists and its value is a boolean flag.
bool IsBoolean(const Flag* flag);

// hasTypeDescription(flag): the value's type description and true, or the
// empty text and false.
std::pair<std::string, bool> hasTypeDescription(const Flag* flag);

// defaultUsage(set) prints "Usage of <set name>:" and the set's flag lines to
// the set's output. -helpfull prints this.
void defaultUsage(FlagSet& set);

// sortFlags(flags): the flags of the map in ascending byte-wise name order.
std::vector<Flag*> sortFlags(const FlagMap& flags);

}  // namespace brisko::flag

#endif  // BRISKO_BASE_FLAG_FLAG_H_
