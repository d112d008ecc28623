// Deliveries are made once across a kill: the delivery ledger says at the
// restart what the queue mirror does not show yet.
#include "scheduling/delivery_ledger.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>

#include "scheduling/delivery_retry.h"
#include "scheduling/scheduling_fixture.h"

namespace {

using scheduling_testing::SchedulingTest;
using SAMPLESPACE::SEvent;
using testing_support::Killed;

const double kNow = platform::EncodeDate(2026, 5, 10) + 0.5;

class DeliveryLedgerTest : public SchedulingTest {
 protected:
  DeliveryLedgerTest() {
    clock.Set(kNow);
    Prepare();
  }

  void Prepare() {
    ::SPersonnel jane, john;
    jane.PersonnelID = 12;
    jane.Email = "jane@acme.example";
    john.PersonnelID = 15;
    john.Email = "john@acme.example";
    Service().Personnel = {jane, john};
  }

  // The service started anew on the same store after a kill.
  TKarrowinDataManager& Restart() {
    ServiceUnderTest::Restart();
    SetUpStore();
    Prepare();
    Service().RestoreQueueFromMirror();
    Service().LoadQueue();
    return Service();
  }

  std::string Ledger() { return testing_support::ReadAll(scheduling::DeliveryLedgerFile(store)); }

