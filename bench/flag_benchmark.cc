// Microbenchmarks of the flag registry, the parser, the listings and the two
// text escapers they use.
//
//   ninja -C build brisko_bench && build/bench/brisko_bench
//
// The flag benchmarks run over N = 16, 1,024 and 65,536 flags and report the
// fitted growth (Google Benchmark's Complexity); every one of them should be
// O(N) or O(N log N). The escapers run over texts of 1 KiB, 32 KiB and 1 MiB.
//
// All sets are made with NewFlagSet in ErrorModeReturn and print into a
// DiscardWriter, so the figures hold the cost of building the text and none
// of writing it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "base/flag/flag.h"
#include "base/flag/internal.h"
#include "bench/flag_sets.h"
#include "platform/format/format.h"
#include "platform/writer/writer.h"
#include "platform/xml/xml.h"

namespace {

namespace flag = brisko::flag;
namespace platform = brisko::platform;
using brisko::bench::OwnedFlagSet;
using brisko::bench::Texts;
using brisko::bench::TextsFor;

void FlagCounts(benchmark::internal::Benchmark* b) {
  b->Arg(16)->Arg(1024)->Arg(65536)->Complexity();
}

// Declaring N flags into a new set.
void BM_Declare(benchmark::State& state) {
  const Texts& texts = TextsFor(state.range(0));
  for (auto _ : state) {
    auto* set = new OwnedFlagSet();
    set->Declare(texts.names, texts.usages);
    benchmark::DoNotOptimize(set);
    state.PauseTiming();
    delete set;
    state.ResumeTiming();
  }
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Declare)->Apply(FlagCounts);

// Parsing a command line that sets each of N flags ("--name=value"), on a
// set that no parse has touched yet, as in a real run. Only Parse itself is
// timed: the set and the argument list (which Parse takes by value) are made
// before it. The arguments come in an order unrelated to the declarations,
// so each one reaches tables and flag records at places of memory that the
// one before did not touch; BM_ParseInDeclarationOrder gives them in the
// order of declaration, which is the order of the records in memory.
template <bool kInDeclarationOrder>
void ParseBenchmark(benchmark::State& state) {
  const Texts& texts = TextsFor(state.range(0));
  for (auto _ : state) {
    auto* set = new OwnedFlagSet();
    set->Declare(texts.names, texts.usages);
    std::vector<std::string> arguments =
        kInDeclarationOrder ? texts.arguments_in_order : texts.arguments;
    const auto start = std::chrono::steady_clock::now();
    brisko::Error err = set->set().Parse(std::move(arguments));
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    if (err) state.SkipWithError(err.message().c_str());
    delete set;
  }
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
void BM_Parse(benchmark::State& state) { ParseBenchmark<false>(state); }
void BM_ParseInDeclarationOrder(benchmark::State& state) {
  ParseBenchmark<true>(state);
}
BENCHMARK(BM_Parse)->Apply(FlagCounts)->UseManualTime();
BENCHMARK(BM_ParseInDeclarationOrder)->Apply(FlagCounts)->UseManualTime();

// A set of N declared flags, kept for the listing benchmarks.
OwnedFlagSet& ListingSet(size_t n) {
  static auto* sets = new std::vector<std::pair<size_t, OwnedFlagSet*>>();
  for (auto& [size, set] : *sets) {
    if (size == n) return *set;
  }
  auto* set = new OwnedFlagSet();
  const Texts& texts = TextsFor(n);
  set->Declare(texts.names, texts.usages);
  sets->emplace_back(n, set);
  return *set;
}

// -helpfull: the header and a line per flag.
void BM_HelpFull(benchmark::State& state) {
  flag::FlagSet& set = ListingSet(state.range(0)).set();
  for (auto _ : state) flag::defaultUsage(set);
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_HelpFull)->Apply(FlagCounts);

// -helpxml: the XML listing of every flag.
void BM_HelpXml(benchmark::State& state) {
  flag::FlagSet& set = ListingSet(state.range(0)).set();
  for (auto _ : state) {
    brisko::Error err = set.helpXML();
    benchmark::DoNotOptimize(err);
  }
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_HelpXml)->Apply(FlagCounts);

// -help=<pattern>: the pattern matches no name and no module path, so all
// three filters are tried over every flag, and the usage filter chooses
// about one flag in ten ("flag_0000x1 for" ... in the usage texts).
void BM_HelpPattern(benchmark::State& state) {
  flag::internal::SetTestMode(true);  // help returns instead of exiting
  flag::FlagSet& set = ListingSet(state.range(0)).set();
  for (auto _ : state) set.help(true, "1 for this");
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_HelpPattern)->Apply(FlagCounts);

// -help and -helpshort: the default pattern "^main$", which no flag here
// matches, so every flag is listed.
void BM_HelpDefault(benchmark::State& state) {
  flag::internal::SetTestMode(true);
  flag::FlagSet& set = ListingSet(state.range(0)).set();
  for (auto _ : state) set.help(false, "");
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_HelpDefault)->Apply(FlagCounts);

// Texts for the escapers. "ascii": printable ASCII, the common case.
// "mixed": every few bytes something to escape: quotes, controls, accented
// and CJK letters, an emoji, an invalid byte.
std::string EscaperText(size_t size, bool mixed) {
  static constexpr std::string_view kAscii =
      "The quick brown fox jumps over the lazy dog; 0123456789. ";
  static constexpr std::string_view kMixed =
      "na\xC3\xAFve \"caf\xC3\xA9\" <a&b>\t\xE6\x97\xA5\xE6\x9C\xAC "
      "\xF0\x9F\x98\x80\x01\xFF\r\n\\ ";
  const std::string_view piece = mixed ? kMixed : kAscii;
  std::string text;
  text.reserve(size + piece.size());
  while (text.size() < size) text.append(piece);
  text.resize(size);  // may cut a character: the escapers handle that too
  return text;
}

void TextSizes(benchmark::internal::Benchmark* b) {
  b->Arg(1 << 10)->Arg(1 << 15)->Arg(1 << 20)->Complexity();
}

template <bool kMixed>
void BM_Quote(benchmark::State& state) {
  const std::string text = EscaperText(state.range(0), kMixed);
  for (auto _ : state) {
    std::string quoted = platform::Format("%q", {text});
    benchmark::DoNotOptimize(quoted);
  }
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Quote<false>)->Name("BM_Quote/ascii")->Apply(TextSizes);
BENCHMARK(BM_Quote<true>)->Name("BM_Quote/mixed")->Apply(TextSizes);

template <bool kMixed>
void BM_XmlEscape(benchmark::State& state) {
  const std::string text = EscaperText(state.range(0), kMixed);
  for (auto _ : state) {
    std::string escaped = platform::EscapeText(text);
    benchmark::DoNotOptimize(escaped);
  }
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_XmlEscape<false>)->Name("BM_XmlEscape/ascii")->Apply(TextSizes);
BENCHMARK(BM_XmlEscape<true>)->Name("BM_XmlEscape/mixed")->Apply(TextSizes);

}  // namespace

BENCHMARK_MAIN();
