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
    SCOPED_TRACE(std::string(table[i].name));
    if (i > 0) {
      EXPECT_LT(table[i - 1].name, table[i].name);
    }
    EXPECT_EQ(table[i].name.find(':'), std::string_view::npos);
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
    EXPECT_EQ(found->name, c.kind);
    EXPECT_EQ(found->needsPerson, c.needsPerson);
  }
}

// What the sources say of problem kinds, by pattern: each match's kind and
// where it was found.
std::map<std::string, std::string> Scan(const std::vector<std::regex>& patterns) {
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

// The kinds the sources declare: each constant of platform::ProblemKind.
std::map<std::string, std::string> DeclaredKinds() {
  return Scan({std::regex(R"re(ProblemKind\s+k\w+\{\s*"([a-z][a-z0-9-]*)")re")});
}

// Keys spelled out where they are reported: the literal that begins the key
// of a ReportProblem, ClearProblem or CountFailure call, or of a string
// named "key" or "...Key" made from a literal.
std::map<std::string, std::string> SpelledKinds() {
  return Scan({
      std::regex(R"(ReportProblem\(\s*[^,()]*,\s*(?:std::string\()?"([a-z][a-z0-9-]*)[":])"),
      std::regex(R"((?:ClearProblem|CountFailure)\(\s*(?:std::string\()?"([a-z][a-z0-9-]*)[":])"),
      std::regex(R"(std::string\s+\w*[kK]ey\s*=\s*(?:std::string\()?"([a-z][a-z0-9-]*)[":])"),
  });
}

// A kind of problem added to the service must be classed: a constant of
// platform::ProblemKind, needing a person or a note, and what clears it,
// in its header's kAll, which the table is made from.
TEST(ProblemClasses, EveryKindTheSourcesReportIsClassed) {
  const std::map<std::string, std::string> kinds = DeclaredKinds();
  EXPECT_GT(kinds.size(), 30u);  // the scan finds them at all
  EXPECT_EQ(kinds.size(), ProblemClasses().size());
  for (const auto& [kind, where] : kinds)
    EXPECT_NE(ClassOf(kind), nullptr) << "the problem kind \"" << kind << "\" (declared in "
                                      << where << ") is not in its header's kAll";
}

// Every key is built from its kind's constant (kind.Key(...)), so that no
// kind escapes the table.
TEST(ProblemClasses, NoKeyIsSpelledWhereItIsReported) {
  for (const auto& [kind, where] : SpelledKinds())
    ADD_FAILURE() << "the problem key \"" << kind << "...\" is spelled in " << where
                  << ": build it from its constant (datafolder/problem_kinds.h)";
}

}  // namespace
}  // namespace service