  static SEvent Due(int eventID) {
    SEvent e = Queued(eventID, kNow - 1);
    e.ExtendedMsg = "E" + std::to_string(eventID);
    return e;
  }
};

// The ledger names events by this digest across versions: a new digest
// for the same event would deliver it again after an upgrade.
TEST(EventDigest, StaysTheSameForAFixedEvent) {
  SEvent e;
  e.ProjectID = "P&1 <x>";
  e.ScheduleID = -4;
  e.TaskName = "Tom's \"deep\" well";
  e.EventID = 12;
  e.Event = "Sample Required";
  e.EventDate = 46152.123456789012;
  e.NotifyDate = 46152;
  e.Method = "Email and SMS";
  e.Personnel = "1; 2";
  e.Message = "Due\rnow\ttab";
  e.ExtendedMsg = "x > y";
  e.Result = "Email sent";
  e.SendToField = true;
  e.FieldSendMethod = 2;
  EXPECT_EQ(scheduling::EventDigest(e),
            "692010099d40d3547ee2369e05e5190cad2a1b87b772657e82838fbf3dcbb866");
  e.Result = "not part of the event";
  EXPECT_EQ(scheduling::EventDigest(e),
            "692010099d40d3547ee2369e05e5190cad2a1b87b772657e82838fbf3dcbb866");
}

std::vector<std::string> Mails(const testing_support::FakeSmtp& smtp) {
  std::vector<std::string> mails;
  for (const net::OutgoingMail& m : smtp.sent)
    mails.push_back(m.to + " " + m.body.substr(m.body.rfind(' ') + 1));
  return mails;
}

TEST_F(DeliveryLedgerTest, AKillInAPassRepeatsNoDelivery) {
  Service().Schedule.Events = {Due(1), Due(2), Due(3)};
  Service().SaveQueueMirror();
  fakes.smtp->killAtSend = 4;  // event 2's second recipient
  EXPECT_THROW(Service().ProcessQueue(), Killed);
  EXPECT_EQ(Mails(*fakes.smtp), (std::vector<std::string>{
                                    "jane@acme.example E1", "john@acme.example E1",
                                    "jane@acme.example E2"}));
  const std::string ledger = Ledger();
  EXPECT_NE(ledger.find("done\t" + scheduling::EventDigest(Due(1)) + "\n"), std::string::npos);
  EXPECT_NE(ledger.find("served\t" + scheduling::EventDigest(Due(2)) + "\t12\temail\n"),
            std::string::npos);

  TKarrowinDataManager& next = Restart();
  ASSERT_EQ(next.Schedule.Events.size(), 3u);  // the mirror still holds all three
  next.ProcessQueue();
  EXPECT_EQ(Mails(*fakes.smtp), (std::vector<std::string>{"john@acme.example E2",
                                                          "jane@acme.example E3",
                                                          "john@acme.example E3"}));
  EXPECT_TRUE(next.Schedule.Events.empty());
  // The mirror shows the pass: nothing left to remember.
  EXPECT_FALSE(testing_support::IsFile(scheduling::DeliveryLedgerFile(store)));
}

// An event read back from the queue file has the digest it had in memory,
// although the file gives its texts back without line feeds or outer blanks.
TEST_F(DeliveryLedgerTest, AnEventKeepsItsDigestThroughTheQueueFile) {
  SEvent e = Queued(7, 46000.123456789012);
  e.Message = "  Sample: 7\r\n\r\n   Station: <MW-3> & 'x' \"y\"\n";
  e.ExtendedMsg = "line\nline\r\n";
  e.SendToField = true;
  e.FieldSendMethod = 2;
  Service().Schedule.Events = {e, Queued(8, kNow)};
  Service().SaveQueue(Service().Paths.QueueFile);
  Service().Schedule.Events.clear();
  Service().LoadQueue();
  ASSERT_EQ(Service().Schedule.Events.size(), 2u);
  EXPECT_NE(Service().Schedule.Events[0].Message, e.Message);
  EXPECT_EQ(scheduling::EventDigest(Service().Schedule.Events[0]), scheduling::EventDigest(e));
  EXPECT_NE(scheduling::EventDigest(Service().Schedule.Events[1]), scheduling::EventDigest(e));
  SEvent later = e;
  later.NotifyDate += 1.0 / 86400;
  EXPECT_NE(scheduling::EventDigest(later), scheduling::EventDigest(e));
}

// Until the mirror shows a pass the ledger keeps what the pass did; events
// that failed keep the recipients they reached.
TEST_F(DeliveryLedgerTest, TheLedgerKeepsWhatTheMirrorDoesNotShow) {
  Service().Schedule.Events = {Due(1), Due(2)};
  fakes.smtp->failSendAt = 4;  // event 2 reaches Jane only
  const std::string mirror = Service().QueueMirrorFile();
  std::filesystem::create_directory(mirror);  // the mirror cannot be written
  Service().ProcessQueue();
  EXPECT_EQ(Service().Schedule.Events.size(), 1u);
  const std::string ledger = Ledger();
  EXPECT_NE(ledger.find("done\t" + scheduling::EventDigest(Due(1)) + "\n"), std::string::npos)
      << ledger;
  const std::string second = scheduling::EventDigest(Due(2));
  EXPECT_NE(ledger.find("served\t" + second + "\t12\temail\n"), std::string::npos) << ledger;

  ::rmdir(mirror.c_str());
  fakes.smtp->failSendAt = 0;
  clock.Set(kNow + 0.01);
  Service().ProcessQueue();
  EXPECT_TRUE(Service().Schedule.Events.empty());
  EXPECT_EQ(fakes.smtp->sent.size(), 4u);  // Jane got event 2 once
  EXPECT_FALSE(testing_support::IsFile(scheduling::DeliveryLedgerFile(store)));
}

// A recipient refused for now is set aside a day after the first refusal,
// restarts or not; the others are not served again meanwhile.
TEST_F(DeliveryLedgerTest, ADayOfRefusalsCountsAcrossRestarts) {
  Service().Schedule.Events = {Due(1)};
  Service().SaveQueueMirror();
  fakes.smtp->refusals = {{"RCPT", 451, "john@"}};
  Service().ProcessQueue();
  EXPECT_EQ(Mails(*fakes.smtp), std::vector<std::string>{"jane@acme.example E1"});

  for (double later : {0.5, 25.0 / 24}) {
    TKarrowinDataManager& next = Restart();
    ASSERT_EQ(next.Schedule.Events.size(), 1u);
    fakes.smtp->refusals = {{"RCPT", 451, "john@"}};
    clock.Set(kNow + later);
    next.ProcessQueue();
    EXPECT_TRUE(fakes.smtp->sent.empty()) << "Jane is not served again";
    EXPECT_EQ(next.Schedule.Events.size(), later < 1 ? 1u : 0u);
  }
  EXPECT_NE(testing_support::ReadAll(scheduling::DeadLetterFile(store))
                .find("<Personnel>John, Roe*15</Personnel>"),
            std::string::npos);
}

TEST(DeliveryLedger, FinishedEventsAreTakenOncePerRecord) {
  testing_support::TempDir dir;
  const std::string path = dir / "Delivered_Events.txt";
  testing_support::WriteAll(path, "done\tA\nserved\tB\t12\ndone\tA\nserved\tB\t15\nserved\tC\t1\ndone\tC\nserved\tD\tx\nbogus\n");
  scheduling::DeliveryLedger ledger;
  ledger.Open(testing_support::Files(dir.path()), path);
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
  const std::string path = dir / "Delivered_Events.txt";
  scheduling::WaitingReceipt receipt =
      scheduling::Receipt("lab@acme.example", "\n   Lab Reference ID: L\t9\\n\r\n");
  {
    scheduling::DeliveryLedger ledger;
    ledger.Open(testing_support::Files(dir.path()), path);
    ledger.Begin("A");
    ASSERT_TRUE(ledger.RecordServed(12, dispatch::Route::Email));
    ASSERT_TRUE(ledger.RecordServed(12, dispatch::Route::Sms));
    ASSERT_TRUE(ledger.RecordHistoryWritten());
    ASSERT_TRUE(ledger.RecordFailing(15, 46000.25));
    ASSERT_TRUE(ledger.RecordSetAside(7));
    ledger.Begin("B");
    ASSERT_TRUE(ledger.RecordServed(3, dispatch::Route::Internal));
    ASSERT_TRUE(ledger.RecordFinished());
    ledger.Begin("");
    ASSERT_TRUE(ledger.RecordReceipt(receipt));
    receipt.failingSince = 46000.5;
    ASSERT_TRUE(ledger.RecordReceipt(receipt));
    ASSERT_TRUE(ledger.RecordReceipt(scheduling::Receipt("gone@acme.example", "x")));
    ASSERT_TRUE(ledger.RecordReceiptGone(scheduling::Receipt("gone@acme.example", "x").digest));
  }
  for (bool pruned : {false, true}) {
    SCOPED_TRACE(pruned ? "after a rewrite" : "as noted");
    scheduling::DeliveryLedger ledger;
    ledger.Open(testing_support::Files(dir.path()), path);
    const dispatch::DeliveryMemory a = ledger.Memory("A");
    EXPECT_EQ(a.done, (std::set<std::pair<int, dispatch::Route>>{
                          {12, dispatch::Route::Email}, {12, dispatch::Route::Sms}}));
    EXPECT_TRUE(a.recorded);
    EXPECT_EQ(a.failingSince, (std::map<int, double>{{15, 46000.25}}));
    EXPECT_EQ(a.setAside, std::set<int>{7});
    EXPECT_TRUE(a.Done(7, dispatch::Route::Forward));
    EXPECT_FALSE(a.Done(15, dispatch::Route::Email));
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
  const std::string path = dir / "Delivered_Events.txt";
  testing_support::WriteAll(path, "served\tA\t12\nserved\tA\t15\temail\n");
  scheduling::DeliveryLedger ledger;
  ledger.Open(testing_support::Files(dir.path()), path);
  const dispatch::DeliveryMemory a = ledger.Memory("A");
  for (dispatch::Route route : {dispatch::Route::Email, dispatch::Route::Sms,
                                dispatch::Route::Internal, dispatch::Route::Forward})
    EXPECT_TRUE(a.Done(12, route));
  EXPECT_TRUE(a.Done(15, dispatch::Route::Email));
  EXPECT_FALSE(a.Done(15, dispatch::Route::Sms));
  EXPECT_TRUE(a.recorded);
}

}  // namespace
