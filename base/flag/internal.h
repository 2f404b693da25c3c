// Internal state and steps of the flag module, shared by its files and tests.
// Not for tools.
#ifndef BRISKO_BASE_FLAG_INTERNAL_H_
#define BRISKO_BASE_FLAG_INTERNAL_H_

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/flag/flag.h"

namespace brisko::flag::internal {

// The module path of the one other tool that, besides "main", may declare
// its own "version" flag over an earlier one on CommandLine().
inline constexpr std::string_view kReleaseInfoModule = "tools/release_info";

// The usage text of the flag "undefok".
inline constexpr std::string_view kUndefokUsage =
    "comma-separated list of flag names that it is OK to specify on the "
    "command line even if the program does not define a flag with that "
    "name.  IMPORTANT: flags in this list that have arguments MUST use the "
    "flag=value format";

// Module state. Made by InitModule and never destroyed.
struct ModuleState {
  FlagSet* command_line = nullptr;
  // Names imported from the platform flag registry so far; dropped (emptied
  // and no longer used) by the package-level Parse.
  std::unordered_map<std::string, bool> imported;
  bool imported_dropped = false;
  // The variable of the flag "undefok".
  std::vector<std::string>* undefOK = nullptr;
  bool parsed = false;         // the package-level Parse has run
  bool onlyCheckArgs = false;  // -only_check_args was given
  bool isTest = false;         // test mode: no exit after help or a check
};

// InitModule() makes ErrHelp, the imported map, CommandLine and the
// replaceable-flags table, then declares "undefok". Idempotent; runs before
// main from this module's initialiser and on first use.
void InitModule();

// State() is the module state, initialised.
ModuleState& State();

// isReplaceable(name, importPath): the pair may declare a flag again on
// CommandLine().
bool isReplaceable(std::string_view name, std::string_view importPath);

// importAll() installs into CommandLine() every flag of the platform flag
// registry that is not imported yet.
void importAll();

// SetTestMode(on): while on, help and -only_check_args do not end the
// process. For tests.
void SetTestMode(bool on);

// The two value kinds.
class stringValue final : public Value, public ValueWithTypeDescription {
 public:
  explicit stringValue(std::string* p) : p_(p) {}
  std::any Get() const override { return *p_; }
  Error Set(std::string_view text) override {
    p_->assign(text);
    return Error();
  }
  std::string String() const override { return *p_; }
  std::string TypeDescription() const override { return "string"; }

 private:
  std::string* p_;
};

class stringListValue final : public Value, public ValueWithTypeDescription {
 public:
  explicit stringListValue(std::vector<std::string>* p) : p_(p) {}
  std::any Get() const override { return *p_; }
  Error Set(std::string_view text) override;
  std::string String() const override;
  std::string TypeDescription() const override {
    return "comma delimited string";
  }

 private:
  std::vector<std::string>* p_;
};

}  // namespace brisko::flag::internal

#endif  // BRISKO_BASE_FLAG_INTERNAL_H_
