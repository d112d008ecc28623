// How many lab receipts go out in a day. A receipt answers whatever address
// a message's From names, and anyone can write any From: without a bound,
// one sender could make the service's own account mail any address as often
// as it likes. So each address gets a few a day, and all of them together a
// day's total; what is over either is not sent.
#pragma once

#include <map>
#include <string>
#include <utility>

namespace intake {

// The receipts counted on one day (a local day number, the whole part of a
// date-time value), by address.
struct ReceiptCounts {
  int day = 0;
  std::map<std::string, int> sent;  // by address, lower-cased
  bool operator==(const ReceiptCounts&) const = default;
};

enum class ReceiptRefusal { None, Address, Day };

class ReceiptBudget {
 public:
  // Counts a receipt to `to` on `day` when both limits allow it; otherwise
  // says which one refuses it and counts nothing. A new day starts afresh.
  ReceiptRefusal Take(const std::string& to, int day, int perAddress, int perDay);

  // What is counted, for the state file, and what a run before counted.
  const ReceiptCounts& counts() const { return counts_; }
  void Restore(ReceiptCounts counts) { counts_ = std::move(counts); }

 private:
  ReceiptCounts counts_;
};

}  // namespace intake
