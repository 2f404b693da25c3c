// The help flags: the pattern help listing and the XML listing.
#include <re2/re2.h>

#include <exception>
#include <optional>
#include <string>

#include "base/flag/flag.h"
#include "base/flag/internal.h"
#include "platform/argv/argv.h"
#include "platform/fatal/fatal.h"
#include "platform/format/format.h"
#include "platform/xml/xml.h"

namespace brisko::flag {
namespace {

constexpr int kHelpStatus = 2;

// Ends the process with status 2 when it goes out of scope: on a normal
// return from help and on an exception unwinding through it.
class ExitOnScopeEnd {
 public:
  ~ExitOnScopeEnd() { platform::Exit(kHelpStatus); }
};

}  // namespace

void FlagSet::help(bool hasArg, std::string_view arg) {
  std::optional<ExitOnScopeEnd> exit_at_end;
  if (!internal::State().isTest) exit_at_end.emplace();

  const std::string pattern = hasArg ? std::string(arg) : "^main$";
  // RE2 with its default options has the pattern syntax of -help: ^ and $ at
  // the ends of the whole text unless (?m), . excluding a newline unless
  // (?s), Perl classes and Unicode classes, and no back-references or
  // look-around. Matching time is linear in the text, so no pattern from the
  // command line can hang the tool. Quiet: the error goes into our message,
  // not to RE2's own log.
  const RE2 regexp(pattern, RE2::Quiet);
  if (!regexp.ok()) {
    Output().Write(platform::Format(
        "flag: error in regular expression for -help: %v\n",
        {regexp.error()}));
    return;
  }

  using Field = const std::string Flag::*;
  static constexpr Field kFilterFields[] = {&Flag::Name, &Flag::ImportPath,
                                            &Flag::Usage};
  FlagFilter chosen;
  for (Field field : kFilterFields) {
    FlagFilter filter = [&regexp, field](const Flag& flag) {
      return RE2::PartialMatch(flag.*field, regexp);
    };
    // Whether the filter chooses any flag does not depend on the order in
    // which flags are tried, so the unsorted table serves and stops early.
    bool any = false;
    for (const auto& entry : formal_) {
      if (!entry.second->Hidden && filter(*entry.second)) {
        any = true;
        break;
      }
    }
    if (any) {
      chosen = std::move(filter);
      break;
    }
  }
  if (!chosen && hasArg) {
    Output().Write(platform::Format(
        "flag: no flags match help pattern %q\n", {pattern}));
    return;
  }

  // The filter is held only while the listing prints.
  struct ClearFilter {
    FlagFilter& filter;
    ~ClearFilter() { filter = nullptr; }
  } clear_filter{print_filter_};
  print_filter_ = std::move(chosen);
  if (exit_at_end.has_value()) {
    // A replaced usage function that fails in any way still ends the process
    // with status 2.
    try {
      usage();
    } catch (...) {
      platform::Exit(kHelpStatus);
    }
  } else {
    usage();
  }
}

}  // namespace brisko::flag

namespace brisko::flag {

Error FlagSet::helpXML() {
  // The listing: <AllFlags><program>argv[0]</program><usage></usage>, then a
  // <flag> element per listed flag in name order, each with file, name,
  // meaning, default, current and type.
  platform::XmlWriter xml;
  xml.Open("AllFlags");
  xml.Element("program", platform::ProgramName());
  xml.Element("usage", "");
  VisitAll([&](Flag& flag) {
    if (flag.Hidden) return;
    xml.Open("flag");
    xml.Element("file", flag.ImportPath);
    xml.Element("name", flag.Name);
    xml.Element("meaning", flag.Usage);
    xml.Element("default", flag.DefValue);
    xml.Element("current",
                flag.Value != nullptr ? flag.Value->String() : flag.DefValue);
    xml.Element("type", hasTypeDescription(&flag).first);
    xml.Close("flag");
  });
  xml.Close("AllFlags");
  platform::Writer& out = output_ != nullptr ? *output_ : platform::Stdout();
  out.Write(xml.text() + "\n");
  return Error();
}

}  // namespace brisko::flag
