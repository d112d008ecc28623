#include "stores/queue_file.h"

#include "datafolder/log.h"
#include "platform/convert.h"
#include "service/data_manager.h"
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

}  // namespace stores

// Writes the whole in-memory queue to `path`, replacing the file at once so
// that a crash leaves the old queue or the new one, never half of one.
void TKarrowinDataManager::SaveQueue(const std::string& path) {
  const std::string key = "queue-write:" + path;
  // What a report queues is synced with the rest of it, before the report
  // leaves its server.
  platform::Status s = Files.WriteFileAtomic(
      path, stores::QueueFileText(Schedule.Events), platform::NewFileMode::Shared,
      handlingReport ? platform::Durability::Later : platform::Durability::Now);
  if (s.ok()) {
    ClearProblem(key);
  } else {
    ++storeWriteFailures;
    ReportProblem("error", key, "Cannot write the event queue to " + path + " (" + s.reason() + ")");
  }
}

void TKarrowinDataManager::SaveQueueMirror() { SaveQueue(QueueMirrorFile()); }

std::string TKarrowinDataManager::QueueMirrorFile() const {
  return stores::BackupPath(Prefs.DatastoreDir, "Queue.xml");
}

// Appends the events of the queue file left by the last stop. The file is
// taken into Backups before it is read, so one that cannot be removed is
// never queued twice; one that cannot be read adds none of its events and
// is set aside.
void TKarrowinDataManager::LoadQueue() {
  std::unique_ptr<platform::ReadableFile> file;
  if (!OpenStoreFile(QueueFile, &file) || !ClaimDropIn(QueueFile, *file)) return;
  std::vector<SEvent> loaded;
  try {
    KOVAXmlParser doc;
    doc.Load(*file);
    loaded = stores::EventsFromDocument(doc);
  } catch (const std::exception& e) {
    SetAsideBadFile(QueueFile, e.what());
    return;
  }
  Schedule.Events.insert(Schedule.Events.end(), loaded.begin(), loaded.end());
  // Its backup is the mirror, unless a settings take-over moved the mirror
  // to another store.
  CommitDropIn(QueueFile);
  if (stores::DropInBackup(QueueFile) != QueueMirrorFile()) SaveQueueMirror();
}

// A service that was killed left its pending events only in the mirror;
// handing them to the first tick as a queue file keeps them.
void TKarrowinDataManager::RestoreQueueFromMirror() {
  if (QueueFile.empty() || Files.Kind(QueueFile) != platform::FileKind::Missing) return;
  std::string mirror;
  if (!Files.ReadFile(QueueMirrorFile(), &mirror).ok() || !stores::HoldsEvents(mirror)) return;
  platform::Status s = Files.WriteFileAtomic(QueueFile, mirror);
  if (!s.ok())
    ReportProblem("error", "queue-restore",
                  "Cannot restore the event queue from " + QueueMirrorFile() + " to " + QueueFile +
                      " (" + s.reason() + ")");
}
