/*
 * Tests a receipt against the day's total, then the address's own count, and counts only what it
 * grants.
 */
#include "intake/receipt_budget.h"

#include "platform/strings.h"

namespace intake {

ReceiptRefusal ReceiptBudget::Take(const std::string& to, int day, int perAddress, int perDay) {
  if (counts_.day != day) counts_ = {day, {}};
  int total = 0;
  for (const auto& [address, sent] : counts_.sent) total += sent;
  if (total >= perDay) return ReceiptRefusal::Day;
  const std::string address = platform::Lower(platform::Trim(to));
  auto it = counts_.sent.find(address);
  if (it != counts_.sent.end() && it->second >= perAddress) return ReceiptRefusal::Address;
  // An address with no entry yet passes the test above, so a limit of zero is refused here.
  if (perAddress <= 0) return ReceiptRefusal::Address;
  ++counts_.sent[address];
  return ReceiptRefusal::None;
}

}  // namespace intake
