// Lab receipts go out once the report they answer is kept in the store. A
// receipt the e-mail route cannot take now waits in the delivery ledger,
// across restarts, and goes out once the route answers; one the lab's
// server refuses for now is tried again for a day; one it refuses for good
// is dropped with one log entry.
#pragma once

#include <functional>
#include <string>

#include "datafolder/service_log.h"
#include "intake/context.h"
#include "intake/lab_messages.h"
#include "intake/receipt_budget.h"
#include "platform/clock.h"

namespace scheduling {
class DeliveryLedger;
}

namespace intake {

struct ReceiptContext {
  platform::Clock& clock;
  datafolder::ServiceLog& log;
  scheduling::DeliveryLedger& ledger;
  // Sends one mail the way the service sends all its mail; throws a
  // net::NetError.
  std::function<void(const std::string& to, const std::string& subject, const std::string& body)>
      sendEmail;
  // Logs, once, a ledger entry that could not be written.
  std::function<void(bool written)> ledgerWritten;
  // Why the e-mail route failed in this tick; empty while it works.
  const std::string& mailRouteFailure;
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
