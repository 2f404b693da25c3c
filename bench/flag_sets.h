// Flag sets for the benchmarks: many text flags declared the way
// flag::String declares them, with names, usage texts and a command line
// that sets every one of them.
#ifndef BRISKO_BENCH_FLAG_SETS_H_
#define BRISKO_BENCH_FLAG_SETS_H_

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/flag/flag.h"
#include "base/flag/internal.h"
#include "platform/writer/writer.h"

namespace brisko::bench {

namespace flag = brisko::flag;
namespace platform = brisko::platform;

// The value kind that flag::String uses.
using StringValue = flag::internal::stringValue;

// Flag names in a scrambled order, so that neither the hash table nor the
// sort sees them already sorted.
inline std::vector<std::string> FlagNames(size_t n) {
  std::vector<std::string> names;
  names.reserve(n);
  char name[32];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(name, sizeof name, "flag_%06zu", i);
    names.emplace_back(name);
  }
  std::shuffle(names.begin(), names.end(), std::mt19937(42));
  return names;
}

// A usage text of realistic length (about 40 bytes).
inline std::string UsageText(const std::string& name) {
  return "sets the value of " + name + " for this run";
}

// A set of n text flags with their variables. The flags, their values and
// the set are freed with the object (flag sets are otherwise never freed; a
// benchmark that declares millions of flags must give them back).
class OwnedFlagSet {
 public:
  OwnedFlagSet() : set_(flag::NewFlagSet("bench", flag::ErrorModeReturn)) {
    set_->SetOutput(&discard_);
  }
  ~OwnedFlagSet() {
    for (flag::Flag* f : flags_) {
      delete static_cast<StringValue*>(f->Value);
      delete f;
    }
    delete set_;
  }
  OwnedFlagSet(const OwnedFlagSet&) = delete;
  OwnedFlagSet& operator=(const OwnedFlagSet&) = delete;

  // Declare(names, usages) declares one text flag per name, the way
  // flag::String does: a new variable, a new value over it, declareFlag.
  void Declare(const std::vector<std::string>& names,
               const std::vector<std::string>& usages) {
    flags_.reserve(flags_.size() + names.size());
    variables_.reserve(variables_.size() + names.size());
    for (size_t i = 0; i < names.size(); ++i) {
      auto* variable = new std::string();
      variables_.emplace_back(variable);
      flags_.push_back(
          set_->declareFlag(new StringValue(variable), names[i], usages[i]));
    }
  }

  flag::FlagSet& set() { return *set_; }

 private:
  platform::DiscardWriter discard_;
  flag::FlagSet* set_;
  std::vector<flag::Flag*> flags_;
  std::vector<std::unique_ptr<std::string>> variables_;
};

struct Texts {
  std::vector<std::string> names;
  std::vector<std::string> usages;
  // "--name=value" for every flag, in an order unrelated to the order of
  // declaration, as on a real command line.
  std::vector<std::string> arguments;
  // The same arguments in the order of declaration.
  std::vector<std::string> arguments_in_order;
};

inline const Texts& TextsFor(size_t n) {
  static auto* cache = new std::vector<std::pair<size_t, Texts*>>();
  for (auto& [size, texts] : *cache) {
    if (size == n) return *texts;
  }
  auto* texts = new Texts();
  texts->names = FlagNames(n);
  for (const std::string& name : texts->names) {
    texts->usages.push_back(UsageText(name));
    texts->arguments.push_back("--" + name + "=value");
  }
  texts->arguments_in_order = texts->arguments;
  std::shuffle(texts->arguments.begin(), texts->arguments.end(),
               std::mt19937(7));
  cache->emplace_back(n, texts);
  return *texts;
}

}  // namespace brisko::bench

#endif  // BRISKO_BENCH_FLAG_SETS_H_
