/*
 * Tests the flag registry through its public surface: each built-in kind's Set and String over a
 * table of texts, declaration records with their Getter and BoolFlag abilities, and caller-owned
 * value objects given to Var. It also covers VisitAll order, Parse over a table of argument lists,
 * the process-wide set with its test reset, and the fatal errors of bad declarations. Table tests
 * build a fresh FlagSet per row, so rows never share state or collide on a name. Death tests run
 * each bad declaration in a child process and match exit code 2 and its single stderr line.
 */
#include "platform/stdflag/stdflag.h"

#include <any>
#include <chrono>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

namespace brisko::stdflag {
namespace {

using std::chrono::nanoseconds;

// DeclareKind(set, kind) declares the flag "f" of `kind` ("bool", "int",
// "string" or "duration") with a fixed default and returns its value object.
Value* DeclareKind(FlagSet& set, std::string_view kind) {
  // Every kind declares the same name "f", so an unknown kind declares nothing and Lookup gives
  // null, which the caller asserts against.
  if (kind == "bool") set.Bool("f", false, "usage");
  if (kind == "int") set.Int("f", 5, "usage");
  if (kind == "string") set.String("f", "default", "usage");
  if (kind == "duration") set.Duration("f", std::chrono::seconds(1), "usage");
  const Flag* flag = set.Lookup("f");
  return flag == nullptr ? nullptr : flag->value;
}

struct SetCase {
  std::string_view kind;
  std::string_view text;
  std::string_view error;  // empty when Set accepts the text
  // What String gives after Set, whether Set accepted the text or not.
  std::string_view string_after;
};

// A refused text leaves the default in place, so its row expects the
// default text: "false", "5", "default" or "1s".
const SetCase kSetCases[] = {
    {"bool", "1", "", "true"},
    {"bool", "t", "", "true"},
    {"bool", "T", "", "true"},
    {"bool", "true", "", "true"},
    {"bool", "TRUE", "", "true"},
    {"bool", "True", "", "true"},
    {"bool", "0", "", "false"},
    {"bool", "f", "", "false"},
    {"bool", "F", "", "false"},
    {"bool", "false", "", "false"},
    {"bool", "FALSE", "", "false"},
    {"bool", "False", "", "false"},
    {"bool", "", "parse error", "false"},
    {"bool", "yes", "parse error", "false"},
    {"bool", "tRUE", "parse error", "false"},
    {"bool", "2", "parse error", "false"},

    {"int", "42", "", "42"},
    {"int", "-7", "", "-7"},
    {"int", "+7", "", "7"},
    {"int", "0", "", "0"},
    {"int", "-0", "", "0"},
    {"int", "0x1F", "", "31"},
    {"int", "-0X1f", "", "-31"},
    {"int", "017", "", "15"},
    {"int", "0o17", "", "15"},
    {"int", "0b101", "", "5"},
    {"int", "9223372036854775807", "", "9223372036854775807"},
    {"int", "-9223372036854775808", "", "-9223372036854775808"},
    {"int", "0x7fffffffffffffff", "", "9223372036854775807"},
    {"int", "9223372036854775808", "value out of range", "5"},
    {"int", "-9223372036854775809", "value out of range", "5"},
    {"int", "99999999999999999999", "value out of range", "5"},
    {"int", "0x8000000000000000", "value out of range", "5"},
    {"int", "99999999999999999999x", "parse error", "5"},
    {"int", "", "parse error", "5"},
    {"int", "-", "parse error", "5"},
    {"int", "abc", "parse error", "5"},
    {"int", "1.5", "parse error", "5"},
    {"int", " 1", "parse error", "5"},
    {"int", "1_000", "parse error", "5"},
    {"int", "0x", "parse error", "5"},
    {"int", "08", "parse error", "5"},
    {"int", "0b2", "parse error", "5"},
    {"int", "--1", "parse error", "5"},

    {"string", "", "", ""},
    {"string", "hello world", "", "hello world"},
    {"string", "a=b,,c \"q\"", "", "a=b,,c \"q\""},

    {"duration", "1.5s", "", "1.5s"},
    {"duration", "300ms", "", "300ms"},
    {"duration", "2h45m", "", "2h45m0s"},
    {"duration", "90s", "", "1m30s"},
    {"duration", "1h", "", "1h0m0s"},
    {"duration", "0", "", "0s"},
    {"duration", "-0", "", "0s"},
    {"duration", "+0", "", "0s"},
    {"duration", "0s", "", "0s"},
    {"duration", "+5s", "", "5s"},
    {"duration", "-1.5h", "", "-1h30m0s"},
    {"duration", "12ns", "", "12ns"},
    {"duration", "1500ns", "", "1.5\u00b5s"},
    {"duration", "1us", "", "1\u00b5s"},
    {"duration", "1\u00b5s", "", "1\u00b5s"},  // micro sign
    {"duration", "1\u03bcs", "", "1\u00b5s"},  // Greek mu
    {"duration", "1.000001ms", "", "1.000001ms"},
    {"duration", ".5s", "", "500ms"},
    {"duration", "1.s", "", "1s"},
    {"duration", "1.0000000001s", "", "1s"},
    {"duration", "0.9999999999ns", "", "0s"},
    {"duration", "1h1m1s1ms1us1ns", "", "1h1m1.001001001s"},
    {"duration", "2562047h47m16.854775807s", "", "2562047h47m16.854775807s"},
    {"duration", "-2562047h47m16.854775808s", "",
     "-2562047h47m16.854775808s"},
    {"duration", "2562047h47m16.854775808s", "value out of range", "1s"},
    {"duration", "9999999999999999999999h", "value out of range", "1s"},
    {"duration", "2562047h2562047h", "value out of range", "1s"},
    {"duration", "9999999999999999999999h1x", "parse error", "1s"},
    {"duration", "", "parse error", "1s"},
    {"duration", "-", "parse error", "1s"},
    {"duration", "1", "parse error", "1s"},
    {"duration", "1.5", "parse error", "1s"},
    {"duration", "s", "parse error", "1s"},
    {"duration", ".s", "parse error", "1s"},
    {"duration", "1x", "parse error", "1s"},
    {"duration", "1S", "parse error", "1s"},
    {"duration", "1s2", "parse error", "1s"},
    {"duration", "1 s", "parse error", "1s"},
    {"duration", "--1s", "parse error", "1s"},
    {"duration", "00", "parse error", "1s"},
};

// Each row sets one text on a fresh flag, checks the error message and the shown text, then feeds
// the shown text back through Set.
TEST(StdflagValue, SetAndStringRoundTrip) {
  for (const SetCase& c : kSetCases) {
    SCOPED_TRACE(std::string(c.kind) + " \"" + std::string(c.text) + "\"");
    // A new set per row, since declaring "f" twice on one set would be fatal.
    FlagSet set;
    Value* value = DeclareKind(set, c.kind);
    ASSERT_NE(value, nullptr);
    Error err = value->Set(c.text);
    EXPECT_EQ(err.message(), c.error);
    EXPECT_EQ(value->String(), c.string_after);
    // The text String gives is accepted back and yields itself.
    ASSERT_FALSE(value->Set(value->String()));
    // The round trip proves each shown form is an input Set accepts and yields itself: "90s" shows
    // as "1m30s", which parses again to 90 seconds and shows "1m30s" again; a refused row reparses
    // its default instead.
    EXPECT_EQ(value->String(), c.string_after);
  }
}

// One flag of each built-in kind, checking the record Lookup returns and that the returned pointer
// is the variable the value object reads and writes.
TEST(StdflagValue, DeclarationRecordsFlagAndReturnsVariable) {
  FlagSet set;
  bool* b = set.Bool("b", true, "a bool");
  int64_t* i = set.Int("i", -3, "an int");
  std::string* s = set.String("s", "text", "a string");
  nanoseconds* d = set.Duration("d", std::chrono::milliseconds(300), "a dur");

  struct Expected {
    std::string_view name, usage, default_value;
    bool is_bool_flag;
  };
  const Expected kExpected[] = {
      {"b", "a bool", "true", true},
      {"i", "an int", "-3", false},
      {"s", "a string", "text", false},
      {"d", "a dur", "300ms", false},
  };
  for (const Expected& e : kExpected) {
    SCOPED_TRACE(e.name);
    const Flag* flag = set.Lookup(e.name);
    ASSERT_NE(flag, nullptr);
    EXPECT_EQ(flag->name, e.name);
    EXPECT_EQ(flag->usage, e.usage);
    EXPECT_EQ(flag->default_value, e.default_value);
    // Only the Bool kind answers true here, which is what lets "-b" stand alone on a command line.
    EXPECT_EQ(IsBoolFlag(*flag->value), e.is_bool_flag);
    // Every built-in kind has the Getter ability.
    EXPECT_NE(dynamic_cast<Getter*>(flag->value), nullptr);
  }

  // Set reaches the variable the declaration returned, and Get reads it
  // with its own type; the default text stays what it was.
  ASSERT_FALSE(set.Lookup("b")->value->Set("false"));
  // Set goes through the value object found by Lookup, yet must reach the pointers returned at
  // declaration.
  ASSERT_FALSE(set.Lookup("i")->value->Set("12"));
  ASSERT_FALSE(set.Lookup("s")->value->Set("other"));
  ASSERT_FALSE(set.Lookup("d")->value->Set("2m"));
  EXPECT_FALSE(*b);
  EXPECT_EQ(*i, 12);
  EXPECT_EQ(*s, "other");
  EXPECT_EQ(*d, std::chrono::minutes(2));
  // The cast succeeds for all four names because each is a built-in kind checked above.
  auto get = [&](std::string_view name) {
    return dynamic_cast<Getter*>(set.Lookup(name)->value)->Get();
  };
  // std::any_cast throws std::bad_any_cast unless Get stored exactly that type, so these lines
  // also check bool, int64_t, std::string and nanoseconds.
  EXPECT_EQ(std::any_cast<bool>(get("b")), false);
  EXPECT_EQ(std::any_cast<int64_t>(get("i")), 12);
  EXPECT_EQ(std::any_cast<std::string>(get("s")), "other");
  EXPECT_EQ(std::any_cast<nanoseconds>(get("d")), std::chrono::minutes(2));
  // default_value is the text taken at declaration and is not updated by later Sets.
  EXPECT_EQ(set.Lookup("i")->default_value, "-3");

  // The caller's variable is the one String reads.
  *i = 99;
  // String reads the variable on each call, so a direct write by the caller shows at once.
  EXPECT_EQ(set.Lookup("i")->value->String(), "99");
  EXPECT_EQ(set.Lookup("missing"), nullptr);
}

// A value object of a caller's, with neither ability unless asked for the
// boolean one.
class ListValue : public Value {
 public:
  // Refuses only a text equal to refused_; anything else is appended, so items accumulate across
  // Sets and parses.
  Error Set(std::string_view text) override {
    if (text == refused_) return Error::New("refused");
    items_.emplace_back(text);
    return Error();
  }
  // Joins the items with commas; with the initial "x" and one accepted "y" the text is "x,y".
  std::string String() const override {
    std::string out;
    for (const std::string& item : items_) out += (out.empty() ? "" : ",") + item;
    return out;
  }
  // The initial "x" is what Var records as the default text.
  std::vector<std::string> items_ = {"x"};
  std::string refused_ = "bad";
};

// Adds the BoolFlag ability with a chosen answer but still has no Getter, so only IsBoolFlag's
// answer differs from ListValue.
class SwitchValue : public ListValue, public BoolFlag {
 public:
  explicit SwitchValue(bool is_bool) : is_bool_(is_bool) {}
  bool IsBoolFlag() const override { return is_bool_; }

