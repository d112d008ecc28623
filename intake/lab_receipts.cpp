#include "intake/lab_receipts.h"

#include <exception>
#include <vector>

#include "net/clients.h"
#include "scheduling/delivery_ledger.h"
#include "scheduling/delivery_retry.h"

namespace intake {

namespace {

// Sends it, or keeps it waiting in the ledger, or drops it; `inLedger`: it
// waits there already.
void SettleReceipt(const ReceiptContext& ctx, scheduling::WaitingReceipt receipt, bool inLedger,
                   Outcome& outcome) {
  scheduling::DeliveryLedger& ledger = ctx.ledger;
  const std::string key = "receipt:" + receipt.digest;
  const std::string what = "Lab receipt to " + receipt.to;
  net::FailureKind kind;
  std::string reason;
  try {
    ctx.sendEmail(receipt.to, kReceiptSubject, receipt.body);
    ctx.log.ClearProblem(key);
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
  const double now = ctx.clock.Now();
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
    ctx.log.ReportProblem("error", key,
                          what + " refused for now (" + reason +
                              "); tried again each cycle for a day from the first refusal");
    return;
  }
  ctx.log.ReportProblem("error", key, what + " refused (" + reason + "); dropped");
  ctx.log.ClearProblem(key);
  if (inLedger) ctx.ledgerWritten(ledger.RecordReceiptGone(receipt.digest));
}

}  // namespace

Outcome SendReceipt(const ReceiptContext& ctx, const LabReceipt& receipt) {
  Outcome outcome;
  SettleReceipt(ctx, scheduling::Receipt(receipt.to, receipt.body), false, outcome);
  return outcome;
}

Outcome SendWaitingReceipts(const ReceiptContext& ctx) {
  Outcome outcome;
  // A copy: settling a receipt changes the ledger's list.
  const std::vector<scheduling::WaitingReceipt> waiting = ctx.ledger.Receipts();
  for (const scheduling::WaitingReceipt& receipt : waiting) {
    if (!ctx.mailRouteFailure.empty()) break;  // nothing more goes out in this tick
    SettleReceipt(ctx, receipt, true, outcome);
  }
  return outcome;
}

}  // namespace intake
