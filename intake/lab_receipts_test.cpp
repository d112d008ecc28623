#include "intake/lab_receipts.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dispatch/context.h"
#include "net/clients.h"
#include "stores/delivery_ledger.h"
#include "tests/test_support.h"

namespace {

using net::FailureKind;
using testing_support::Count;
using testing_support::ReadAll;

// The receipts' context on a temporary folder, with a mail route that
// fails as told and a ledger of its own.
struct ReceiptRig {
  ReceiptRig() : files(dir.path()), log(files, clock) {
    log.SetFile(dir / "log.xml");
    ledger.Open(files, dir / "Delivered_Events.txt");
  }

  // The mail server: every message tried is noted, and refused as told.
  struct Smtp : testing_support::FakeSmtp {
    explicit Smtp(ReceiptRig& owner) : rig(owner) {}
    void Send(const net::OutgoingMail& mail) override {
      rig.tried.push_back(mail.to);
      if (rig.refusal) throw net::NetError("refused", *rig.refusal);
      FakeSmtp::Send(mail);
    }
    ReceiptRig& rig;
  };

  intake::ReceiptContext Context() {
    return {dispatch, ledger,     [this](bool written) { ledgerWritten.push_back(written); },
            budget,   perAddress, perDay};
  }

  std::string Log() {
    return testing_support::IsFile(dir / "log.xml") ? ReadAll(dir / "log.xml") : "";
  }

  testing_support::TempDir dir;
  testing_support::FakeClock clock{46000.5};
  testing_support::DiskFiles files;
  datafolder::ServiceLog log;
  config::SPrefs prefs;
  datafolder::StorePaths paths;
  TPersonnel personnel;
  Smtp smtp{*this};
  testing_support::FakeHttp http;
  testing_support::FakeFtp ftp;
  dispatch::TickState tick;  // its mailRouteFailure: the route failed in this tick
  const dispatch::Context dispatch{
      {prefs, paths, clock, files, log}, personnel, smtp, http, ftp, tick};
  stores::DeliveryLedger ledger;
  std::optional<FailureKind> refusal;  // empty: the mail goes out
  std::vector<std::string> tried;
  std::vector<bool> ledgerWritten;
  intake::ReceiptBudget budget;
  int perAddress = 1000, perDay = 1000;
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
    for (const stores::WaitingReceipt& r : fresh.ledger.Receipts())
      waiting.push_back(r.failingSince);
    EXPECT_EQ(waiting, c.waits ? std::vector<double>{c.failingSince} : std::vector<double>{});
    // With nothing to say, not even the start of an entry about the receipt.
    const std::string log = fresh.Log();
    EXPECT_EQ(
        log.find("Lab receipt to lab@example.com " + std::string(c.logged)) != std::string::npos,
        *c.logged != '\0')
        << log;
    EXPECT_EQ(fresh.ledgerWritten, std::vector<bool>(c.waits ? 1 : 0, true));
  }
}

TEST(LabReceipts, WaitingReceiptsGoOutUntilTheRouteFailsInTheTick) {
  ReceiptRig rig;
  for (const char* to : {"a@example.com", "b@example.com", "c@example.com"})
    ASSERT_TRUE(rig.ledger.RecordReceipt(stores::Receipt(to, "body")));
  rig.refusal = FailureKind::Route;
  const intake::Outcome outcome = intake::SendWaitingReceipts(rig.Context());
  // The first finds the route down; the others are not tried in this tick.
  EXPECT_EQ(rig.tried, std::vector<std::string>{"a@example.com"});
  EXPECT_EQ(outcome.failures, 1);
  EXPECT_EQ(rig.ledger.Receipts().size(), 3u);

  rig.refusal.reset();
  rig.tick = {};  // the next tick
  EXPECT_EQ(intake::SendWaitingReceipts(rig.Context()).failures, 0);
  EXPECT_EQ(rig.tried.size(), 4u);
  EXPECT_TRUE(rig.ledger.Receipts().empty());
}

// A few receipts a day to one address, whatever case it is written in, and
// a total a day: what is over either is not sent, each limit named once a
// day; the next day starts afresh. Receipts already waiting are not counted
// again.
TEST(LabReceipts, ADaysReceiptsAreBoundedPerAddressAndInAll) {
  ReceiptRig rig;
  rig.perAddress = 2;
  rig.perDay = 3;
  auto send = [&](const char* to) { return intake::SendReceipt(rig.Context(), {to, "body"}); };
  for (const char* to : {"a@example.com", "A@Example.com ", "a@example.com", "b@example.com",
                         "c@example.com", "d@example.com", "a@example.com"})
    send(to);
  EXPECT_EQ(rig.tried,
            (std::vector<std::string>{"a@example.com", "A@Example.com ", "b@example.com"}));
  std::string log = rig.Log();
  EXPECT_EQ(Count(log,
                  "<pop> Lab receipts to a@example.com are not sent for the rest of the day: "
                  "2 receipts went to this address today ([LabMail] ReceiptsPerAddress)"),
            1)
      << log;
  EXPECT_EQ(Count(log,
                  "<pop> Lab receipts are not sent for the rest of the day: 3 receipts went "
                  "out today ([LabMail] ReceiptsPerDay); the first one refused was to "
                  "c@example.com"),
            1)
      << log;
  EXPECT_EQ(
      send("e@example.com").notes,
      std::vector<std::string>{
          "No receipt to e@example.com: 3 receipts went out today ([LabMail] ReceiptsPerDay)"});

  rig.clock.Set(rig.clock.Now() + 1);
  rig.tried.clear();
  for (const char* to : {"a@example.com", "a@example.com", "a@example.com"}) send(to);
  EXPECT_EQ(rig.tried, (std::vector<std::string>{"a@example.com", "a@example.com"}));
  log = rig.Log();
  EXPECT_EQ(Count(log, "Lab receipts to a@example.com are not sent"), 2) << log;

  ASSERT_TRUE(rig.ledger.RecordReceipt(stores::Receipt("a@example.com", "waited")));
  intake::SendWaitingReceipts(rig.Context());
  EXPECT_EQ(rig.tried.size(), 3u);

  rig.perAddress = 0;  // no receipts at all
  send("z@example.com");
  EXPECT_EQ(rig.tried.size(), 3u);
}

}  // namespace
