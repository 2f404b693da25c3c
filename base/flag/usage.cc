// The usage listing: a header line and one line per flag.
#include <string>

#include "base/flag/flag.h"
#include "base/flag/internal.h"
#include "platform/argv/argv.h"
#include "platform/format/format.h"

namespace brisko::flag {
namespace {

// Listings are written in chunks of about this size rather than a write per
// line, so a set of many thousands of flags prints in a few system calls.
constexpr size_t kListingChunk = 64 * 1024;

void DefaultCommandLineUsage() {
  platform::Stderr().Write(
      platform::Format("Usage of %s:\n", {platform::ProgramName()}));
  CommandLine().PrintDefaults();
}

// printFlag(flag) appends one flag line: the default in quotes for plain
// text flags, as it is for every other kind.
void printFlag(std::string& out, const Flag& flag) {
  out.append("  -");
  out.append(flag.Name);
  out.push_back('=');
  if (dynamic_cast<const internal::stringValue*>(flag.Value) != nullptr) {
    platform::AppendQuoted(out, flag.DefValue);
  } else {
    out.append(flag.DefValue);
  }
  out.append(": ");
  out.append(flag.Usage);
  out.push_back('\n');
}

}  // namespace

constinit UsageFunction Usage = &DefaultCommandLineUsage;

void PrintDefaults() { CommandLine().PrintDefaults(); }

void FlagSet::PrintDefaults() const {
  platform::Writer& out = Output();
  std::string chunk;
  VisitAll([&](Flag& flag) {
    if (flag.Hidden) return;
    if (print_filter_ && !print_filter_(flag)) return;
    printFlag(chunk, flag);
    if (chunk.size() >= kListingChunk) {
      out.Write(chunk);
      chunk.clear();
    }
  });
  if (!chunk.empty()) out.Write(chunk);
}

void defaultUsage(FlagSet& set) {
  set.Output().Write(platform::Format("Usage of %s:\n", {set.Name()}));
  set.PrintDefaults();
}

void FlagSet::usage() {
  if (this == &CommandLine()) {
    // The module-level setting, not this set's own Usage member.
    (flag::Usage != nullptr ? flag::Usage : &DefaultCommandLineUsage)();
  } else if (Usage) {
    Usage();
  } else {
    defaultUsage(*this);
  }
}

}  // namespace brisko::flag
