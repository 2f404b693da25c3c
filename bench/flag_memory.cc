// Heap memory that declared flags take, per flag.
//
//   brisko_flag_memory [N]    (default 65536)
//
// Declares N text flags on CommandLine() the way a tool does (flag::String,
// so the call-site frames and the declaring-module path are included), then
// parses a command line that sets every one of them. Every allocation of the
// process goes through the counting operator new below, which tracks the
// bytes in use (as malloc_usable_size reports them, so malloc's rounding
// counts) and their peak. Printed, per flag:
//
//   texts     the flag's own texts: name, usage, default and module path
//   declared  heap in use after the declarations, and its peak during them
//   parse     heap that the parse adds, and its peak during it
//   overhead  peak during declaration, less the texts: what the registry
//             itself costs per flag
//
// malloc's own chunk headers (8 bytes per allocation) are not in these
// figures; malloc's own count of the bytes in use (mallinfo2), which has
// them, is printed beside them.
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "base/flag/flag.h"

namespace {

size_t live_bytes = 0;
size_t peak_bytes = 0;
size_t allocations = 0;

void* Allocate(size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  live_bytes += malloc_usable_size(p);
  if (live_bytes > peak_bytes) peak_bytes = live_bytes;
  ++allocations;
  return p;
}

void Release(void* p) {
  if (p == nullptr) return;
  live_bytes -= malloc_usable_size(p);
  std::free(p);
}

}  // namespace

void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }

int main(int argc, char** argv) {
  const long n = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 65536;
  if (n <= 0 || n > 999999) {
    std::fprintf(stderr, "usage: %s [N]   (1 <= N <= 999999)\n", argv[0]);
    return 2;
  }
  // The texts a tool passes to flag::String. In a tool they are literals in
  // the executable; here they are made first and are not counted.
  std::vector<std::string> names, usages;
  names.reserve(n);
  usages.reserve(n);
  char text[64];
  for (long i = 0; i < n; ++i) {
    std::snprintf(text, sizeof text, "f%05ld", i);
    names.emplace_back(text);
    std::snprintf(text, sizeof text, "flag number %ld of the generated tool", i);
    usages.emplace_back(text);
  }
  brisko::flag::CommandLine();  // the set and "undefok" exist before main

  const size_t before = live_bytes;
  const size_t allocations_before = allocations;
  const size_t malloc_before = mallinfo2().uordblks;
  peak_bytes = live_bytes;
  for (long i = 0; i < n; ++i) brisko::flag::String(names[i], "", usages[i]);
  const size_t declared = live_bytes - before;
  const size_t declared_peak = peak_bytes - before;
  const size_t declared_allocations = allocations - allocations_before;
  // malloc's own count of the bytes in use, its chunk headers included.
  const size_t malloc_declared = mallinfo2().uordblks - malloc_before;

  size_t texts = 0;
  for (long i = 0; i < n; ++i) {
    const brisko::flag::Flag* flag = brisko::flag::CommandLine().Lookup(names[i]);
    texts += flag->Name.size() + flag->Usage.size() + flag->DefValue.size() +
             flag->ImportPath.size();
  }

  std::vector<std::string> arguments;
  arguments.reserve(n);
  for (long i = 0; i < n; ++i) arguments.push_back("--" + names[i] + "=x");
  const size_t before_parse = live_bytes;
  peak_bytes = live_bytes;
  brisko::Error err = brisko::flag::CommandLine().Parse(std::move(arguments));
  if (err) {
    std::fprintf(stderr, "parse failed: %s\n", err.message().c_str());
    return 1;
  }
  // The argument list was moved into the set, not copied, so what the
  // parse adds is the parse's own: the table of the flags it set.
  const double parse =
      (static_cast<double>(live_bytes) - static_cast<double>(before_parse)) / n;
  const double parse_peak =
      (static_cast<double>(peak_bytes) - static_cast<double>(before_parse)) / n;

  const double per_flag_texts = static_cast<double>(texts) / n;
  std::printf("flags                     %ld\n", n);
  std::printf("texts per flag            %.1f bytes\n", per_flag_texts);
  std::printf("declared, in use          %.1f bytes per flag\n",
              static_cast<double>(declared) / n);
  std::printf("declared, peak            %.1f bytes per flag\n",
              static_cast<double>(declared_peak) / n);
  std::printf("declared, malloc's count  %.1f bytes per flag (mallinfo2)\n",
              static_cast<double>(malloc_declared) / n);
  std::printf("allocations kept+freed    %.1f per flag\n",
              static_cast<double>(declared_allocations) / n);
  std::printf("parse adds, in use        %.1f bytes per flag\n", parse);
  std::printf("parse adds, peak          %.1f bytes per flag\n", parse_peak);
  std::printf("overhead (peak - texts)   %.1f bytes per flag\n",
              static_cast<double>(declared_peak) / n - per_flag_texts);
  std::printf("with the parse            %.1f bytes per flag\n",
              static_cast<double>(declared_peak) / n - per_flag_texts +
                  parse_peak);
  return 0;
}
