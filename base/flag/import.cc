// Import of the flags of the platform flag registry (platform/stdflag) into
// CommandLine(), so that one command line sets both kinds.
#include <string>

#include "base/flag/flag.h"
#include "base/flag/internal.h"
#include "platform/stdflag/stdflag.h"

namespace brisko::flag {
namespace {

// The value kind of an imported flag: passes every operation on to the
// platform flag's own value object, so both share one variable. It is a
// boolean flag exactly when the platform value says so; it has no type
// description.
class standardFlag final : public Value, public BoolFlag {
 public:
  explicit standardFlag(stdflag::Value* value) : value_(value) {}

  std::any Get() const override {
    if (const auto* getter = dynamic_cast<const stdflag::Getter*>(value_)) {
      return getter->Get();
    }
    return std::any();
  }
  Error Set(std::string_view text) override { return value_->Set(text); }
  std::string String() const override { return value_->String(); }
  bool IsBoolFlag() const override {
    const auto* ability = dynamic_cast<const stdflag::BoolFlag*>(value_);
    return ability != nullptr && ability->IsBoolFlag();
  }

 private:
  stdflag::Value* value_;
};

constexpr char kImportedPath[] = "imported";

}  // namespace

void FlagSet::importFlag(const stdflag::Flag& stdFlag) {
  install(new Flag{stdFlag.name, stdFlag.usage, new standardFlag(stdFlag.value),
                   stdFlag.default_value, kImportedPath, false});
}

namespace internal {

void importAll() {
  ModuleState& state = State();
  if (state.imported_dropped) return;
  stdflag::CommandLine().VisitAll([&](const stdflag::Flag& platform_flag) {
    if (state.imported.contains(platform_flag.name)) return;
    CommandLine().importFlag(platform_flag);
    state.imported[platform_flag.name] = true;
  });
}

}  // namespace internal
}  // namespace brisko::flag
