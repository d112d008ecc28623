// Lab receipts: one per report kept, sent once, whatever the mail server
// or the store does meanwhile.
#include <gtest/gtest.h>

#include <filesystem>

#include "datafolder/store_layout.h"
#include "platform/datetime.h"
#include "stores/delivery_ledger.h"
#include "tests/service_under_test.h"

namespace {

using testing_support::Count;
using testing_support::ReadAll;

const char* const kAttached =
    "From: Acme Labs <lab@acme.example>\r\nSubject: Lab analysis attached\r\n\r\n"
    "Project ID: P12 \r\n\r\nSample Number: S4 \r\n\r\nLab Reference ID: LR-9 \r\n\r\n"
    "Parameters: pH\r\n";

// A started service, and a lab's analysis report in its mailbox.
class LabReceiptTest : public ::testing::Test, protected testing_support::ServiceUnderTest {
 protected:
  LabReceiptTest() : ServiceUnderTest(platform::EncodeDateTime(2026, 5, 10, 14, 0, 0)) {
    WriteSettings("[Other]\nDatastoreDir=" + store + "\nTimer=5\n[LabMail]\nServer=pop.test\n");
    Service().ServiceStart();  // with the first tick, before the report comes
    fakes.pop->mailbox = {kAttached};
  }

  // A service started anew on the same store, its mail server as it was.
  TKarrowinDataManager& Restart() {
    ServiceUnderTest::Restart().ServiceStart();
    return Service();
  }

  std::string LabHistory() const { return ReadAll(labHistory); }
  const std::string labHistory = datafolder::StoreFilePaths(store).LabHistoryFile;

  std::vector<std::string> Receipts() {
    std::vector<std::string> to;
    for (const net::OutgoingMail& m : fakes.smtp->sent)
      if (m.subject == "Lab Analysis Received by Client") to.push_back(m.to);
    return to;
  }
  std::string Ledger() { return ReadAll(datafolder::DeliveryLedgerFile(store)); }
};

// A report kept on its server because its history cannot be written is
// answered once it is kept, not at every try.
TEST_F(LabReceiptTest, AReceiptGoesOutOnceTheReportIsKept) {
  std::filesystem::remove(labHistory);
  std::filesystem::create_directory(labHistory);  // cannot be appended to
  for (int tick = 0; tick < 3; ++tick) Service().Timer1Timer();
  EXPECT_EQ(fakes.pop->mailbox.size(), 1u);
  EXPECT_TRUE(Receipts().empty());

  std::filesystem::remove(labHistory);
  Service().Timer1Timer();
  Service().Timer1Timer();
  EXPECT_TRUE(fakes.pop->mailbox.empty());
  EXPECT_EQ(Receipts(), std::vector<std::string>{"lab@acme.example"});
  EXPECT_EQ(Count(LabHistory(), "<LabHistory>"), 1);
}

// The route down: the report is kept and deleted, its receipt waits in the
// ledger, across a restart, and goes out once, when the route answers.
TEST_F(LabReceiptTest, AReceiptWaitsForTheRouteAcrossARestart) {
  fakes.smtp->failOpen = true;
  Service().Timer1Timer();
  const std::string received = platform::FloatText(clock.Now());
  clock.Set(clock.Now() + 0.1);
  Service().Timer1Timer();
  EXPECT_TRUE(fakes.pop->mailbox.empty());
  EXPECT_TRUE(Receipts().empty());
  EXPECT_EQ(fakes.smtp->opens, 2) << "one try a tick";
  EXPECT_EQ(Count(Ledger(), "receipt\t"), 1);
  EXPECT_EQ(Count(Log(), "<smtp> E-mail cannot be sent"), 1) << Log();

  TKarrowinDataManager& next = Restart();
  clock.Set(clock.Now() + 3);  // waiting costs nothing of its day
  next.Timer1Timer();
  next.Timer1Timer();
  ASSERT_EQ(Receipts(), std::vector<std::string>{"lab@acme.example"});
  EXPECT_EQ(fakes.smtp->sent[0].body,
            "\n   Lab Reference ID: LR-9\n   Project ID: P12"
            "\n   Date Received: " +
                received + "\n   Sample Number: S4");
  EXPECT_EQ(Count(Ledger(), "receipt-gone\t"), 1);
  TKarrowinDataManager& again = Restart();
  again.Timer1Timer();
  EXPECT_TRUE(Receipts().empty()) << "sent once, also after another restart";
}

// The lab's address refused: for good, the receipt is dropped with one log
// entry; for now, it is tried each tick for a day, then dropped.
TEST_F(LabReceiptTest, RefusalsOfTheLabsAddress) {
  struct Case {
    const char* name;
    int reply;
    double mendedAfter;  // days; 0: never
    size_t sent;
    int entries;  // in the log
    const char* logged;
  } cases[] = {
      {"refused for good", 550, 0, 0, 1, "refused (fake SMTP: RCPT refused with 550); dropped"},
      {"refused for now, mended", 451, 0.5, 1, 1,
       "refused for now (fake SMTP: RCPT refused with 451)"},
      {"refused for a day", 451, 0, 0, 2, "refused (fake SMTP: RCPT refused with 451); dropped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakes.pop->mailbox.clear();  // the report comes once the new start's tick is over
    TKarrowinDataManager& s = Restart();
    fakes.pop->mailbox = {kAttached};
    const std::string logBefore = Log();
    fakes.smtp->refusals = {{"RCPT", c.reply, "lab@"}};
    const double start = clock.Now();
    for (double t : {0.0, 0.25, 0.5, 0.75, 1.05, 1.5}) {
      clock.Set(start + t);
      if (c.mendedAfter > 0 && t >= c.mendedAfter) fakes.smtp->refusals.clear();
      s.Timer1Timer();
    }
    EXPECT_EQ(Receipts().size(), c.sent);
    const std::string log = Log().substr(logBefore.size());
    EXPECT_EQ(Count(log, "Lab receipt to lab@acme.example"), c.entries) << log;
    EXPECT_EQ(Count(log, c.logged), 1) << log;
    stores::DeliveryLedger ledger;
    ledger.Open(files, datafolder::DeliveryLedgerFile(store));
    EXPECT_TRUE(ledger.Receipts().empty()) << "nothing waits";
  }
}

}  // namespace
