/*
 * Checks the journal decision in three steps: matching a stream name against a device and inode,
 * forming the line, and asking about the real stderr. The first two work on plain values. The last
 * one redirects the process's stderr to a file and changes its environment, then puts both back
 * before it checks anything.
 */
#include "platform/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "tests/test_support.h"

namespace {

TEST(Journal, JournalStreamNamesOneDeviceAndInode) {
  struct Case {
    const char* value;
    bool names;  // device 2049, inode 131
  } cases[] = {
      {"2049:131", true},
      {"2049:132", false},  // another file on the same device
      {"2050:131", false},
      {"2049:1310", false},
      {"2049", false},
      {":131", false},
      {"2049:", false},
      {"", false},
      {"2049:131:7", false},
      {"2049 :131", false},
      {"-2049:131", false},
      {"0x801:131", false},
      {"99999999999999999999999:131", false},  // beyond any device number
  };
  // Each value is held against the same pair, so a row that differs in one part shows that this
  // part counts.
  for (const Case& c : cases)
    EXPECT_EQ(platform::NamesStream(c.value, 2049, 131), c.names) << c.value;
}

TEST(Journal, LinesCarryThePriorityPrefixOnlyForTheJournal) {
  using platform::Priority;
  struct Case {
    Priority priority;
    bool journal;
    std::string text, line;
  } cases[] = {
      {Priority::kError, true, "Cannot write /s/History.xml", "<3>Cannot write /s/History.xml\n"},
      {Priority::kWarning, true, "pop: Mail server failed", "<4>pop: Mail server failed\n"},
      {Priority::kError, false, "Cannot write /s/History.xml",
       "error: Cannot write /s/History.xml\n"},
      {Priority::kWarning, false, "pop: Mail server failed", "warning: pop: Mail server failed\n"},
      // An outside text cannot start a line of its own, with a priority of
      // its choosing.
      {Priority::kWarning, true, "label\n<0>forged", "<4>label?<0>forged\n"},
      {Priority::kError, false, "a\x1b[2Jb", "error: a?[2Jb\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::PriorityLine(c.priority, c.journal, c.text), c.line) << c.text;
}

// systemd sets JOURNAL_STREAM for the service's own stderr; a child whose
// stderr goes elsewhere inherits the variable, and must not take it for its
// own.
TEST(Journal, StderrIsTheJournalOnlyWhenItIsTheStreamNamed) {
  // A plain file stands in for the journal's stream, since only its device and inode are compared.
  testing_support::TempDir dir;
  const int file = ::open((dir / "stream").c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(file, 0);
  // A second descriptor keeps the old stderr open, because dup2 closes what the number referred to
  // before.
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(file, STDERR_FILENO);
  struct stat st {};
  ::fstat(file, &st);
  const char* before = std::getenv("JOURNAL_STREAM");
  // Copied, since the setenv and unsetenv calls below may invalidate the pointer getenv gave.
  const std::string kept = before ? before : "";
  const std::string own = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  const std::string other = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino + 1);

  ::unsetenv("JOURNAL_STREAM");
  // StderrIsJournal looks at the environment afresh each time, so three calls in one process can
  // give three answers.
  const bool unset = platform::StderrIsJournal();
  ::setenv("JOURNAL_STREAM", own.c_str(), 1);
  const bool named = platform::StderrIsJournal();
  ::setenv("JOURNAL_STREAM", other.c_str(), 1);
  const bool another = platform::StderrIsJournal();

  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  ::close(file);
  if (before)
    ::setenv("JOURNAL_STREAM", kept.c_str(), 1);
  else
    ::unsetenv("JOURNAL_STREAM");
  EXPECT_FALSE(unset);
  EXPECT_TRUE(named);
  EXPECT_FALSE(another);
}

}  // namespace
