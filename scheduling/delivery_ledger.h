// The delivery ledger (Service/Delivered_Events.txt). Queue processing
// rewrites the queue files once per pass, after all its deliveries; a
// service killed before that finds at its restart, in the queue mirror,
// events it had already delivered. The ledger records each delivery the
// moment it is made, so the restart skips what was done:
//   served <digest> <PersonnelID>   a recipient of the event was served
//   done <digest>                   the event left the queue (delivered or
//                                   set aside as a dead letter)
// Once the queue files show a pass, only the recipients already served of
// events still waiting are kept.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "platform/file_system.h"
#include "records/records.h"

namespace scheduling {

std::string DeliveryLedgerFile(const std::string& datastoreDir);

// Names a queued event by what the queue file keeps of it. The queue file
// gives texts back without their line feeds and outer blanks, so blanks and
// control characters are left out: an event read back from the mirror has
// the digest it had in memory.
std::string EventDigest(const SAMPLESPACE::SEvent& event);

class DeliveryLedger {
 public:
  // Reads what an earlier run recorded; a missing file records nothing.
  void Open(platform::FileSystem& files, const std::string& path);
  bool opened() const { return opened_; }
  const std::string& path() const { return path_; }

  // True, once per record, when an earlier run finished an event like this.
  bool TakeFinished(const std::string& digest);
  // Recipients served of the event, by this run or an earlier one.
  std::vector<int> Served(const std::string& digest) const;

  // The event being delivered now; empty between deliveries.
  void Begin(const std::string& digest) { current_ = digest; }
  // Each is on disk before it returns; false when it could not be written.
  bool RecordServed(int personnelID);
  bool RecordFinished();

  // After the queue files were rewritten: keeps the served recipients of
  // the events named in `waiting` and forgets everything else.
  bool Prune(const std::vector<std::string>& waiting);

 private:
  platform::FileSystem* files_ = nullptr;
  std::string path_;
  bool opened_ = false;
  bool written_ = false;  // the file holds entries that Prune may drop
  std::string current_;
  std::unordered_map<std::string, int> finishedEarlier_;
  std::unordered_map<std::string, std::vector<int>> served_;
};

}  // namespace scheduling
