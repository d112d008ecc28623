// The delivery ledger's file: what a restart reads back of it.
#include "stores/delivery_ledger.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "tests/builders.h"
#include "tests/test_support.h"

namespace {

using SAMPLESPACE::SEvent;
using testing_support::EventBuilder;

// The ledger names events by this digest across versions: a new digest
// for the same event would deliver it again after an upgrade.
TEST(EventDigest, StaysTheSameForAFixedEvent) {
  SEvent e = EventBuilder::EveryField();
  EXPECT_EQ(stores::EventDigest(e),
            "692010099d40d3547ee2369e05e5190cad2a1b87b772657e82838fbf3dcbb866");
  e.Result = "not part of the event";
  EXPECT_EQ(stores::EventDigest(e),
            "692010099d40d3547ee2369e05e5190cad2a1b87b772657e82838fbf3dcbb866");
}

TEST(DeliveryLedger, FinishedEventsAreTakenOncePerRecord) {
  testing_support::TempDir dir;
  testing_support::DiskFiles files(dir.path());
  const std::string path = dir / "Delivered_Events.txt";
  testing_support::WriteAll(path,
                            "done\tA\nserved\tB\t12\ndone\tA\nserved\tB\t15\nserved\tC\t1\ndone\tC"
                            "\nserved\tD\tx\nbogus\n");
  stores::DeliveryLedger ledger;
  ledger.Open(files, path);
  EXPECT_TRUE(ledger.TakeFinished("A"));
  EXPECT_TRUE(ledger.TakeFinished("A"));
  EXPECT_FALSE(ledger.TakeFinished("A"));
  EXPECT_FALSE(ledger.TakeFinished("B"));
  EXPECT_EQ(ledger.Memory("B").finished, (std::set<int>{12, 15}));
  EXPECT_TRUE(ledger.Memory("B").recorded);
  EXPECT_TRUE(ledger.Memory("C").finished.empty());
  EXPECT_TRUE(ledger.Memory("D").finished.empty());
  ASSERT_TRUE(ledger.Prune({"B"}));
  EXPECT_EQ(testing_support::ReadAll(path), "served\tB\t12\nserved\tB\t15\nrecorded\tB\n");
  ASSERT_TRUE(ledger.Prune({}));
  EXPECT_FALSE(testing_support::IsFile(path));
}

// What a run notes is what the next one reads, through a rewrite as well:
// routes, the record, first refusals, those set aside, and the receipts
// with texts that hold tabs and line breaks.
TEST(DeliveryLedger, EveryKindOfEntryOutlivesTheRun) {
  testing_support::TempDir dir;
  testing_support::DiskFiles files(dir.path());
  const std::string path = dir / "Delivered_Events.txt";
  stores::WaitingReceipt receipt =
      stores::Receipt("lab@acme.example", "\n   Lab Reference ID: L\t9\\n\r\n");
  {
    stores::DeliveryLedger ledger;
    ledger.Open(files, path);
    ledger.Begin("A");
    ASSERT_TRUE(ledger.RecordServed(12, stores::Route::Email));
    ASSERT_TRUE(ledger.RecordServed(12, stores::Route::Sms));
    ASSERT_TRUE(ledger.RecordHistoryWritten());
    ASSERT_TRUE(ledger.RecordFailing(15, 46000.25));
    ASSERT_TRUE(ledger.RecordSetAside(7));
    ledger.Begin("B");
    ASSERT_TRUE(ledger.RecordServed(3, stores::Route::Internal));
    ASSERT_TRUE(ledger.RecordFinished());
    ledger.Begin("");
    ASSERT_TRUE(ledger.RecordReceipt(receipt));
    receipt.failingSince = 46000.5;
    ASSERT_TRUE(ledger.RecordReceipt(receipt));
    ASSERT_TRUE(ledger.RecordReceipt(stores::Receipt("gone@acme.example", "x")));
    ASSERT_TRUE(ledger.RecordReceiptGone(stores::Receipt("gone@acme.example", "x").digest));
  }
  for (bool pruned : {false, true}) {
    SCOPED_TRACE(pruned ? "after a rewrite" : "as noted");
    stores::DeliveryLedger ledger;
    ledger.Open(files, path);
    const stores::DeliveryMemory a = ledger.Memory("A");
    EXPECT_EQ(a.done, (std::set<std::pair<int, stores::Route>>{{12, stores::Route::Email},
                                                               {12, stores::Route::Sms}}));
    EXPECT_TRUE(a.recorded);
    EXPECT_EQ(a.failingSince, (std::map<int, double>{{15, 46000.25}}));
    EXPECT_EQ(a.setAside, std::set<int>{7});
    EXPECT_TRUE(a.Done(7, stores::Route::Forward));
    EXPECT_FALSE(a.Done(15, stores::Route::Email));
    EXPECT_TRUE(ledger.Memory("B").done.empty());
    EXPECT_EQ(ledger.TakeFinished("B"), !pruned);
    ASSERT_EQ(ledger.Receipts().size(), 1u);
    EXPECT_EQ(ledger.Receipts()[0].to, receipt.to);
    EXPECT_EQ(ledger.Receipts()[0].body, receipt.body);
    EXPECT_EQ(ledger.Receipts()[0].failingSince, 46000.5);
    EXPECT_EQ(ledger.Receipts()[0].digest, receipt.digest);
    if (!pruned) {
      ASSERT_TRUE(ledger.Prune({"A"}));
    }
  }
}

// An earlier version noted a served recipient without a route: every route
// of theirs was taken, and the event's record written.
TEST(DeliveryLedger, ARecipientServedWithoutARouteHadEveryRoute) {
  testing_support::TempDir dir;
  testing_support::DiskFiles files(dir.path());
  const std::string path = dir / "Delivered_Events.txt";
  testing_support::WriteAll(path, "served\tA\t12\nserved\tA\t15\temail\n");
  stores::DeliveryLedger ledger;
  ledger.Open(files, path);
  const stores::DeliveryMemory a = ledger.Memory("A");
  for (stores::Route route :
       {stores::Route::Email, stores::Route::Sms, stores::Route::Internal, stores::Route::Forward})
    EXPECT_TRUE(a.Done(12, route));
  EXPECT_TRUE(a.Done(15, stores::Route::Email));
  EXPECT_FALSE(a.Done(15, stores::Route::Sms));
  EXPECT_TRUE(a.recorded);
}

}  // namespace
