// Value kinds and a small flag set for the flag module's tests.
#ifndef BRISKO_BASE_FLAG_TEST_VALUES_H_
#define BRISKO_BASE_FLAG_TEST_VALUES_H_

#include <string>
#include <vector>

#include "base/flag/flag.h"
#include "base/flag/internal.h"
#include "platform/writer/writer.h"

namespace brisko::flag::testing_values {

// A boolean value: accepts "true" and "false".
class BoolValue final : public Value, public BoolFlag {
 public:
  explicit BoolValue(bool* p, bool refuse_true = false)
      : p_(p), refuse_true_(refuse_true) {}
  std::any Get() const override { return *p_; }
  Error Set(std::string_view text) override {
    if (text == "true" && !refuse_true_) {
      *p_ = true;
    } else if (text == "false") {
      *p_ = false;
    } else {
      return Error::New(text == "true" ? "refused" : "parse error");
    }
    return Error();
  }
  std::string String() const override { return *p_ ? "true" : "false"; }
  bool IsBoolFlag() const override { return true; }

 private:
  bool* p_;
  bool refuse_true_;
};

// A value that refuses every text.
class RefusingValue final : public Value {
 public:
  std::any Get() const override { return std::any(); }
  Error Set(std::string_view) override { return Error::New("refused"); }
  std::string String() const override { return ""; }
};

// The set "test" in ErrorModeReturn, printing to `output`, with the text
// flag a, the list flag list (default x,y), the boolean flags v and broken
// (which refuses "true") and the flag bad (which refuses every value).
struct TestSet {
  TestSet() {
    set->SetOutput(&output);
    set->declareFlag(new internal::stringValue(a), "a", "text flag");
    set->declareFlag(new internal::stringListValue(list), "list", "a list");
    set->declareFlag(new BoolValue(v), "v", "a boolean");
    set->declareFlag(new BoolValue(broken, true), "broken", "refuses true");
    set->declareFlag(new RefusingValue(), "bad", "refuses every value");
  }
  FlagSet* set = NewFlagSet("test", ErrorModeReturn);
  platform::StringWriter output;
  std::string* a = new std::string();
  std::vector<std::string>* list = new std::vector<std::string>{"x", "y"};
  bool* v = new bool(false);
  bool* broken = new bool(false);
};

}  // namespace brisko::flag::testing_values

#endif  // BRISKO_BASE_FLAG_TEST_VALUES_H_
