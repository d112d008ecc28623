#include "service/problem_classes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace service {
namespace {

TEST(ProblemClasses, TheTableIsSortedWithOneRowAKindAndEachSaysWhatClearsIt) {
  const std::vector<ProblemClass>& table = ProblemClasses();
  for (size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(std::string(table[i].kind));
    if (i > 0) {
      EXPECT_LT(table[i - 1].kind, table[i].kind);
    }
    EXPECT_EQ(table[i].kind.find(':'), std::string_view::npos);
    EXPECT_FALSE(table[i].clearedWhen.empty());
  }
}

// Keys as the service reports them, and their classes.
TEST(ProblemClasses, KeysAreClassedByTheirKind) {
  struct Case {
    const char* key;
    const char* kind;  // null: not classed
    bool needsPerson;
  };
  const Case cases[] = {
      {"read:/srv/karrowin/Service/Schedule.xml", "read", true},
      {"append:/srv/karrowin/Service/Lab_History.xml", "append", true},
      {"mail-route", "mail-route", true},
      {"pop-session", "pop-session", true},
      {"ftp-step:Samples", "ftp-step", true},
      {"dispatch:5d1c0e9a7b42", "dispatch", true},
      {"rule:P1:4", "rule", true},
      {"timing:P1:4:Sample Required:x", "timing", true},
      {"store-not-writable", "store-not-writable", true},
      {"too-large:UIDL-17", "too-large", false},
      {"set-aside:/srv/karrowin/Service/Backups/Schedule.xml.bad-20261216-060003", "set-aside",
       false},
      {"torn-tail:/srv/karrowin/Service/Lab_History.xml", "torn-tail", false},
      {"deadletter:Event 9", "deadletter", false},
      {"no-such-kind:x", nullptr, false},
      {"", nullptr, false},
      {"read-", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const ProblemClass* found = ClassOf(c.key);
    if (!c.kind) {
      EXPECT_EQ(found, nullptr);
      continue;
    }
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->kind, c.kind);
    EXPECT_EQ(found->needsPerson, c.needsPerson);
  }
}

// The kinds the sources report problems under: the literal that begins the
// key of each ReportProblem and ClearProblem call, and of each string named
// "key" or "...Key" that is made from a literal.
std::map<std::string, std::string> ReportedKinds() {
  const std::regex patterns[] = {
      std::regex(R"(ReportProblem\(\s*"[^"]*",\s*(?:std::string\()?"([a-z][a-z0-9-]*)[":])"),
      std::regex(R"(ClearProblem\(\s*(?:std::string\()?"([a-z][a-z0-9-]*)[":])"),
      std::regex(R"(std::string\s+\w*[kK]ey\s*=\s*(?:std::string\()?"([a-z][a-z0-9-]*)[":])"),
  };
  std::map<std::string, std::string> kinds;  // kind, where
  const std::filesystem::path root = KARROWIN_SOURCE_DIR;
  for (const char* folder : {"platform", "config", "datafolder", "xml", "records", "stores",
                             "intake", "scheduling", "dispatch", "net", "service"}) {
    for (const auto& entry : std::filesystem::directory_iterator(root / folder)) {
      const std::string name = entry.path().filename().string();
      if (name.ends_with("_test.cpp") || name.ends_with("_fixture.h") ||
          !(name.ends_with(".cpp") || name.ends_with(".h")))
        continue;
      std::ifstream in(entry.path());
      std::stringstream text;
      text << in.rdbuf();
      const std::string source = text.str();
      for (const std::regex& pattern : patterns)
        for (std::sregex_iterator m(source.begin(), source.end(), pattern), end; m != end; ++m)
          kinds.emplace((*m)[1], std::string(folder) + "/" + name);
    }
  }
  return kinds;
}

// A kind of problem added to the service must be classed: a row in the table
// of problem_classes.cpp, needing a person or a note, and what clears it.
TEST(ProblemClasses, EveryKindTheSourcesReportIsClassed) {
  const std::map<std::string, std::string> kinds = ReportedKinds();
  EXPECT_GT(kinds.size(), 30u);  // the scan finds them at all
  for (const auto& [kind, where] : kinds)
    EXPECT_NE(ClassOf(kind), nullptr)
        << "the problem kind \"" << kind << "\" (reported in " << where
        << ") is not classed: add it to the table in service/problem_classes.cpp";
}

}  // namespace
}  // namespace service
