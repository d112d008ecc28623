// The delivery ledger (Service/Delivered_Events.txt): the retry memory of
// queue processing, on disk. Queue processing rewrites the queue files once
// per pass, after all its deliveries; a service killed before that finds at
// its restart, in the queue mirror, events it had already delivered, and an
// event that waits for a refused recipient or a server that is down must
// not reach again those it reached. The ledger records each step the moment
// it is taken, one tab-separated entry a line:
//   served <digest> <PersonnelID> <route>  a route of a recipient was taken
//   served <digest> <PersonnelID>          (an earlier version) every route
//                                          of the recipient was taken
//   recorded <digest>                      the event's e-mail or SMS history
//                                          record is written
//   failing <digest> <PersonnelID> <time>  the recipient's first refusal
//   aside <digest> <PersonnelID>           the recipient is a dead letter
//   done <digest>                          the event left the queue
//   receipt <digest> <time> <to> <body>    a lab receipt waiting for the
//                                          e-mail route; <time> of its first
//                                          refusal, 0 for none
//   receipt-gone <digest>                  sent, or given up
// Once the queue files show a pass, only the entries of events still
// waiting, and the receipts still waiting, are kept.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "records/records.h"

namespace stores {

// The ways a notification reaches a recipient, in the order they are taken.
enum class Route { Email, Sms, Internal, Forward };

// "email", "sms", "internal", "forward": the route's name in the delivery
// ledger.
const char* RouteName(Route route);
std::optional<Route> RouteNamed(std::string_view name);

// What earlier attempts at one event did for its recipients (PersonnelID).
struct DeliveryMemory {
  // Routes taken: delivered, or finished with an outcome that is not tried
  // again (an SMS the gateway refused).
  std::set<std::pair<int, Route>> done;
  // Recipients with every route taken (as an earlier version noted them).
  std::set<int> finished;
  // Recipients set aside as dead letters: refused for good, or for a day.
  std::set<int> setAside;
  // Recipients refused for now, with the moment of their first refusal.
  std::map<int, double> failingSince;
  // The dispatch's e-mail or SMS history record is written.
  bool recorded = false;

  bool Done(int personnelID, Route route) const {
    return finished.count(personnelID) > 0 || setAside.count(personnelID) > 0 ||
           done.count({personnelID, route}) > 0;
  }
};

// Names a queued event by what the queue file keeps of it. The queue file
// gives texts back without their line feeds and outer blanks, so blanks and
// control characters are left out: an event read back from the mirror has
// the digest it had in memory.
std::string EventDigest(const SAMPLESPACE::SEvent& event);
// The digest --status shows and --requeue takes: the start of the event's
// digest, enough to tell the events of one store apart.
std::string ShortDigest(const std::string& digest);

// A lab receipt that could not be sent yet.
struct WaitingReceipt {
  std::string to, body;
  double failingSince = 0;  // its first refusal of the address; 0: none
  std::string digest;       // of `to` and `body`
};
WaitingReceipt Receipt(const std::string& to, const std::string& body);

class DeliveryLedger {
 public:
  // Reads what an earlier run recorded; a missing file records nothing.
  void Open(platform::FileSystem& files, const std::string& path);
  bool opened() const { return opened_; }
  const std::string& path() const { return path_; }

  // True, once per record, when an earlier run finished an event like this.
  bool TakeFinished(const std::string& digest);
  // What this run and earlier ones did for the event.
  DeliveryMemory Memory(const std::string& digest) const;

  // The event being delivered now; empty between deliveries. The Record
  // calls below are about it (and do nothing without one); each is on disk
  // before it returns, and false when it could not be written.
  void Begin(const std::string& digest) { current_ = digest; }
  bool RecordServed(int personnelID, Route route);
  bool RecordHistoryWritten();
  bool RecordFailing(int personnelID, double since);
  bool RecordSetAside(int personnelID);
  bool RecordFinished();

  const std::vector<WaitingReceipt>& Receipts() const { return receipts_; }
  // Adds the receipt, or replaces the one with its digest.
  bool RecordReceipt(const WaitingReceipt& receipt);
  bool RecordReceiptGone(const std::string& digest);

  // After the queue files were rewritten: keeps what is known of the events
  // named in `waiting`, and the receipts, and forgets everything else.
  bool Prune(const std::vector<std::string>& waiting);

 private:
  bool Append(const std::string& entry);
  void Read(const std::string& entry);

  platform::FileSystem* files_ = nullptr;
  std::string path_;
  bool opened_ = false;
  bool written_ = false;  // the file holds entries that Prune may drop
  std::string current_;
  std::unordered_map<std::string, int> finishedEarlier_;
  std::unordered_map<std::string, DeliveryMemory> events_;
  std::vector<WaitingReceipt> receipts_;
};

}  // namespace stores
