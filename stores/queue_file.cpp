/*
 * Turns events into the XML text of a queue file and back, and saves, loads and restores that
 * file. Writing and reading share the field list kQueueFields, so both sides agree on the
 * elements. A read runs from ReadQueueFile through EventsFromDocument to ReadQueueEvent, with one
 * working event passed from element to element. A dead letter is the same event text with its note
 * set inside.
 */
#include "stores/queue_file.h"

#include "datafolder/log.h"
#include "platform/convert.h"
#include "stores/event_fields.h"
#include "stores/store_files.h"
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
  // Searching from the back finds the outer closing tag; the note goes in just before it, as
  // further children of the same Event element.
  return text.insert(text.rfind("\r\n</Event>"),
                     xml::ElementLine("\t", "Reason", note.reason) +
                         xml::ElementLine("\t", "PersonnelID", platform::IntText(note.personnelID)) +
                         xml::ElementLine("\t", "Served", note.served));
}

DeadLetterNote DeadLetterNoteOf(const KOVAXmlParser::Element& record) {
  DeadLetterNote note;
  auto text = [&](const char* name) {
    const int at = record.FindChild(name);
    return at < 0 ? std::string() : record.GetChild(at)->GetText();
  };
  note.reason = text("Reason");
  // A PersonnelID that is absent or does not convert gives 0 instead of an exception.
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
  EmptyTexts(working);
  ReadEventElements(element, kQueueFields, working);
}

std::vector<SEvent> EventsFromDocument(const KOVAXmlParser& doc) {
  std::vector<SEvent> events;
  // Kept outside the loop so that numbers carry over. If an element throws, the events gathered
  // before it are dropped too: the caller gets all or none.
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
  return queueFileText.find("<Event>") != std::string::npos;
}

bool SaveQueueFile(platform::FileSystem& files, datafolder::ServiceLog& log,
                   const std::string& path, const std::vector<SEvent>& events,
                   platform::Durability durability) {
  // The path is in the key, so a failing mirror and a failing queue file count as separate
  // problems.
  const std::string key = "queue-write:" + path;
  platform::Status s =
      files.WriteFileAtomic(path, QueueFileText(events), platform::NewFileMode::Shared, durability);
  if (s.ok()) {
    log.ClearProblem(key);
    return true;
  }
  log.ReportProblem("error", key, "Cannot write the event queue to " + path + " (" + s.reason() + ")");
  return false;
}

std::vector<SEvent> ReadQueueFile(platform::ReadableFile& file) {
  KOVAXmlParser doc;
  doc.Load(file);
  return EventsFromDocument(doc);
}

void RestoreQueueFromMirror(platform::FileSystem& files, datafolder::ServiceLog& log,
                            const std::string& queueFile, const std::string& mirror) {
  if (queueFile.empty() || files.Kind(queueFile) != platform::FileKind::Missing) return;
  std::string bytes;
  // A mirror with only the declaration line has nothing to hand over, so no queue file is made
  // from it.
  if (!files.ReadFile(mirror, &bytes).ok() || !HoldsEvents(bytes)) return;
  platform::Status s = files.WriteFileAtomic(queueFile, bytes);
  if (!s.ok())
    log.ReportProblem("error", "queue-restore",
                      "Cannot restore the event queue from " + mirror + " to " + queueFile + " (" +
                          s.reason() + ")");
}

}  // namespace stores
