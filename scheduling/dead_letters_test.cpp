/*
 * Checks how a dead-letter file is turned into the required dates that block a task. Letter builds
 * an event, QueueEventText makes it the text of one record, and Read puts the joined text into a
 * file in memory and hands the open file to ReadDeadLetters. The tests compare the counts, the
 * skipped byte ranges and the dates the index answers for.
 */
#include "scheduling/dead_letters.h"

#include <gtest/gtest.h>

#include "platform/memory_file_system.h"
#include "scheduling/event_names.h"
#include "stores/queue_file.h"
#include "tests/builders.h"

namespace {

using SAMPLESPACE::SEvent;
using testing_support::EventBuilder;

const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// The date is given only inside the message, so the index can answer for it only by reading it
// from there.
SEvent Letter(int scheduleID, const std::string& date) {
  return EventBuilder::Blank()
      .Project("P-1")
      .Schedule(scheduleID)
      .Task("Well " + std::to_string(scheduleID))
      .Id(scheduleID)
      .Named(scheduling::kSampleRequired)
      .Message("\r Date Required: " + date + "\r Priority: High")
      .For("John, Roe*15");
}

// The file in memory: the reader sees only an open file.
scheduling::DeadLetterRead Read(const std::string& text) {
  // The file system ends with this call, so the result has to stand without it.
  platform::MemoryFileSystem files;
  files.CreateFolders("/store/Service/Backups");
  files.WriteFileAtomic("/store/Service/Backups/DeadLetters.xml", text);
  std::unique_ptr<platform::ReadableFile> file;
  files.OpenForReading("/store/Service/Backups/DeadLetters.xml", &file);
  return scheduling::ReadDeadLetters(*file);
}

TEST(ReadDeadLetters, EveryRecordBlocksItsTaskAndDate) {
  const scheduling::DeadLetterRead read =
      Read(kDecl + stores::QueueEventText(Letter(1, "05/10/26")) +
           stores::QueueEventText(Letter(2, "05/11/26")));
  EXPECT_TRUE(read.status.ok());
  EXPECT_EQ(read.letters, 2u);
  EXPECT_TRUE(read.bad.empty());
  EXPECT_TRUE(read.blocked.HasRequiredDate("P-1", 1, "05/10/26"));
  EXPECT_TRUE(read.blocked.HasRequiredDate("P-1", 2, "05/11/26"));
  // A block holds for a task together with a date: 05/11/26 is blocked for task 2 only.
  EXPECT_FALSE(read.blocked.HasRequiredDate("P-1", 1, "05/11/26"));
}

// An operator's edit may break a record: it alone is skipped, wherever it
// lies, and the records after it still count.
TEST(ReadDeadLetters, SkipsARecordThatCannotBeRead) {
  struct Case {
    const char* name;
    std::string broken;  // the second of three records
  };
  std::string badNumber = stores::QueueEventText(Letter(2, "05/11/26"));
  // The 13 characters are the opening tag, 12 long, and the digit 2; the XML stays well-formed and
  // only the number is bad.
  badNumber.replace(badNumber.find("<ScheduleID>2"), 13, "<ScheduleID>x");
  std::string leftOpen = stores::QueueEventText(Letter(2, "05/11/26"));
  // With the end of the record cut off, the third record starts inside an open element, and the
  // reader has to find its start again.
  leftOpen.erase(leftOpen.find("\r\n</Event>"));
  std::string brokenXml = stores::QueueEventText(Letter(2, "05/11/26"));
  brokenXml.replace(brokenXml.find("</TaskName>"), 11, "</Task>");
  const Case cases[] = {{"a number that does not convert", badNumber},
                        {"an element left open", leftOpen},
                        {"broken XML", brokenXml}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string first = kDecl + stores::QueueEventText(Letter(1, "05/10/26"));
    const scheduling::DeadLetterRead read =
        Read(first + c.broken + stores::QueueEventText(Letter(3, "05/12/26")));
    EXPECT_TRUE(read.status.ok());
    EXPECT_EQ(read.letters, 2u);
    ASSERT_EQ(read.bad.size(), 1u);
    // The range is in bytes from the start of the file, declaration included, and covers the
    // second record exactly: from the end of the first to the start of the third.
    EXPECT_EQ(read.bad[0].begin, first.size());
    EXPECT_EQ(read.bad[0].end, first.size() + c.broken.size());
    EXPECT_TRUE(read.blocked.HasRequiredDate("P-1", 1, "05/10/26"));
    EXPECT_FALSE(read.blocked.HasRequiredDate("P-1", 2, "05/11/26"));
    EXPECT_TRUE(read.blocked.HasRequiredDate("P-1", 3, "05/12/26"));
  }
}

}  // namespace
