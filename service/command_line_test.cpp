/*
 * Checks the command-line parser and the two texts that go with it, the usage error and the help.
 * Two tables drive ParseCommandLine, each row against a fresh Options: one holds argument lists it
 * must take, with the fields they fill, the other holds lists it must refuse, with the exact
 * message. The tests after them cover what the tables leave out: the day fields of --reports, the
 * lines around an error and the option names in kUsage.
 */
#include "service/command_line.h"

#include <gtest/gtest.h>

namespace service {
namespace {

// Command lines that are one, and what they ask for.
TEST(CommandLine, CommandLinesAndWhatTheyAskFor) {
  // Rows fill the fields in this order and may stop early; the defaults match those of Options, so
  // a field left out means the option must leave it alone.
  struct Case {
    std::vector<std::string> args;
    std::string mode, appData, datastore;
    long periodSeconds = -1;
    bool json = false;
    std::vector<std::string> digests = {};
  };
  // Both "--name value" and "--name=value" count, in either order, and a mode given twice is still
  // one mode. Digests are gathered around other options: "--requeue A --appdata /a B" yields A and
  // B, in that order.
  const Case cases[] = {
      {{}, "", "", ""},
      {{"--once", "--appdata", "/a"}, "once", "/a", ""},
      {{"--appdata=/a", "--check-config"}, "check-config", "/a", ""},
      {{"--period-seconds", "0"}, "", "", "", 0},
      {{"--period-seconds=5", "--once"}, "once", "", "", 5},
      {{"--status", "--json", "--datastore", "/s"}, "status", "", "/s", -1, true},
      {{"--datastore=/s", "--status"}, "status", "", "/s"},
      {{"--requeue"}, "requeue", "", ""},
      {{"--requeue", "9b03f4c2aa10", "--appdata", "/a", "5d1c0e9a7b42"},
       "requeue",
       "/a",
       "",
       -1,
       false,
       {"9b03f4c2aa10", "5d1c0e9a7b42"}},
      {{"--release", "3f09c2d1e4b7"}, "release", "", "", -1, false, {"3f09c2d1e4b7"}},
      {{"-h"}, "help", "", ""},
      {{"--help"}, "help", "", ""},
      {{"-V"}, "version", "", ""},
      {{"--version"}, "version", "", ""},
      {{"--install"}, "install", "", ""},
      {{"--uninstall"}, "uninstall", "", ""},
      {{"--status", "--status"}, "status", "", ""},
      {{"--reports", "--json", "--datastore", "/s"}, "reports", "", "/s", -1, true},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    Options o;
    // ASSERT ends the whole test at the first refused row, since the fields below mean nothing
    // without a successful parse.
    ASSERT_EQ(ParseCommandLine(c.args, &o), "");
    EXPECT_EQ(o.mode, c.mode);
    EXPECT_EQ(o.appData, c.appData);
    EXPECT_EQ(o.datastore, c.datastore);
    EXPECT_EQ(o.periodSeconds, c.periodSeconds);
    EXPECT_EQ(o.json, c.json);
    EXPECT_EQ(o.digests, c.digests);
  }
}

// What is wrong with a command line that is none, said in one line.
TEST(CommandLine, WhatIsWrongWithOneThatIsNone) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // Limits are tried one step outside: 31622400 is 366 * 24 * 3600, so 31622401 is refused, and so
  // is 36601 days. The messages spell these numbers out, so a change to kMaxPeriodSeconds or
  // kMaxReportDays must be made here too. A digest counts only after its mode option.
  const Case cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"--once", "-x"}, "unknown option '-x'"},
      {{"--bogus=1"}, "unknown option '--bogus=1'"},
      {{"stray"}, "unexpected argument 'stray'"},
      {{"9b03f4c2aa10", "--requeue"}, "unexpected argument '9b03f4c2aa10'"},
      {{"--once", "--check-config"}, "'--once' and '--check-config' cannot be used together"},
      {{"--status", "-h"}, "'--status' and '-h' cannot be used together"},
      {{"--appdata"}, "option '--appdata' needs a value"},
      {{"--appdata", "--once"}, "option '--appdata' needs a value"},
      {{"--appdata="}, "option '--appdata' needs a value"},
      {{"--status", "--datastore"}, "option '--datastore' needs a value"},
      {{"--period-seconds"}, "option '--period-seconds' needs a value"},
      {{"--period-seconds", "-1"},
       "invalid value '-1' for '--period-seconds' (whole seconds, 0 to 31622400)"},
      {{"--period-seconds", "5s"},
       "invalid value '5s' for '--period-seconds' (whole seconds, 0 to 31622400)"},
      {{"--period-seconds", "31622401"},
       "invalid value '31622401' for '--period-seconds' (whole seconds, 0 to 31622400)"},
      {{"--period-seconds", "99999999999999999999999"},
       "invalid value '99999999999999999999999' for '--period-seconds' (whole seconds, 0 to "
       "31622400)"},
      {{"--once=yes"}, "option '--once' takes no value"},
      {{"--status", "--json=1"}, "option '--json' takes no value"},
      {{"--json"}, "'--json' works only with '--status' or '--reports'"},
      {{"--once", "--datastore", "/s"}, "'--datastore' works only with '--status' or '--reports'"},
      {{"--status", "--days", "3"}, "'--days' works only with '--reports'"},
      {{"--since", "2027-01-04"}, "'--since' works only with '--reports'"},
      {{"--reports", "--since", "2027-01-04", "--days", "3"},
       "'--since' and '--days' cannot be used together"},
      {{"--reports", "--since", "4.1.2027"},
       "invalid value '4.1.2027' for '--since' (a day as YYYY-MM-DD)"},
      {{"--reports", "--since", "2027-13-01"},
       "invalid value '2027-13-01' for '--since' (a day as YYYY-MM-DD)"},
      {{"--reports", "--days", "-1"}, "invalid value '-1' for '--days' (whole days, 0 to 36600)"},
      {{"--reports", "--days", "36601"},
       "invalid value '36601' for '--days' (whole days, 0 to 36600)"},
      {{"--status", "--datastore", "/s", "--appdata", "/a"},
       "'--datastore' and '--appdata' cannot be used together"},
      {{"--status", "--period-seconds", "5"},
       "'--period-seconds' works only when the service runs (no mode option, or '--once')"},
      {{"--check-config", "--period-seconds", "5"},
       "'--period-seconds' works only when the service runs (no mode option, or '--once')"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    Options o;
    // A marker no option sets: "--once -x" reads a good mode before the bad option, and must still
    // leave the caller's mode as it was.
    o.mode = "untouched";
    EXPECT_EQ(ParseCommandLine(c.args, &o), c.error);
    EXPECT_EQ(o.mode, "untouched");
  }
}

