/*
 * Writes history records through Record and reads them back through the reader, comparing both the
 * file's bytes and the parsed events.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dispatch/context_fixture.h"
#include "dispatch/notification_history.h"
#include "stores/notification_history_file.h"

namespace {

using dispatch_testing::ContextTest;
using dispatch_testing::Event;
using SAMPLESPACE::SEvent;

// Collects the records in the order the reader hands them over.
std::vector<SEvent> ReadBack(const dispatch::Context& ctx) {
  std::vector<SEvent> records;
  stores::ReadNotificationHistory(ctx, [&](const SEvent& r) { records.push_back(r); });
  return records;
}

// A record is numbered by the count the history in memory holds once it is
// taken in, and the reader hands back what was written, in order.
TEST_F(ContextTest, RecordsAreNumberedByTheHistoryAndReadBackInOrder) {
  dispatch::Context ctx = Context();
  dispatch::Delivering d;
  // With four records known, the two written below become numbers 5 and 6, so the count has to
  // advance with each one.
  d.historyRecords = 4;  // four records known before
  SEvent first = Event("Email", "12");
  first.Result = "Email sent";
  dispatch::Record(ctx, d, first);
  SEvent second = Event("Internal", "15", "Sample Required");
  second.Result = "Internal message sent";
  dispatch::Record(ctx, d, second);
  // The second record has replaced the first here; a caller that needs both must take each before
  // writing the next.
  ASSERT_TRUE(d.record) << "handed back for the history in memory";
  EXPECT_EQ(d.record->Event, "Sample Required");

  const std::string file = testing_support::ReadAll(paths.NotificationHistoryFile);
  EXPECT_EQ(file, stores::HistoryRecordText(first, 5) + stores::HistoryRecordText(second, 6));
  const std::vector<SEvent> records = ReadBack(ctx);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].Result, "Email sent");
  EXPECT_EQ(records[1].Event, "Sample Required");
  EXPECT_FALSE(d.ownRecord) << "only the dispatch's own record is told to the ledger";
}

TEST_F(ContextTest, AMissingHistoryGivesNoRecordsAndNoLogEntry) {
  dispatch::Context ctx = Context();
  // A history that does not exist yet is a normal start, not a problem to report.
  EXPECT_TRUE(ReadBack(ctx).empty());
  EXPECT_EQ(Log(), "");
}

}  // namespace
