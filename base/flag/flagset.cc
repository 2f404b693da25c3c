// The flag registry: value kinds, flag sets, declaration and installation.
#include <algorithm>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "base/flag/flag.h"
#include "base/flag/internal.h"
#include "base/importpath/importpath.h"
#include "platform/argv/argv.h"
#include "platform/fatal/fatal.h"
#include "platform/format/format.h"

namespace brisko::flag {
namespace internal {
namespace {

// Never destroyed: the registry outlives main.
ModuleState& RawState() {
  static ModuleState* const state = new ModuleState();
  return *state;
}

bool module_initialized = false;

// Runs InitModule before main, after the argument vector is captured (101)
// and before the modules that depend on flags: the check hooks (104), the
// build stamp (105), the usage logger (106) and the start-up module (107).
__attribute__((constructor(103))) void InitFlagModule() { InitModule(); }

}  // namespace

void InitModule() {
  if (module_initialized) return;
  module_initialized = true;
  ModuleState& state = RawState();
  ErrHelp();
  state.imported.clear();
  state.command_line =
      NewFlagSet(platform::ProgramName(), ErrorModeExit);
  // The replaceable pairs are a constant table (isReplaceable).
  state.undefOK = StringList("undefok", {}, kUndefokUsage);
}

ModuleState& State() {
  InitModule();
  return RawState();
}

bool isReplaceable(std::string_view name, std::string_view importPath) {
  struct Row {
    std::string_view name;
    std::string_view importPath;
  };
  static constexpr Row kReplaceableFlags[] = {
      {"v", "main"},
      {"version", "main"},
      {"version", kReleaseInfoModule},
  };
  return std::any_of(std::begin(kReplaceableFlags), std::end(kReplaceableFlags),
                     [&](const Row& row) {
                       return row.name == name && row.importPath == importPath;
                     });
}

void SetTestMode(bool on) { State().isTest = on; }

Error stringListValue::Set(std::string_view text) {
  p_->clear();
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) {
      p_->emplace_back(text.substr(start));
      break;
    }
    p_->emplace_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  return Error();
}

std::string stringListValue::String() const {
  std::string joined;
  for (size_t i = 0; i < p_->size(); ++i) {
    if (i > 0) joined.push_back(',');
    joined.append((*p_)[i]);
  }
  return joined;
}

}  // namespace internal

namespace {

// A declared flag's variable and the value object over it, made in one
// allocation: both live until the process ends, and a tool with many flags
// so makes one allocation fewer per flag.
template <typename Variable, typename ValueKind>
struct FlagStorage {
  explicit FlagStorage(Variable initial)
      : variable(std::move(initial)), value(&variable) {}
  Variable variable;
  ValueKind value;
};

}  // namespace

const Error& ErrHelp() {
  static const Error* const err = new Error(Error::New("flag: help requested"));
  return *err;
}

FlagSet* NewFlagSet(std::string_view name, ErrorHandling errorHandling) {
  // Flag sets live until the process ends, like the flags they hold.
  auto* set = new FlagSet(std::string(name));
  set->setErrorHandling(errorHandling);
  return set;
}

void FlagSet::setErrorHandling(ErrorHandling mode) {
  if (mode < ErrorModeReturn || mode > ErrorModeFatal) {
    platform::Fatal("errorHandling out of range");
  }
  error_handling_ = mode;
}

FlagSet& CommandLine() { return *internal::State().command_line; }

platform::Writer& FlagSet::Output() const {
  return output_ != nullptr ? *output_ : platform::Stderr();
}

std::span<const std::string> FlagSet::Args() const {
  return std::span<const std::string>(args_).subspan(args_next_);
}

Flag* FlagSet::Lookup(std::string_view name) const {
  auto it = formal_.find(name);
  return it == formal_.end() ? nullptr : it->second;
}

std::string* String(std::string_view name, std::string_view value,
                    std::string_view usage, platform::CallSite caller) {
  platform::ScopedFrame caller_frame(caller.QualifiedName());
  platform::ScopedFrame self("base/flag.String");
  auto* storage = new FlagStorage<std::string, internal::stringValue>(
      std::string(value));
  CommandLine().declareFlag(&storage->value, name, usage);
  return &storage->variable;
}

std::vector<std::string>* StringList(std::string_view name,
                                     std::vector<std::string> value,
                                     std::string_view usage,
                                     platform::CallSite caller) {
  platform::ScopedFrame caller_frame(caller.QualifiedName());
  platform::ScopedFrame self("base/flag.StringList");
  auto* storage =
      new FlagStorage<std::vector<std::string>, internal::stringListValue>(
          std::move(value));
  CommandLine().declareFlag(&storage->value, name, usage);
  return &storage->variable;
}

Flag* FlagSet::declareFlag(flag::Value* value, std::string_view name,
                           std::string_view usage) {
  platform::ScopedFrame self("base/flag.(*FlagSet).declareFlag");
  // Depth 1 is declareFlag, 2 is String or StringList, 3 their caller.
  std::string import_path = importpath::ImportPath(3);
  auto* flag = new Flag{std::string(name), std::string(usage), value,
                        value->String(), std::move(import_path), false};
  install(flag);
  return flag;
}

void FlagSet::install(Flag* flag) {
  // One search of the table: a new name, the common case, goes in at once.
  auto [it, inserted] = formal_.try_emplace(flag->Name, flag);
  if (inserted) return;
  if (this == internal::State().command_line &&
      internal::isReplaceable(flag->Name, flag->ImportPath)) {
    it->second = flag;  // a permitted second declaration replaces the first
    return;
  }
  std::string message = platform::Format(
      "%s flag redefined: %s first defined at: %q redefined at: %q",
      {name_, flag->Name, it->second->ImportPath, flag->ImportPath});
  Output().Write(message + "\n");
  platform::Fatal(message);
}

std::vector<Flag*> sortFlags(const FlagMap& flags) {
  std::vector<Flag*> sorted;
  sorted.reserve(flags.size());
  for (const auto& [name, flag] : flags) sorted.push_back(flag);
  std::sort(sorted.begin(), sorted.end(),
            [](const Flag* x, const Flag* y) { return x->Name < y->Name; });
  return sorted;
}

void FlagSet::VisitAll(const std::function<void(Flag&)>& fn) const {
  for (Flag* flag : sortFlags(formal_)) fn(*flag);
}

bool IsBoolean(const Flag* flag) {
  if (flag == nullptr || flag->Value == nullptr) return false;
  // The parser asks this for every flag it sets. The two value kinds of this
  // module are never boolean: answer for them without the search through the
  // class hierarchy that a failing cross-cast makes.
  const std::type_info& kind = typeid(*flag->Value);
  if (kind == typeid(internal::stringValue) ||
      kind == typeid(internal::stringListValue)) {
    return false;
  }
  const auto* ability = dynamic_cast<const BoolFlag*>(flag->Value);
  return ability != nullptr && ability->IsBoolFlag();
}

std::pair<std::string, bool> hasTypeDescription(const Flag* flag) {
  if (flag == nullptr) return {std::string(), false};
  const auto* ability =
      dynamic_cast<const ValueWithTypeDescription*>(flag->Value);
  if (ability == nullptr) return {std::string(), false};
  return {ability->TypeDescription(), true};
}

}  // namespace brisko::flag
