#include "platform/abslflag/abslflag.h"

#include <algorithm>
#include <any>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "absl/flags/commandlineflag.h"
#include "absl/flags/reflection.h"
#include "absl/strings/string_view.h"
#include "platform/error/error.h"
#include "platform/stdflag/stdflag.h"

namespace brisko::abslflag {
namespace {

// Abseil has a string_view of its own (std::string_view is not used by
// this build of it).
std::string_view View(absl::string_view text) {
  return std::string_view(text.data(), text.size());
}

// The value object of an imported Abseil flag. The flag keeps the value;
// this object only forwards.
class AbseilValue final : public stdflag::Value,
                          public stdflag::Getter,
                          public stdflag::BoolFlag {
 public:
  explicit AbseilValue(absl::CommandLineFlag& flag) : flag_(flag) {}

  Error Set(std::string_view text) override {
    std::string error;
    if (flag_.ParseFrom(absl::string_view(text.data(), text.size()),
                        &error)) {
      return Error();
    }
    return Error::New(error);
  }

  // The registry takes the default text from String() while it declares
  // the flag; from then on String() is the current value.
  std::string String() const override {
    return declared_ ? flag_.CurrentValue() : flag_.DefaultValue();
  }

  // Get() is the value for the common types, an empty value for others.
  std::any Get() const override {
    return GetAs<bool, int, int64_t, uint32_t, uint64_t, float, double,
                 std::string, std::vector<std::string>>();
  }

  bool IsBoolFlag() const override { return flag_.IsOfType<bool>(); }

  void MarkDeclared() { declared_ = true; }

 private:
  template <typename T, typename... Rest>
  std::any GetAs() const {
    if (flag_.IsOfType<T>()) {
      if (auto value = flag_.TryGet<T>()) return std::any(*value);
      return std::any();
    }
    if constexpr (sizeof...(Rest) > 0) {
      return GetAs<Rest...>();
    } else {
      return std::any();
    }
  }

  absl::CommandLineFlag& flag_;
  bool declared_ = false;
};

// The names declared by ImportAbseilFlags so far. Never destroyed.
std::unordered_set<std::string>& Imported() {
  static auto* const names = new std::unordered_set<std::string>();
  return *names;
}

// Declare(flag) declares `flag` in the platform registry under its own name
// and help text. The registry records the value's text at declaration as
// the default, which is Abseil's default text.
void Declare(absl::CommandLineFlag& flag) {
  auto* value = new AbseilValue(flag);
  stdflag::Var(value, View(flag.Name()), flag.Help());
  value->MarkDeclared();
}

}  // namespace

namespace internal {

bool IsAbseilOwnFlag(std::string_view filename) {
  constexpr std::string_view kFolder = "absl/flags/";
  for (size_t at = filename.find(kFolder); at != std::string_view::npos;
       at = filename.find(kFolder, at + 1)) {
    if (at == 0 || filename[at - 1] == '/') return true;
  }
  return false;
}

}  // namespace internal

size_t ImportAbseilFlags() {
  // absl::GetAllFlags() is a hash map; declaring in name order keeps the
  // outcome of a clash independent of its order.
  std::vector<absl::CommandLineFlag*> flags;
  for (const auto& [name, flag] : absl::GetAllFlags()) {
    if (flag->IsRetired() || internal::IsAbseilOwnFlag(flag->Filename())) {
      continue;
    }
    if (Imported().contains(std::string(View(name)))) continue;
    flags.push_back(flag);
  }
  std::sort(flags.begin(), flags.end(),
            [](const absl::CommandLineFlag* x, const absl::CommandLineFlag* y) {
              return x->Name() < y->Name();
            });
  for (absl::CommandLineFlag* flag : flags) {
    Imported().insert(std::string(View(flag->Name())));
    Declare(*flag);
  }
  return flags.size();
}

}  // namespace brisko::abslflag
