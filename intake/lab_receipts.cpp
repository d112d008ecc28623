#include "intake/lab_receipts.h"

#include <cmath>
#include <exception>
#include <vector>

#include "datafolder/problem_kinds.h"
#include "dispatch/send_email.h"
#include "net/clients.h"
#include "platform/strings.h"
#include "scheduling/delivery_retry.h"
#include "stores/delivery_ledger.h"

namespace intake {

namespace {

// Sends it, or keeps it waiting in the ledger, or drops it; `inLedger`: it
// waits there already.
void SettleReceipt(const ReceiptContext& ctx, stores::WaitingReceipt receipt, bool inLedger,
                   Outcome& outcome) {
  stores::DeliveryLedger& ledger = ctx.ledger;
  const std::string key = datafolder::problem::kReceipt.Key(receipt.digest);
  const std::string what = "Lab receipt to " + receipt.to;
  net::FailureKind kind;
  std::string reason;
  try {
    dispatch::SendEmail(ctx.dispatch, receipt.to, kReceiptSubject, receipt.body);
    ctx.dispatch.log.ClearProblem(key);
    if (inLedger) ctx.ledgerWritten(ledger.RecordReceiptGone(receipt.digest));
    return;
  } catch (const net::NetError& e) {
    kind = e.kind();
    reason = e.what();
  } catch (const std::exception& e) {
    kind = net::FailureKind::Temporary;
    reason = e.what();
  }
  ++outcome.failures;
  const double now = ctx.dispatch.clock.Now();
  if (kind == net::FailureKind::Temporary && receipt.failingSince == 0) {
    receipt.failingSince = now;
    ctx.ledgerWritten(ledger.RecordReceipt(receipt));
    inLedger = true;
  } else if (!inLedger && kind == net::FailureKind::Route) {
    ctx.ledgerWritten(ledger.RecordReceipt(receipt));  // the route logged its failure
    return;
  }
  if (kind == net::FailureKind::Route) return;
  if (kind == net::FailureKind::Temporary && now - receipt.failingSince < scheduling::kRetryDays) {
    ctx.dispatch.log.ReportProblem("error", key,
                                   what + " refused for now (" + reason +
                                       "); tried again each cycle for a day from the first refusal",
                                   datafolder::Counting::kByStep);
    return;
  }
  ctx.dispatch.log.ReportProblem("error", key, what + " refused (" + reason + "); dropped",
                                 datafolder::Counting::kByStep);
  ctx.dispatch.log.ClearProblem(key);
  if (inLedger) ctx.ledgerWritten(ledger.RecordReceiptGone(receipt.digest));
}

// The keys the limits are named under, cleared when a new day begins.
std::string AddressCapKey(const std::string& address) {
  return datafolder::problem::kReceiptCap.Key(address);
}
const std::string kDayCapKey = datafolder::problem::kReceiptCapDay.Key();

// True when the day's limits leave room for a receipt to `to`, counted;
// otherwise the limit is named once a day.
bool WithinBudget(const ReceiptContext& ctx, const std::string& to, Outcome& outcome) {
  const int day = static_cast<int>(std::floor(ctx.dispatch.clock.Now()));
  const ReceiptCounts before = ctx.budget.counts();
  const ReceiptRefusal refusal = ctx.budget.Take(to, day, ctx.perAddress, ctx.perDay);
  if (before.day != day) {
    ctx.dispatch.log.ClearProblem(kDayCapKey);
    for (const auto& [address, sent] : before.sent)
      ctx.dispatch.log.ClearProblem(AddressCapKey(address));
  }
  if (refusal == ReceiptRefusal::None) return true;
  std::string why;
  if (refusal == ReceiptRefusal::Address) {
    why = std::to_string(ctx.perAddress) +
          " receipts went to this address today ([LabMail] ReceiptsPerAddress)";
    ctx.dispatch.log.ReportProblem(
        "pop", AddressCapKey(platform::Lower(platform::Trim(to))),
        "Lab receipts to " + to + " are not sent for the rest of the day: " + why);
  } else {
    why = std::to_string(ctx.perDay) + " receipts went out today ([LabMail] ReceiptsPerDay)";
    ctx.dispatch.log.ReportProblem("pop", kDayCapKey,
                                   "Lab receipts are not sent for the rest of the day: " + why +
                                       "; the first one refused was to " + to);
  }
  outcome.notes.push_back("No receipt to " + to + ": " + why);
  return false;
}

}  // namespace

Outcome SendReceipt(const ReceiptContext& ctx, const LabReceipt& receipt) {
  Outcome outcome;
  if (!WithinBudget(ctx, receipt.to, outcome)) return outcome;
  SettleReceipt(ctx, stores::Receipt(receipt.to, receipt.body), false, outcome);
  return outcome;
}

Outcome SendWaitingReceipts(const ReceiptContext& ctx) {
  Outcome outcome;
  // A copy: settling a receipt changes the ledger's list.
  const std::vector<stores::WaitingReceipt> waiting = ctx.ledger.Receipts();
  for (const stores::WaitingReceipt& receipt : waiting) {
    if (!ctx.dispatch.tick.mailRouteFailure.empty()) break;  // nothing more goes out in this tick
    SettleReceipt(ctx, receipt, true, outcome);
  }
  return outcome;
}

}  // namespace intake
