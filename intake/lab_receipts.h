// Lab receipts go out once the report they answer is kept in the store. A
// receipt the e-mail route cannot take now waits in the delivery ledger,
// across restarts, and goes out once the route answers; one the lab's
// server refuses for now is tried again for a day; one it refuses for good
// is dropped with one log entry.
#pragma once

#include <functional>
#include <string>

#include "dispatch/context.h"
#include "intake/context.h"
#include "intake/lab_messages.h"
#include "intake/receipt_budget.h"
#include "stores/delivery_ledger.h"

namespace intake {

struct ReceiptContext {
  // The dispatch sends the receipts as it sends all the service's mail
  // (dispatch::SendEmail); its tick state tells a failed e-mail route.
  const dispatch::Context& dispatch;
  stores::DeliveryLedger& ledger;
  // Logs, once, a ledger entry that could not be written.
  std::function<void(bool written)> ledgerWritten;
  // The day's receipts, against [LabMail] ReceiptsPerAddress and
  // ReceiptsPerDay.
  ReceiptBudget& budget;
  int perAddress, perDay;
};

// Sends a new receipt, unless the day's limits leave no room for it: then it
// is not sent, each limit named once a day.
Outcome SendReceipt(const ReceiptContext& ctx, const LabReceipt& receipt);
// Sends the receipts that wait in the delivery ledger.
Outcome SendWaitingReceipts(const ReceiptContext& ctx);

}  // namespace intake
