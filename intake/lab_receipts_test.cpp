#include "intake/lab_receipts.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "net/clients.h"
#include "scheduling/delivery_ledger.h"
#include "tests/test_support.h"

namespace {

using net::FailureKind;
using testing_support::ReadAll;

// The receipts' context on a temporary folder, with a mail route that
// fails as told and a ledger of its own.
struct ReceiptRig {
  ReceiptRig() : files(testing_support::Files(dir.path())), log(files, clock) {
    log.SetFile(dir / "log.xml");
    ledger.Open(files, dir / "Delivered_Events.txt");
  }

  intake::ReceiptContext Context() {
    return {clock,
            log,
            ledger,
            [this](const std::string& to, const std::string&, const std::string&) {
              tried.push_back(to);
              if (!refusal) return;
              if (*refusal == FailureKind::Route) routeFailure = "no route";
              throw net::NetError("refused", *refusal);
            },
            [this](bool written) { ledgerWritten.push_back(written); },
            routeFailure};
  }

  std::string Log() {
    return testing_support::IsFile(dir / "log.xml") ? ReadAll(dir / "log.xml") : "";
  }

  testing_support::TempDir dir;
  testing_support::FakeClock clock{46000.5};
  platform::FileSystem& files;
  datafolder::ServiceLog log;
  scheduling::DeliveryLedger ledger;
  std::optional<FailureKind> refusal;  // empty: the mail goes out
  std::string routeFailure;
  std::vector<std::string> tried;
  std::vector<bool> ledgerWritten;
};

// A new receipt is sent, or waits in the ledger for the route or a day of
// temporary refusals, or is dropped with one entry.
TEST(LabReceipts, ANewReceiptIsSentKeptWaitingOrDroppedByHowItFails) {
  const struct {
    const char* name;
    std::optional<FailureKind> refusal;
    bool waits;
    double failingSince;
    const char* logged;  // empty: nothing
    int failures;
  } cases[] = {
      {"sent", std::nullopt, false, 0, "", 0},
      {"route down", FailureKind::Route, true, 0, "", 1},
      {"refused for now", FailureKind::Temporary, true, 46000.5, "refused for now (refused)", 1},
      {"refused for good", FailureKind::Permanent, false, 0, "refused (refused); dropped", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReceiptRig fresh;
    fresh.refusal = c.refusal;
    const intake::Outcome outcome =
        intake::SendReceipt(fresh.Context(), {"lab@example.com", "body"});
    EXPECT_EQ(fresh.tried, std::vector<std::string>{"lab@example.com"});
    EXPECT_EQ(outcome.failures, c.failures);
    std::vector<double> waiting;  // the failingSince of each receipt in the ledger
    for (const scheduling::WaitingReceipt& r : fresh.ledger.Receipts())
      waiting.push_back(r.failingSince);
    EXPECT_EQ(waiting, c.waits ? std::vector<double>{c.failingSince} : std::vector<double>{});
    // With nothing to say, not even the start of an entry about the receipt.
    const std::string log = fresh.Log();
    EXPECT_EQ(log.find("Lab receipt to lab@example.com " + std::string(c.logged)) !=
                  std::string::npos,
              *c.logged != '\0')
        << log;
    EXPECT_EQ(fresh.ledgerWritten, std::vector<bool>(c.waits ? 1 : 0, true));
  }
}

TEST(LabReceipts, WaitingReceiptsGoOutUntilTheRouteFailsInTheTick) {
  ReceiptRig rig;
  for (const char* to : {"a@example.com", "b@example.com", "c@example.com"})
    ASSERT_TRUE(rig.ledger.RecordReceipt(scheduling::Receipt(to, "body")));
  rig.refusal = FailureKind::Route;
  const intake::Outcome outcome = intake::SendWaitingReceipts(rig.Context());
  // The first finds the route down; the others are not tried in this tick.
  EXPECT_EQ(rig.tried, std::vector<std::string>{"a@example.com"});
  EXPECT_EQ(outcome.failures, 1);
  EXPECT_EQ(rig.ledger.Receipts().size(), 3u);

  rig.refusal.reset();
  rig.routeFailure.clear();
  EXPECT_EQ(intake::SendWaitingReceipts(rig.Context()).failures, 0);
  EXPECT_EQ(rig.tried.size(), 4u);
  EXPECT_TRUE(rig.ledger.Receipts().empty());
}

}  // namespace