// One Options serves both parses on purpose: the second must clear the first's --since, not add to
// it. Zero days is a real value, apart from -1 for none given.
TEST(CommandLine, ReportsTakeADayOrANumberOfDays) {
  Options o;
  ASSERT_EQ(ParseCommandLine({"--reports", "--since", "2027-01-04"}, &o), "");
  EXPECT_EQ(o.since, "2027-01-04");
  EXPECT_EQ(o.days, -1);
  ASSERT_EQ(ParseCommandLine({"--reports", "--days=0"}, &o), "");
  EXPECT_EQ(o.days, 0);
  EXPECT_EQ(o.since, "");
}

TEST(CommandLine, ABadOneGetsTwoLinesNamingTheProgramAndTheHelp) {
  EXPECT_EQ(UsageError("unknown option '--bogus'"),
            "NetworkDataService: unknown option '--bogus'\n"
            "Try 'NetworkDataService --help'.\n");
}

// Each option the help explains is in the usage lines.
TEST(CommandLine, TheUsageLinesNameEveryOption) {
  const std::string usage(kUsage);
  // Keeps only the part before the first blank line, so a name found in the explanations alone
  // does not count. The added space lets the last name match too.
  std::string lines = usage.substr(0, usage.find("\n\n")) + " ";
  // Turns "[--json]" into "[--json ", so that a name ends in a space wherever it stands.
  for (char& c : lines)
    if (c == '\n' || c == ']') c = ' ';
  // The space after the name keeps "-h" from matching inside "--help". The list is kept by hand: a
  // new option is checked only once it is added here.
  for (const char* option :
       {"--appdata", "--period-seconds", "--once", "--check-config", "--datastore", "--status",
        "--reports", "--since", "--days", "--json", "--requeue", "--release", "--install",
        "--uninstall", "--help", "-h", "--version", "-V"})
    EXPECT_NE(lines.find(std::string(option) + " "), std::string::npos) << option;
}

}  // namespace
}  // namespace service
