/*
 * Keeps a file of the people served with each event and of the events done, so a delivery that was
 * cut short can go on where it stopped. An event is known by a digest of its fields. Open replays
 * the file into memory and must come before anything is recorded; RecordServed and RecordFinished
 * change memory and append an entry for the current event, and Prune cuts both down to the events
 * still waiting.
 */
#include "scheduling/delivery_ledger.h"

#include <algorithm>

#include "datafolder/ledger.h"
#include "platform/convert.h"
#include "platform/datetime.h"
#include "platform/digest.h"

namespace scheduling {
namespace {

// Leaves out blanks and control characters, so a change in whitespace alone keeps the digest. The
// newline cannot come from a value, which keeps "ab", "c" apart from "a", "bc". Without the cast,
// bytes above 127 would be dropped where char is signed.
void AddField(std::string& text, const std::string& value) {
  for (char c : value)
    if (static_cast<unsigned char>(c) > ' ') text += c;
  text += '\n';
}

constexpr const char* kServed = "served\t";
constexpr const char* kDone = "done\t";

bool StartsWith(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

}  // namespace

std::string DeliveryLedgerFile(const std::string& datastoreDir) {
  return datastoreDir + "/Service/Delivered_Events.txt";
}

// Result is left out, so filling it in does not make another event. Changing the fields or their
// order makes entries already on file match nothing.
std::string EventDigest(const SAMPLESPACE::SEvent& e) {
  std::string text;
  AddField(text, e.ProjectID);
  AddField(text, std::to_string(e.ScheduleID));
  AddField(text, e.TaskName);
  AddField(text, std::to_string(e.EventID));
  AddField(text, e.Event);
  AddField(text, platform::FloatText(e.EventDate));
  AddField(text, platform::FloatText(e.NotifyDate));
  AddField(text, e.Method);
  AddField(text, e.Personnel);
  AddField(text, e.Message);
  AddField(text, e.ExtendedMsg);
  AddField(text, e.SendToField ? "1" : "0");
  AddField(text, std::to_string(e.FieldSendMethod));
  return platform::Sha256Hex(text);
}

void DeliveryLedger::Open(platform::FileSystem& files, const std::string& path) {
  files_ = &files;
  path_ = path;
  opened_ = true;
  for (const std::string& entry : datafolder::LoadLedger(files, path)) {
    written_ = true;
    if (StartsWith(entry, kDone)) {
      const std::string digest = entry.substr(5);
      // A count, because equal events share a digest: each done entry answers for one of them, and
      // TakeFinished uses them up one by one.
      ++finishedEarlier_[digest];
      served_.erase(digest);
    } else if (StartsWith(entry, kServed)) {
      // 7 is the length of kServed, as 5 above is that of kDone; the digest runs up to this tab
      // and the person's ID follows it.
      size_t tab = entry.find('\t', 7);
      if (tab == std::string::npos) continue;
      try {
        served_[entry.substr(7, tab - 7)].push_back(platform::StrToInt(entry.substr(tab + 1)));
      } catch (const platform::ConvertError&) {
      }
    }
  }
}

bool DeliveryLedger::TakeFinished(const std::string& digest) {
  auto found = finishedEarlier_.find(digest);
  if (found == finishedEarlier_.end()) return false;
  if (--found->second == 0) finishedEarlier_.erase(found);
  return true;
}

std::vector<int> DeliveryLedger::Served(const std::string& digest) const {
  auto found = served_.find(digest);
  return found == served_.end() ? std::vector<int>() : found->second;
}

bool DeliveryLedger::RecordServed(int personnelID) {
  if (current_.empty()) return true;
  std::vector<int>& served = served_[current_];
  if (std::find(served.begin(), served.end(), personnelID) == served.end())
    served.push_back(personnelID);
  written_ = true;
  return datafolder::AppendLedgerEntry(*files_, path_,
                                       kServed + current_ + "\t" + std::to_string(personnelID));
}

bool DeliveryLedger::RecordFinished() {
  if (current_.empty()) return true;
  served_.erase(current_);
  written_ = true;
  return datafolder::AppendLedgerEntry(*files_, path_, kDone + current_);
}

bool DeliveryLedger::Prune(const std::vector<std::string>& waiting) {
  finishedEarlier_.clear();
  std::unordered_map<std::string, std::vector<int>> kept;
  std::vector<std::string> entries;
  for (const std::string& digest : waiting) {
    auto found = served_.find(digest);
    // A digest may be waiting twice; its entries are written once.
    if (found == served_.end() || kept.count(digest)) continue;
    for (int id : found->second) entries.push_back(kServed + digest + "\t" + std::to_string(id));
    kept.insert(*found);
  }
  served_ = std::move(kept);
  // With no entries on file there is nothing to cut down, so the file is left alone.
  if (!written_) return true;
  written_ = !entries.empty();
  return datafolder::RewriteLedger(*files_, path_, entries);
}

}  // namespace scheduling