 private:
  bool is_bool_;
};

// Var keeps the caller's object itself, and Parse treats it as boolean only when IsBoolFlag
// answers true.
TEST(StdflagValue, VarKeepsCallersValueObject) {
  FlagSet set;
  ListValue list;
  SwitchValue yes(true), no(false);
  set.Var(&list, "list", "items");
  set.Var(&yes, "yes", "a switch");
  set.Var(&no, "no", "not a switch");
  const Flag* flag = set.Lookup("list");
  ASSERT_NE(flag, nullptr);
  // The record points at the caller's object itself, not a copy.
  EXPECT_EQ(flag->value, &list);
  EXPECT_EQ(flag->default_value, "x");
  EXPECT_EQ(dynamic_cast<Getter*>(flag->value), nullptr);
  EXPECT_FALSE(IsBoolFlag(*flag->value));
  EXPECT_TRUE(IsBoolFlag(*set.Lookup("yes")->value));
  EXPECT_FALSE(IsBoolFlag(*set.Lookup("no")->value));
  // "-list" takes "y"; "-yes" stands alone because its value answers true, so Set("true") is
  // called; "-no" answers false and so takes the next argument "z".
  ASSERT_FALSE(set.Parse({"-list", "y", "-yes", "-no", "z"}));
  EXPECT_EQ(list.String(), "x,y");
  EXPECT_EQ(yes.String(), "x,true");
  EXPECT_EQ(no.String(), "x,z");
  // Parsing changed the object but not the default text recorded at Var.
  EXPECT_EQ(flag->default_value, "x");
}

// Names go in unsorted; the expected order follows byte values, where "B" (0x42) precedes "a_b"
// (0x61) and a name whose UTF-8 bytes exceed 0x7f comes last.
TEST(StdflagSet, VisitAllInByteOrder) {
  FlagSet set;
  set.Bool("z", false, "");
  set.Int("y", 0, "");
  set.String("B", "", "");
  set.Duration("\u00e9", nanoseconds(0), "");  // bytes above ASCII sort last
  set.String("a_b", "", "");
  std::vector<std::string> names;
  set.VisitAll([&](const Flag& flag) { names.push_back(flag.name); });
  EXPECT_EQ(names, (std::vector<std::string>{"B", "a_b", "y", "z", "\u00e9"}));

  // A set with no declarations calls fn zero times.
  FlagSet empty;
  int visits = 0;
  empty.VisitAll([&](const Flag&) { ++visits; });
  EXPECT_EQ(visits, 0);
}

TEST(StdflagSet, ParsedAfterParseOfEmptyList) {
  FlagSet set;
  int64_t* n = set.Int("n", 5, "");
  EXPECT_FALSE(set.Parsed());
  // An empty list is accepted, changes no variable and leaves Args empty.
  EXPECT_FALSE(set.Parse({}));
  EXPECT_TRUE(set.Parsed());
  EXPECT_EQ(*n, 5);
  EXPECT_TRUE(set.Args().empty());

  // A failed parse counts as parsed too.
  FlagSet failing;
  // The Error tests true here because "-undeclared" was never declared, yet the set still reports
  // Parsed.
  EXPECT_TRUE(failing.Parse({"-undeclared"}));
  EXPECT_TRUE(failing.Parsed());
}

struct ParseCase {
  std::vector<std::string> args;
  std::string_view error;
  // The texts of v (bool, default false), n (int, default 5),
  // s (string, default "def") and d (duration, default 1s) afterwards.
  std::string_view v, n, s, d;
  // The expected Args() after the parse, including arguments after a failing flag.
  std::vector<std::string> rest;
};

// "-v false" leaves "false" positional because a boolean flag never takes the next argument; "-s
// -v" gives s the text "-v"; a repeated flag keeps its last value; an empty argument is a non-flag
// and stops parsing. On an error, flags already set keep their values and the arguments after the
// failing one are left in rest. The newline in "-v=maybe\n" appears escaped as \x0a in the
// message.
const ParseCase kParseCases[] = {
    {{}, "", "false", "5", "def", "1s", {}},
    {{"-v"}, "", "true", "5", "def", "1s", {}},
    {{"--v"}, "", "true", "5", "def", "1s", {}},
    {{"-v=false"}, "", "false", "5", "def", "1s", {}},
    {{"-v", "false"}, "", "true", "5", "def", "1s", {"false"}},
    {{"-n", "7", "rest"}, "", "false", "7", "def", "1s", {"rest"}},
    {{"--n=-7"}, "", "false", "-7", "def", "1s", {}},
    {{"-s", "-v"}, "", "false", "5", "-v", "1s", {}},
    {{"--s=a=b", "-d", "1.5s", "-s="}, "", "false", "5", "", "1.5s", {}},
    {{"-n=1", "-n=2"}, "", "false", "2", "def", "1s", {}},
    {{"-v", "x", "-n=3"}, "", "true", "5", "def", "1s", {"x", "-n=3"}},
    {{"--", "-n=3"}, "", "false", "5", "def", "1s", {"-n=3"}},
    {{"-n=3", "-", "-v"}, "", "false", "3", "def", "1s", {"-", "-v"}},
    {{""}, "", "false", "5", "def", "1s", {""}},
    {{"-x"}, "flag provided but not defined: -x", "false", "5", "def", "1s",
     {}},
    {{"-n=3", "-x=1", "-v"}, "flag provided but not defined: -x", "false", "3",
     "def", "1s", {"-v"}},
    {{"-n"}, "flag needs an argument: -n", "false", "5", "def", "1s", {}},
    {{"-n=abc"}, "invalid value \"abc\" for flag -n: parse error", "false",
     "5", "def", "1s", {}},
    {{"-n", "9223372036854775808"},
     "invalid value \"9223372036854775808\" for flag -n: value out of range",
     "false", "5", "def", "1s", {}},
    {{"-d", "5"}, "invalid value \"5\" for flag -d: parse error", "false",
     "5", "def", "1s", {}},
    {{"-v=maybe\n"},
     "invalid boolean value \"maybe\\x0a\" for -v: parse error", "false", "5",
     "def", "1s", {}},
    {{"---n"}, "bad flag syntax: ---n", "false", "5", "def", "1s", {}},
    {{"-=x"}, "bad flag syntax: -=x", "false", "5", "def", "1s", {}},
    {{"--=x"}, "bad flag syntax: --=x", "false", "5", "def", "1s", {}},
};

TEST(StdflagSet, ParseArgumentList) {
  for (const ParseCase& c : kParseCases) {
    std::string trace;
    for (const std::string& arg : c.args) trace += "[" + arg + "]";
    SCOPED_TRACE(trace);
    // The same four flags are declared per row, matching the defaults the ParseCase comment lists.
    FlagSet set;
    set.Bool("v", false, "");
    set.Int("n", 5, "");
    set.String("s", "def", "");
    set.Duration("d", std::chrono::seconds(1), "");
    Error err = set.Parse(c.args);
    EXPECT_EQ(err.message(), c.error);
    EXPECT_TRUE(set.Parsed());
    EXPECT_EQ(set.Lookup("v")->value->String(), c.v);
    EXPECT_EQ(set.Lookup("n")->value->String(), c.n);
    EXPECT_EQ(set.Lookup("s")->value->String(), c.s);
    EXPECT_EQ(set.Lookup("d")->value->String(), c.d);
    EXPECT_EQ(set.Args(), c.rest);
  }
}

// A caller's boolean value object refusing a text shows the two message forms: "invalid boolean
// value" for "-sw=bad" and "invalid boolean flag sw", without a dash, for a bare "-sw".
TEST(StdflagSet, ParseRefusedByBooleanValue) {
  FlagSet set;
  SwitchValue value(true);
  set.Var(&value, "sw", "");
  // The refusal of a caller's value reaches the message unchanged, whether
  // the text was given or "-sw" alone stood for "true".
  value.items_.clear();
  // "bad" equals refused_, so the object's own "refused" ends the message.
  EXPECT_EQ(set.Parse({"-sw=bad"}).message(),
            "invalid boolean value \"bad\" for -sw: refused");
  // Parse may run again on the same set; the bare flag calls Set("true"), which is accepted.
  EXPECT_EQ(set.Parse({"-sw"}).message(), "");
  EXPECT_EQ(value.String(), "true");
  // From here the text a bare "-sw" stands for is refused.
  value.refused_ = "true";
  EXPECT_EQ(set.Parse({"-sw", "pos"}).message(),
            "invalid boolean flag sw: refused");
  // The refused Set appended nothing, so only the earlier "true" remains.
  EXPECT_EQ(value.String(), "true");
  // The positional after the failed flag is still left in Args.
  EXPECT_EQ(set.Args(), std::vector<std::string>{"pos"});
}

// Parsing stops at the first non-flag "pos", so "-n=1" after it is left unparsed.
TEST(StdflagSet, ParseOfItsOwnLeftovers) {
  FlagSet set;
  int64_t* n = set.Int("n", 0, "");
  ASSERT_FALSE(set.Parse({"pos", "-n=1"}));
  ASSERT_EQ(set.Args(), (std::vector<std::string>{"pos", "-n=1"}));
  // Args() is handed back as the list to parse.
  ASSERT_FALSE(set.Parse(set.Args()));
  // The list passed in is Args() itself, which this Parse replaces; the leftovers come out
  // unchanged and n stays 0.
  EXPECT_EQ(set.Args(), (std::vector<std::string>{"pos", "-n=1"}));
  EXPECT_EQ(*n, 0);
}

TEST(StdflagCommandLine, ProcessWideSetAndReset) {
  // Starts from an empty, unparsed process-wide set, whatever earlier code in this process
  // declared or parsed.
  internal::ResetForTest();
  EXPECT_FALSE(Parsed());
  std::string* name = String("name", "anon", "who");
  bool* verbose = Bool("verbose", false, "say more");
  // CommandLine hands back the same object on every call.
  EXPECT_EQ(&CommandLine(), &CommandLine());
  EXPECT_EQ(Lookup("name"), CommandLine().Lookup("name"));
  // "-verbose" stands alone as a boolean, "--name" takes the next argument with two dashes, and
  // "file" stops the parse.
  ASSERT_FALSE(Parse({"-verbose", "--name", "ann", "file"}));
  EXPECT_TRUE(Parsed());
  EXPECT_TRUE(*verbose);
  EXPECT_EQ(*name, "ann");
  EXPECT_EQ(CommandLine().Args(), std::vector<std::string>{"file"});
  std::vector<std::string> names;
  VisitAll([&](const Flag& flag) { names.push_back(flag.name); });
  EXPECT_EQ(names, (std::vector<std::string>{"name", "verbose"}));

  // After a reset the set is empty and unparsed; the variables handed out
  // before stay valid, and the names may be declared again.
  internal::ResetForTest();
  // The reset also clears the parsed mark and the leftover arguments.
  EXPECT_FALSE(Parsed());
  EXPECT_EQ(Lookup("name"), nullptr);
  EXPECT_TRUE(CommandLine().Args().empty());
  // The flag dropped by the reset is kept alive, so its variable still reads the parsed value.
  EXPECT_EQ(*name, "ann");
  // After the reset the name may be declared again, even as a different kind.
  int64_t* again = Int("name", 1, "");
  EXPECT_FALSE(Parse({}));
  EXPECT_TRUE(Parsed());
  EXPECT_EQ(*again, 1);
  // Leaves the process-wide set empty for whatever runs later in this process.
  internal::ResetForTest();
}

struct DeathCase {
  std::string_view description;
  // A captureless lambda, which converts to this function pointer.
  void (*declare)(FlagSet& set);
  // Anchored regex over the child's stderr, so the fatal error must print exactly this one line
  // with its trailing newline.
  std::string_view message;
};

// At namespace scope so captureless lambdas can reach it, and so it outlives every set it is given
// to, as Var requires.
ListValue death_value;

const DeathCase kDeathCases[] = {
    {"same kind twice",
     [](FlagSet& set) {
       set.Int("n", 1, "");
       set.Int("n", 2, "");
     },
     "^flag redefined: n\n$"},
    {"another kind",
     [](FlagSet& set) {
       set.Bool("flag", false, "");
       set.Duration("flag", nanoseconds(0), "");
     },
     "^flag redefined: flag\n$"},
    {"a value object after a built-in kind",
     [](FlagSet& set) {
       set.String("s", "", "");
       set.Var(&death_value, "s", "");
     },
     "^flag redefined: s\n$"},
    {"empty name", [](FlagSet& set) { set.Bool("", false, ""); },
     "^bad flag name: \"\"\n$"},
    {"leading dash", [](FlagSet& set) { set.Bool("-v", false, ""); },
     "^bad flag name: \"-v\"\n$"},
    {"equals sign", [](FlagSet& set) { set.Bool("a=b", false, ""); },
     "^bad flag name: \"a=b\"\n$"},
    {"null value object", [](FlagSet& set) { set.Var(nullptr, "nil", ""); },
     "^flag value is null: nil\n$"},
};

TEST(StdflagDeathTest, BadDeclarationsAreFatal) {
  for (const DeathCase& c : kDeathCases) {
    SCOPED_TRACE(c.description);
    // Runs the declarations in a child process; a case passes only if the child exits with code 2
    // and its stderr matches.
    EXPECT_EXIT(
        {
          FlagSet set;
          c.declare(set);
        },
        testing::ExitedWithCode(2), std::string(c.message));
  }
}

// The reset runs inside the child, so the redefinition meets an empty process-wide set; a built-in
// kind after a Var flag of the same name is just as fatal.
TEST(StdflagDeathTest, RedefinitionOnProcessWideSet) {
  EXPECT_EXIT(
      {
        internal::ResetForTest();
        Var(&death_value, "twice", "");
        String("twice", "", "");
      },
      testing::ExitedWithCode(2), "^flag redefined: twice\n$");
}

}  // namespace
}  // namespace brisko::stdflag
