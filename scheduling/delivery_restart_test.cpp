// Deliveries are made once across a kill: the delivery ledger says at the
// restart what the queue mirror does not show yet.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "datafolder/store_layout.h"
#include "scheduling/delivery_retry.h"
#include "scheduling/queue_fixture.h"
#include "stores/delivery_ledger.h"
#include "tests/builders.h"

namespace {

using SAMPLESPACE::SEvent;
using scheduling_testing::QueueTest;
using testing_support::Killed;

const double kNow = platform::EncodeDate(2026, 5, 10) + 0.5;

class DeliveryLedgerTest : public QueueTest {
 protected:
  DeliveryLedgerTest() {
    clock.Set(kNow);
    personnel = {testing_support::PersonBuilder(12, "jane").Email("jane@acme.example"),
                 testing_support::PersonBuilder(15, "john").Email("john@acme.example")};
  }

  std::string Ledger() { return testing_support::ReadAll(datafolder::DeliveryLedgerFile(store)); }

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
  queue = {Due(1), Due(2), Due(3)};
  SaveQueueMirror();
  smtp.killAtSend = 4;  // event 2's second recipient
  EXPECT_THROW(ProcessQueue(), Killed);
  EXPECT_EQ(Mails(smtp), (std::vector<std::string>{"jane@acme.example E1", "john@acme.example E1",
                                                   "jane@acme.example E2"}));
  const std::string ledger = Ledger();
  EXPECT_NE(ledger.find("done\t" + stores::EventDigest(Due(1)) + "\n"), std::string::npos);
  EXPECT_NE(ledger.find("served\t" + stores::EventDigest(Due(2)) + "\t12\temail\n"),
            std::string::npos);

  Restart();
  ASSERT_EQ(queue.size(), 3u);  // the mirror still holds all three
  ProcessQueue();
  EXPECT_EQ(Mails(smtp), (std::vector<std::string>{"john@acme.example E2", "jane@acme.example E3",
                                                   "john@acme.example E3"}));
  EXPECT_TRUE(queue.empty());
  // The mirror shows the pass: nothing left to remember.
  EXPECT_FALSE(testing_support::IsFile(datafolder::DeliveryLedgerFile(store)));
}

// An event read back from the queue file has the digest it had in memory,
// although the file gives its texts back without line feeds or outer blanks.
TEST_F(DeliveryLedgerTest, AnEventKeepsItsDigestThroughTheQueueFile) {
  SEvent e = Queued(7, 46000.123456789012);
  e.Message = "  Sample: 7\r\n\r\n   Station: <MW-3> & 'x' \"y\"\n";
  e.ExtendedMsg = "line\nline\r\n";
  e.SendToField = true;
  e.FieldSendMethod = 2;
  queue = {e, Queued(8, kNow)};
  SaveQueue(paths.QueueFile);
  queue.clear();
  LoadQueue();
  ASSERT_EQ(queue.size(), 2u);
  EXPECT_NE(queue[0].Message, e.Message);
  EXPECT_EQ(stores::EventDigest(queue[0]), stores::EventDigest(e));
  EXPECT_NE(stores::EventDigest(queue[1]), stores::EventDigest(e));
  SEvent later = e;
  later.NotifyDate += 1.0 / 86400;
  EXPECT_NE(stores::EventDigest(later), stores::EventDigest(e));
}

// Until the mirror shows a pass the ledger keeps what the pass did; events
// that failed keep the recipients they reached.
TEST_F(DeliveryLedgerTest, TheLedgerKeepsWhatTheMirrorDoesNotShow) {
  queue = {Due(1), Due(2)};
  smtp.failSendAt = 4;  // event 2 reaches Jane only
  const std::string mirror = QueueMirrorFile();
  std::filesystem::create_directory(mirror);  // the mirror cannot be written
  ProcessQueue();
  EXPECT_EQ(queue.size(), 1u);
  const std::string ledger = Ledger();
  EXPECT_NE(ledger.find("done\t" + stores::EventDigest(Due(1)) + "\n"), std::string::npos)
      << ledger;
  const std::string second = stores::EventDigest(Due(2));
  EXPECT_NE(ledger.find("served\t" + second + "\t12\temail\n"), std::string::npos) << ledger;

  ::rmdir(mirror.c_str());
  smtp.failSendAt = 0;
  clock.Set(kNow + 0.01);
  ProcessQueue();
  EXPECT_TRUE(queue.empty());
  EXPECT_EQ(smtp.sent.size(), 4u);  // Jane got event 2 once
  EXPECT_FALSE(testing_support::IsFile(datafolder::DeliveryLedgerFile(store)));
}

// A recipient refused for now is set aside a day after the first refusal,
// restarts or not; the others are not served again meanwhile.
TEST_F(DeliveryLedgerTest, ADayOfRefusalsCountsAcrossRestarts) {
  queue = {Due(1)};
  SaveQueueMirror();
  smtp.refusals = {{"RCPT", 451, "john@"}};
  ProcessQueue();
  EXPECT_EQ(Mails(smtp), std::vector<std::string>{"jane@acme.example E1"});

  for (double later : {0.5, 25.0 / 24}) {
    Restart();
    ASSERT_EQ(queue.size(), 1u);
    smtp.refusals = {{"RCPT", 451, "john@"}};
    clock.Set(kNow + later);
    ProcessQueue();
    EXPECT_TRUE(smtp.sent.empty()) << "Jane is not served again";
    EXPECT_EQ(queue.size(), later < 1 ? 1u : 0u);
  }
  EXPECT_NE(testing_support::ReadAll(datafolder::DeadLetterFile(store))
                .find("<Personnel>John, Roe*15</Personnel>"),
            std::string::npos);
}

}  // namespace
