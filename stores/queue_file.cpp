/*
 * Builds queue files from events, reads them back, and saves, takes and restores them whole. The
 * queue file and its mirror are both written through SaveQueueFile. A mirror that holds events can
 * be copied to the queue file's path, where Take picks it up like a delivered file. ReadQueueFile
 * goes through an open file record by record, while EventsFromDocument works on a document already
 * parsed; both fill events through ReadQueueEvent, but only ReadQueueFile cuts long texts.
 */
#include "stores/queue_file.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>

#include "datafolder/log.h"
#include "datafolder/problem_kinds.h"
#include "datafolder/store_layout.h"
#include "platform/convert.h"
#include "stores/event_fields.h"
#include "stores/event_text.h"
#include "stores/record_scan.h"
#include "xml/escape.h"

using SAMPLESPACE::SEvent;

namespace stores {
namespace {

void EmptyTexts(SEvent& e) {
  for (std::string* text : {&e.ProjectID, &e.TaskName, &e.Event, &e.Method, &e.Personnel,
                            &e.Message, &e.ExtendedMsg, &e.Result})
    text->clear();
}

}  // namespace

std::string QueueEventText(const SEvent& e) {
  return "\r\n<Event>\n" + EventElements(e, kQueueFields) + "\r\n</Event>\n";
}

std::string DeadLetterText(const SEvent& e, const DeadLetterNote& note) {
  std::string text = QueueEventText(e);
  // The note goes in just before the closing tag, found from the end of the text, so it follows
  // the event's own fields inside the same element.
  return text.insert(
      text.rfind("\r\n</Event>"),
      xml::ElementLine("\t", "Reason", note.reason) +
          xml::ElementLine("\t", "PersonnelID", platform::IntText(note.personnelID)) +
          xml::ElementLine("\t", "Served", note.served));
}

DeadLetterNote DeadLetterNoteOf(const KOVAXmlParser::Element& record) {
  DeadLetterNote note;
  // An element that is absent reads as an empty text, so a record without a note gives empty
  // strings and a personnelID of 0 instead of failing.
  auto text = [&](const char* name) {
    const int at = record.FindChild(name);
    return at < 0 ? std::string() : record.GetChild(at)->GetText();
  };
  note.reason = text("Reason");
  note.personnelID = platform::StrToIntDef(text("PersonnelID"), 0);
  note.served = text("Served");
  return note;
}

std::string QueueFileText(const std::vector<SEvent>& events) {
  std::string out = datafolder::kXmlDeclaration;
  for (const SEvent& e : events) out += QueueEventText(e);
  return out;
}

void ReadQueueEvent(const KOVAXmlParser::Element& element, SEvent& working) {
  // Clearing has to come first: after the read it would wipe the texts just taken from the
  // element.
  EmptyTexts(working);
  ReadEventElements(element, kQueueFields, working);
}

std::vector<SEvent> EventsFromDocument(const KOVAXmlParser& doc) {
  std::vector<SEvent> events;
  SEvent working;
  for (unsigned r = 0; r < doc.GetRootCount(); ++r) {
    const KOVAXmlParser::Element* root = doc.GetRoot(r);
    if (root->GetName() != "Event") continue;
    ReadQueueEvent(*root, working);
    events.push_back(working);
  }
  return events;
}

bool HoldsEvents(const std::string& queueFileText) {
  // A plain search for the exact tag QueueEventText writes, without parsing: a file with only the
  // declaration line holds none.
  return queueFileText.find("<Event>") != std::string::npos;
}

bool SaveQueueFile(platform::FileSystem& files, datafolder::ServiceLog& log,
                   const std::string& path, const std::vector<SEvent>& events,
                   platform::Durability durability) {
  const std::string key = datafolder::problem::kQueueWrite.Key(path);
  platform::Status s =
      files.WriteFileAtomic(path, QueueFileText(events), platform::NewFileMode::Shared, durability);
  if (s.ok()) {
    // A write that succeeds clears the problem, so that a later failure is reported afresh. The
    // key is made from the path, which keeps the queue file and the mirror apart.
    log.ClearProblem(key);
    return true;
  }
  log.ReportProblem("error", key,
                    "Cannot write the event queue to " + path + " (" + s.reason() + ")");
  return false;
}

namespace {

// Always ends in an exception. The bad record is parsed again alone so that the XML reader or the
// number conversion throws its own, more exact reason; `where` is the fallback when the record is
// too large, cannot be read again, or raises nothing on its own.
[[noreturn]] void ThrowWhyUnreadable(platform::ReadableFile& file,
                                     const datafolder::ByteRange& bad) {
  // 16 << 20 is 16,777,216 bytes; a range of just that size is still read again, one byte more is
  // not. This bounds the memory spent on finding a reason.
  constexpr std::uint64_t kMostReadAgain = 16 << 20;
  const std::string where = "the event at bytes " + std::to_string(bad.begin) + " to " +
                            std::to_string(bad.end) + " of " + file.path() + " cannot be read";
  if (bad.end - bad.begin > kMostReadAgain) throw platform::ConvertError(where);
  std::string bytes(bad.end - bad.begin, '\0');
  size_t got = 0;
  if (!file.Read(bad.begin, bytes.size(), bytes.data(), &got).ok())
    throw platform::ConvertError(where);
  bytes.resize(got);
  platform::BytesFile record(file.path(), bytes);
  KOVAXmlParser doc;
  doc.Load(record);
  EventsFromDocument(doc);
  throw platform::ConvertError(where);
}

}  // namespace

// Record by record, never the whole file at once: a queue written before
// event texts were bounded can be far larger than memory allows, and its
// texts are cut as they are read.
std::optional<std::vector<SEvent>> TakeQueueFile(DropIns& dropIns, const std::string& path) {
  std::vector<SEvent> loaded;
  // `loaded` is assigned only once ReadQueueFile returns, so an exception on the way never leaves
  // part of a queue in it.
  if (!dropIns.Load(path, [&](platform::ReadableFile& file) { loaded = ReadQueueFile(file); }))
    return std::nullopt;
  return loaded;
}

std::vector<SEvent> ReadQueueFile(platform::ReadableFile& file) {
  std::vector<SEvent> events;
  const RecordScan scan = ScanRecords(
      file, "Event",
      [](const KOVAXmlParser::Element& element, SEvent& working) {
        ReadQueueEvent(element, working);
        // The cut is made in the working record, before the event is copied into the list, so the
        // full text of one event at most is held at a time. A text of exactly kMaxEventTextBytes
        // is left alone.
        if (working.Message.size() > kMaxEventTextBytes)
          working.Message = CutEventText(working.Message);
        if (working.ExtendedMsg.size() > kMaxEventTextBytes)
          working.ExtendedMsg = CutEventText(working.ExtendedMsg);
      },
      [&](const SEvent& event) { events.push_back(event); });
  if (!scan.status.ok())
    throw platform::ConvertError("cannot read " + file.path() + " (" + scan.status.reason() + ")");
  // A queue is taken whole or not at all: its first record that cannot be
  // read is read again on its own, for the reason the XML reader gives.
  if (!scan.bad.empty()) ThrowWhyUnreadable(file, scan.bad.front());
  return events;
}

namespace {

// Whether the file holds an event, and a copy of it at `to`, both read a
// piece at a time. A missing or unreadable file holds none.
bool CopyIfHoldsEvents(platform::FileSystem& files, const std::string& from, const std::string& to,
                       platform::Status* copied) {
  std::unique_ptr<platform::ReadableFile> in;
  if (!files.OpenForReading(from, &in).ok()) return false;
  constexpr size_t kPiece = 1 << 20;
  const std::string_view tag = "<Event>";
  std::string piece(kPiece, '\0');
  std::string tail;  // the end of the piece before, for a tag split between two
  bool holds = false;
  for (std::uint64_t at = 0; !holds;) {
    size_t got = 0;
    // Reaching the end without a tag and failing to read both count as holding no events; `copied`
    // is then left untouched.
    if (!in->Read(at, kPiece, piece.data(), &got).ok() || got == 0) return false;
    at += got;
    const std::string seen = tail + piece.substr(0, got);
    holds = seen.find(tag) != std::string::npos;
    // Keeps the last 6 bytes, one fewer than the 7 of the tag. If one piece ends in "<Eve" and the
    // next starts with "nt>", the joined text has the whole tag.
    tail = seen.substr(seen.size() - std::min(seen.size(), tag.size() - 1));
  }
  std::unique_ptr<platform::WritableFile> out;
  platform::Status s = files.CreateTemporary(to, platform::NewFileMode::Shared, &out);
  // Copying starts again at byte 0, since the search stopped at whichever piece held the first
  // tag. A read error from here on is reported through `copied`, not as a file without events.
  for (std::uint64_t at = 0; s.ok();) {
    size_t got = 0;
    s = in->Read(at, kPiece, piece.data(), &got);
    if (!s.ok() || got == 0) break;
    at += got;
    s = out->Append(std::string_view(piece.data(), got));
  }
  if (out) {
    // The order guards against a crash: the bytes reach the disk before the rename makes them
    // visible at `to`, and the folder is synced last so that the new name lasts too. Close runs
    // even after a failure, but its status counts only if nothing failed earlier.
    if (s.ok()) s = out->Sync();
    const platform::Status closed = out->Close();
    if (s.ok()) s = closed;
    if (s.ok()) s = files.Rename(out->path(), to);
    if (s.ok()) s = files.SyncFolder(platform::ParentFolder(to));
    if (!s.ok()) files.Remove(out->path());
  }
  *copied = s;
  return true;
}

}  // namespace

void RestoreQueueFromMirror(platform::FileSystem& files, datafolder::ServiceLog& log,
                            const std::string& queueFile, const std::string& mirror) {
  // Anything at all at the queue file's path, readable or not, stops the restore, so the mirror
  // never replaces a queue that is already there.
  if (queueFile.empty() || files.Kind(queueFile) != platform::FileKind::Missing) return;
  platform::Status s;
  // A mirror that is missing, unreadable or without events ends here with nothing logged; only a
  // copy that was begun and failed is reported.
  if (!CopyIfHoldsEvents(files, mirror, queueFile, &s)) return;
  if (!s.ok())
    log.ReportProblem("error", datafolder::problem::kQueueRestore.Key(),
                      "Cannot restore the event queue from " + mirror + " to " + queueFile + " (" +
                          s.reason() + ")");
}

std::vector<std::string> QueueFiles::Places(const std::string& store) {
  return {datafolder::StoreFilePaths(store).QueueFile, datafolder::QueueMirrorFile(store)};
}

bool QueueFiles::SaveMirror(const std::vector<SEvent>& events,
                            platform::Durability durability) const {
  return SaveQueueFile(files_, log_, mirror_, events, durability);
}

bool QueueFiles::SaveFile(const std::vector<SEvent>& events,
                          platform::Durability durability) const {
  return SaveQueueFile(files_, log_, file_, events, durability);
}

bool QueueFiles::Take(DropIns& dropIns, std::vector<SEvent>* queue) const {
  const std::optional<std::vector<SEvent>> loaded = TakeQueueFile(dropIns, file_);
  if (!loaded) return false;
  // The taken events go behind those already in `queue`, which keep their places.
  queue->insert(queue->end(), loaded->begin(), loaded->end());
  // The whole queue is saved, not just the events taken now. A failed save is logged by
  // SaveQueueFile and does not undo the take, so the result is still true.
  if (datafolder::DropInBackup(file_) != mirror_) SaveMirror(*queue);
  return true;
}

void QueueFiles::RestoreFromMirror() const { RestoreQueueFromMirror(files_, log_, file_, mirror_); }

}  // namespace stores
