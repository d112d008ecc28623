// Lab receipts go out once the report they answer is kept in the store. A
// receipt the e-mail route cannot take now waits in the delivery ledger,
// across restarts, and goes out once the route answers; one the lab's
// server refuses for now is tried again for a day; one it refuses for good
// is dropped with one log entry.
#include "intake/lab_messages.h"
#include "scheduling/delivery_ledger.h"
#include "scheduling/delivery_retry.h"
#include "service/data_manager.h"

void TKarrowinDataManager::SendReceipt(const intake::LabReceipt& receipt) {
  SettleReceipt(scheduling::Receipt(receipt.to, receipt.body), false);
}

void TKarrowinDataManager::SendWaitingReceipts() {
  // A copy: settling a receipt changes the ledger's list.
  const std::vector<scheduling::WaitingReceipt> waiting = DeliveryLedger().Receipts();
  for (const scheduling::WaitingReceipt& receipt : waiting) {
    if (!dispatchTick.mailRouteFailure.empty()) return;  // nothing more goes out in this tick
    SettleReceipt(receipt, true);
  }
}

void TKarrowinDataManager::SettleReceipt(scheduling::WaitingReceipt receipt, bool inLedger) {
  scheduling::DeliveryLedger& ledger = DeliveryLedger();
  const std::string key = "receipt:" + receipt.digest;
  const std::string what = "Lab receipt to " + receipt.to;
  net::FailureKind kind;
  std::string reason;
  try {
    SendEmail(receipt.to, intake::kReceiptSubject, receipt.body);
    ClearProblem(key);
    if (inLedger) LedgerWritten(ledger.RecordReceiptGone(receipt.digest));
    return;
  } catch (const net::NetError& e) {
    kind = e.kind();
    reason = e.what();
  } catch (const std::exception& e) {
    kind = net::FailureKind::Temporary;
    reason = e.what();
  }
  ++lastTick.failures;
  const double now = Clock.Now();
  if (kind == net::FailureKind::Temporary && receipt.failingSince == 0) {
    receipt.failingSince = now;
    LedgerWritten(ledger.RecordReceipt(receipt));
    inLedger = true;
  } else if (!inLedger && kind == net::FailureKind::Route) {
    LedgerWritten(ledger.RecordReceipt(receipt));  // the route logged its failure
    return;
  }
  if (kind == net::FailureKind::Route) return;
  if (kind == net::FailureKind::Temporary && now - receipt.failingSince < scheduling::kRetryDays) {
    ReportProblem("error", key,
                  what + " refused for now (" + reason +
                      "); tried again each cycle for a day from the first refusal");
    return;
  }
  ReportProblem("error", key, what + " refused (" + reason + "); dropped");
  ClearProblem(key);
  if (inLedger) LedgerWritten(ledger.RecordReceiptGone(receipt.digest));
}
