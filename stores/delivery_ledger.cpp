/*
 * Keeps the delivery memory twice, as maps and a receipt list that answer questions and as a file
 * that outlives the process. Opening replays the file entry by entry into memory; each later step
 * changes the memory and then appends one entry, so a replay arrives at the same state. Pruning
 * goes the other way and writes the remaining memory out as a fresh, shorter file. The ledger has
 * to be opened before anything is appended, and the event being delivered has to be named before
 * its steps are recorded.
 */
#include "stores/delivery_ledger.h"

#include <algorithm>

#include "datafolder/ledger.h"
#include "platform/convert.h"
#include "platform/datetime.h"
#include "platform/digest.h"
#include "stores/event_fields.h"

namespace stores {
namespace {

// These names are stored on disk. If one is changed, entries written with the old name no longer
// match a route and are skipped when read.
constexpr std::pair<Route, const char*> kRouteNames[] = {
    {Route::Email, "email"},
    {Route::Sms, "sms"},
    {Route::Internal, "internal"},
    {Route::Forward, "forward"},
};

void AddField(std::string& text, const std::string& value) {
  // The cast keeps bytes of 128 and up, which a signed char would make negative and so drop. With
  // line breaks removed from values, the one added below marks the field's end without doubt:
  // "ab", "c" and "a", "bc" give different texts.
  for (char c : value)
    if (static_cast<unsigned char>(c) > ' ') text += c;
  text += '\n';
}

// Texts in an entry: tabs and line breaks would end a field or the entry.
std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      // The escape character is escaped too; otherwise a backslash followed by t in the text would
      // come back as a tab.
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    // Taking both characters at once lets an escaped backslash before an n come back as a
    // backslash and an n, not as a line break.
    const char c = text[++i];
    out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
  }
  return out;
}

std::vector<std::string> Fields(const std::string& entry) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t tab; (tab = entry.find('\t', start)) != std::string::npos; start = tab + 1)
    fields.push_back(entry.substr(start, tab - start));
  // The rest after the last tab is a field even when empty, so the result has at least one field
  // and Read may use the first unchecked.
  fields.push_back(entry.substr(start));
  return fields;
}

std::string Entry(std::initializer_list<std::string> fields) {
  std::string entry;
  for (const std::string& field : fields) entry += (entry.empty() ? "" : "\t") + field;
  return entry;
}

std::string ReceiptEntry(const WaitingReceipt& r) {
  return Entry(
      {"receipt", r.digest, platform::FloatText(r.failingSince), Escape(r.to), Escape(r.body)});
}

// The entries that say what `memory` says.
void MemoryEntries(const std::string& digest, const DeliveryMemory& memory,
                   std::vector<std::string>& entries) {
  using platform::IntText;
  // This mirrors Read: whatever part of the memory is not written here is lost once Prune has
  // rewritten the file and the service restarts.
  for (int id : memory.finished) entries.push_back(Entry({"served", digest, IntText(id)}));
  for (const auto& [id, route] : memory.done)
    entries.push_back(Entry({"served", digest, IntText(id), RouteName(route)}));
  if (memory.recorded) entries.push_back(Entry({"recorded", digest}));
  for (const auto& [id, since] : memory.failingSince)
    entries.push_back(Entry({"failing", digest, IntText(id), platform::FloatText(since)}));
  for (int id : memory.setAside) entries.push_back(Entry({"aside", digest, IntText(id)}));
}

}  // namespace

const char* RouteName(Route route) {
  for (const auto& [r, name] : kRouteNames)
    if (r == route) return name;
  return "";
}

std::optional<Route> RouteNamed(std::string_view name) {
  for (const auto& [r, n] : kRouteNames)
    if (name == n) return r;
  return std::nullopt;
}

std::string ShortDigest(const std::string& digest) { return digest.substr(0, 12); }

std::string EventDigest(const SAMPLESPACE::SEvent& e) {
  std::string text;
  // The digest depends on which fields are listed and in what order. A change to either renames
  // the events, and entries already on disk no longer match them.
  for (stores::EventField field : stores::kQueueFields)
    AddField(text, stores::EventFieldText(e, field));
  return platform::Sha256Hex(text);
}

WaitingReceipt Receipt(const std::string& to, const std::string& body) {
  WaitingReceipt r;
  r.to = to;
  r.body = body;
  // The time of the first refusal is left out, so a receipt keeps its digest when that time is set
  // and the newer record replaces the older.
  r.digest = platform::Sha256Hex(to + '\n' + body);
  return r;
}

void DeliveryLedger::Open(platform::FileSystem& files, const std::string& path) {
  files_ = &files;
  path_ = path;
  opened_ = true;
  for (const std::string& entry : datafolder::LoadLedger(files, path)) {
    // Set even for entries that turn out unreadable, so that Prune clears those from the file as
    // well.
    written_ = true;
    try {
      Read(entry);
    } catch (const platform::ConvertError&) {
      // A number that is not one: the entry says nothing.
    }
  }
}

