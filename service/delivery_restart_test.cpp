// Deliveries are made once across a kill: the delivery ledger says at the
// restart what the queue mirror does not show yet.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "scheduling/delivery_ledger.h"
#include "scheduling/delivery_retry.h"
#include "service/scheduling_fixture.h"

namespace {

using SAMPLESPACE::SEvent;
using scheduling_testing::SchedulingTest;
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
  EXPECT_EQ(Mails(*fakes.smtp),
            (std::vector<std::string>{"jane@acme.example E1", "john@acme.example E1",
                                      "jane@acme.example E2"}));
  const std::string ledger = Ledger();
  EXPECT_NE(ledger.find("done\t" + scheduling::EventDigest(Due(1)) + "\n"), std::string::npos);
  EXPECT_NE(ledger.find("served\t" + scheduling::EventDigest(Due(2)) + "\t12\temail\n"),
            std::string::npos);

  TKarrowinDataManager& next = Restart();
  ASSERT_EQ(next.Schedule.Events.size(), 3u);  // the mirror still holds all three
  next.ProcessQueue();
  EXPECT_EQ(Mails(*fakes.smtp),
            (std::vector<std::string>{"john@acme.example E2", "jane@acme.example E3",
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

}  // namespace