void DeliveryLedger::Read(const std::string& entry) {
  const std::vector<std::string> f = Fields(entry);
  const std::string& kind = f[0];
  if (f.size() < 2) return;
  const std::string& digest = f[1];
  if (kind == "done") {
    // Equal events share a digest, so finishes are counted: two "done" entries for A let
    // TakeFinished succeed twice. The memory is erased so that a later equal event starts with
    // none.
    ++finishedEarlier_[digest];
    events_.erase(digest);
  } else if (kind == "served" && f.size() == 3) {
    events_[digest].finished.insert(platform::StrToInt(f[2]));
    events_[digest].recorded = true;  // as the earlier version took it
  } else if (kind == "served" && f.size() == 4) {
    if (auto route = RouteNamed(f[3]))
      events_[digest].done.insert({platform::StrToInt(f[2]), *route});
  } else if (kind == "recorded") {
    events_[digest].recorded = true;
  } else if (kind == "failing" && f.size() == 4) {
    // emplace keeps the time already there, so the first refusal read for a recipient stands.
    events_[digest].failingSince.emplace(platform::StrToInt(f[2]), platform::StrToFloat(f[3]));
  } else if (kind == "aside" && f.size() == 3) {
    events_[digest].setAside.insert(platform::StrToInt(f[2]));
  } else if (kind == "receipt" && f.size() == 5) {
    WaitingReceipt r{Unescape(f[3]), Unescape(f[4]), platform::StrToFloat(f[2]), digest};
    std::erase_if(receipts_, [&](const WaitingReceipt& w) { return w.digest == digest; });
    receipts_.push_back(std::move(r));
  } else if (kind == "receipt-gone") {
    std::erase_if(receipts_, [&](const WaitingReceipt& w) { return w.digest == digest; });
  }
}

bool DeliveryLedger::TakeFinished(const std::string& digest) {
  auto found = finishedEarlier_.find(digest);
  if (found == finishedEarlier_.end()) return false;
  if (--found->second == 0) finishedEarlier_.erase(found);
  return true;
}

DeliveryMemory DeliveryLedger::Memory(const std::string& digest) const {
  auto found = events_.find(digest);
  // The caller gets a copy, which does not follow steps recorded afterwards.
  return found == events_.end() ? DeliveryMemory() : found->second;
}

bool DeliveryLedger::Append(const std::string& entry) {
  written_ = true;
  return datafolder::AppendLedgerEntry(*files_, path_, entry);
}

bool DeliveryLedger::RecordServed(int personnelID, Route route) {
  if (current_.empty()) return true;
  // Memory is changed before the file, so this run knows the route was taken even when the append
  // fails and false is returned.
  events_[current_].done.insert({personnelID, route});
  return Append(Entry({"served", current_, platform::IntText(personnelID), RouteName(route)}));
}

bool DeliveryLedger::RecordHistoryWritten() {
  if (current_.empty()) return true;
  events_[current_].recorded = true;
  return Append(Entry({"recorded", current_}));
}

bool DeliveryLedger::RecordFailing(int personnelID, double since) {
  if (current_.empty()) return true;
  events_[current_].failingSince[personnelID] = since;
  return Append(
      Entry({"failing", current_, platform::IntText(personnelID), platform::FloatText(since)}));
}

bool DeliveryLedger::RecordSetAside(int personnelID) {
  if (current_.empty()) return true;
  events_[current_].setAside.insert(personnelID);
  return Append(Entry({"aside", current_, platform::IntText(personnelID)}));
}

bool DeliveryLedger::RecordFinished() {
  if (current_.empty()) return true;
  // The finish is not added to finishedEarlier_, so TakeFinished does not report it in this run;
  // the next Open counts it from the file.
  events_.erase(current_);
  return Append(Entry({"done", current_}));
}

bool DeliveryLedger::RecordReceipt(const WaitingReceipt& receipt) {
  std::erase_if(receipts_, [&](const WaitingReceipt& w) { return w.digest == receipt.digest; });
  receipts_.push_back(receipt);
  return Append(ReceiptEntry(receipt));
}

bool DeliveryLedger::RecordReceiptGone(const std::string& digest) {
  std::erase_if(receipts_, [&](const WaitingReceipt& w) { return w.digest == digest; });
  return Append(Entry({"receipt-gone", digest}));
}

bool DeliveryLedger::Prune(const std::vector<std::string>& waiting) {
  finishedEarlier_.clear();
  std::unordered_map<std::string, DeliveryMemory> kept;
  std::vector<std::string> entries;
  for (const std::string& digest : waiting) {
    auto found = events_.find(digest);
    // A digest waiting twice is written once, since equal events share one memory; one without any
    // memory needs no entry.
    if (found == events_.end() || kept.count(digest)) continue;
    MemoryEntries(digest, found->second, entries);
    kept.insert(*found);
  }
  for (const WaitingReceipt& r : receipts_) entries.push_back(ReceiptEntry(r));
  events_ = std::move(kept);
  // With nothing in the file there is nothing to drop, so passes that recorded no step do not
  // touch the disk.
  if (!written_) return true;
  written_ = !entries.empty();
  return datafolder::RewriteLedger(*files_, path_, entries);
}

}  // namespace stores
