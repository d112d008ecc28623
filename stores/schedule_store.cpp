/*
 * Builds the task list from a delivered schedule file and its companion files, and writes task
 * statuses back into a schedule file. ReadScheduleSet opens and claims the files, has
 * TasksFromDocument make the tasks, then lets AttachCompanion add each companion's lines to the
 * task with the same ProjectID and ScheduleID. WriteScheduleStatus goes the other way: it loads
 * the document, changes it in memory through ApplyScheduleStatus and saves it whole.
 */
#include "stores/schedule_store.h"

#include <optional>
#include <stdexcept>

#include "platform/convert.h"
#include "stores/fields.h"
#include "stores/store_document.h"
#include "stores/store_files.h"

using SAMPLESPACE::TTaskData;

namespace stores {
namespace {

// Puts one named field's text into a record. Attach ignores the returned bool, so a false does not
// stop the reading.
template <class Record>
using Setter = bool (*)(Record&, const std::string&, const std::string&);

// Works in two passes. All lines are read before a task is touched, so an exception from a bad
// number leaves the tasks as they were, and ReadScheduleSet can go on without this companion.
template <class Record>
void Attach(const KOVAXmlParser& doc, Companion kind, Setter<Record> set,
            std::vector<Record> TTaskData::*list, std::vector<TTaskData>& tasks) {
  struct Line {
    std::string ProjectID;
    int ScheduleID = 0;
    Record record;
  };
  // One working line for the whole file: fields left out carry over.
  Line working;
  std::vector<Line> lines;
  for (const KOVAXmlParser::Element* entry : Entries(doc, CompanionRootName(kind))) {
    ForEachField(*entry, [&](const std::string& field, const std::string& text) {
      if (field == "ProjectID")
        working.ProjectID = text;
      else if (field == "ScheduleID")
        working.ScheduleID = platform::StrToInt(text);
      else
        set(working.record, field, text);
    });
    lines.push_back(working);
  }
  // The search does not stop at the first match: if two tasks share ProjectID and ScheduleID, the
  // later one gets the line. A line that matches no task is dropped.
  for (const Line& line : lines) {
    TTaskData* owner = nullptr;
    for (TTaskData& task : tasks)
      if (task.ProjectID == line.ProjectID && task.ScheduleID == line.ScheduleID) owner = &task;
    if (owner) (owner->*list).push_back(line.record);
  }
}

}  // namespace

std::vector<TTaskData> TasksFromDocument(const KOVAXmlParser& doc) {
  std::vector<TTaskData> tasks;
  // Shared by all entries, so a field an entry leaves out keeps the value of the entry before. If
  // the first entry sets ScheduleID 3 and the second has none, the second task also gets 3.
  TTaskData working;
  for (const KOVAXmlParser::Element* entry : Entries(doc, "schedule")) {
    ForEachField(*entry, [&](const std::string& field, const std::string& text) {
      SetTaskField(working, field, text);
    });
    tasks.push_back(working);
  }
  return tasks;
}

const char* CompanionRootName(Companion kind) {
  switch (kind) {
    case Companion::Notifications: return "ScheduleNotifications";
    case Companion::Equipment: return "ScheduleEquipment";
    case Companion::Personnel: return "SchedulePersonnel";
    case Companion::Parameters: return "ScheduleParameters";
    case Companion::Stations: return "ScheduleStations";
    case Companion::Borings: return "ScheduleBorings";
  }
  // Reached only by a value outside the enumeration.
  return "";
}

// Pairs each kind with its field setter and the task's list. Both must name the same record type,
// or the template does not compile.
void AttachCompanion(const KOVAXmlParser& doc, Companion kind, std::vector<TTaskData>& tasks) {
  switch (kind) {
    case Companion::Notifications:
      return Attach(doc, kind, SetNotificationField, &TTaskData::Notifications, tasks);
    case Companion::Equipment:
      return Attach(doc, kind, SetEquipmentField, &TTaskData::Equipment, tasks);
    case Companion::Personnel:
      return Attach(doc, kind, SetSchedulePersonnelField, &TTaskData::SchedulePersonnel, tasks);
    case Companion::Parameters:
      return Attach(doc, kind, SetParameterField, &TTaskData::Parameters, tasks);
    case Companion::Stations:
      return Attach(doc, kind, SetStationField, &TTaskData::Stations, tasks);
    case Companion::Borings:
      return Attach(doc, kind, SetBoringField, &TTaskData::Borings, tasks);
  }
}

// Sets the Status text of each entry that matches both keys. It does not add a Status field to an
// entry that has none.
void ApplyScheduleStatus(KOVAXmlParser& doc, const std::string& projectID, int scheduleID,
                         const std::string& status) {
  // These outlive an entry, so one that leaves out its ProjectID is judged by the last ProjectID
  // seen, in line with how TasksFromDocument carries fields over.
  bool projectMatched = false;
  bool scheduleMatched = false;
  for (KOVAXmlParser::Element* entry : Entries(doc, "schedule")) {
    for (unsigned i = 0; i < entry->GetChildCount(); ++i) {
      KOVAXmlParser::Element* field = entry->GetChild(i);
      int at = field->FindAttribute("name");
      if (at < 0) continue;
      const std::string name = field->GetAttribute(at)->GetValue();
      if (name == "ProjectID")
        projectMatched = field->GetText() == projectID;
      else if (name == "ScheduleID")
        scheduleMatched = projectMatched && platform::StrToInt(field->GetText()) == scheduleID;
      else if (name == "Status" && projectMatched && scheduleMatched)
        field->SetText(status);
    }
  }
}

// The files present come as a set: all are opened and claimed before any is
// read, and if one cannot be, none is read or moved. A schedule file that
// cannot be read is set aside and the companion files go back to wait for
// the next schedule; a companion file that cannot be read is set aside and
// only its lines are missing.
std::optional<std::vector<TTaskData>> ReadScheduleSet(DropIns& dropIns,
                                                      const ScheduleFiles& paths) {
  struct DropIn {
    const std::string* path;
    std::optional<Companion> kind;  // none: the schedule file or the boring defaults
    std::unique_ptr<platform::ReadableFile> file;
  };
  // The schedule comes first in this table, and the steps below count on finding it at the front
  // of `present`.
  DropIn all[] = {
      {&paths.schedule, {}, {}},
      {&paths.notifications, Companion::Notifications, {}},
      {&paths.equipment, Companion::Equipment, {}},
      {&paths.personnel, Companion::Personnel, {}},
      {&paths.parameters, Companion::Parameters, {}},
      {&paths.stations, Companion::Stations, {}},
      {&paths.borings, Companion::Borings, {}},
      // Delivered with the schedule but not used by the service.
      {&paths.boringDefaults, {}, {}},
  };
  std::vector<DropIn*> present;
  for (DropIn& dropIn : all)
    if (dropIns.Delivered(*dropIn.path)) present.push_back(&dropIn);
  // Companions without a schedule are left where they are. The test for an empty list must come
  // first, as front() needs an element.
  if (present.empty() || present.front()->path != &paths.schedule) return {};
  for (DropIn* dropIn : present)
    if (!dropIns.Open(*dropIn->path, &dropIn->file)) return {};
  // If a claim fails, the earlier ones are given back in reverse order. When the third file fails,
  // `claimed` is 2, so files 1 and 0 are returned and the third, never claimed, is not.
  for (size_t claimed = 0; claimed < present.size(); ++claimed) {
    if (dropIns.Claim(*present[claimed]->path, *present[claimed]->file)) continue;
    while (claimed > 0) dropIns.Return(*present[--claimed]->path);
    return {};
  }

  std::vector<TTaskData> fresh;
  try {
    KOVAXmlParser doc;
    doc.Load(*present.front()->file);
    fresh = TasksFromDocument(doc);
  } catch (const std::exception& e) {
    dropIns.SetAside(paths.schedule, e.what());
    for (size_t i = 1; i < present.size(); ++i) dropIns.Return(*present[i]->path);
    return {};
  }
  // Committed as soon as the tasks are built, so trouble in a companion no longer affects the
  // schedule.
  dropIns.Commit(paths.schedule);
  for (size_t i = 1; i < present.size(); ++i) {
    DropIn& dropIn = *present[i];
    try {
      // The boring defaults have no kind: they are committed unread, so that they do not stay
      // behind as a delivery.
      if (dropIn.kind) {
        KOVAXmlParser doc;
        doc.Load(*dropIn.file);
        AttachCompanion(doc, *dropIn.kind, fresh);
      }
    } catch (const std::exception& e) {
      dropIns.SetAside(*dropIn.path, e.what());
      continue;
    }
    dropIns.Commit(*dropIn.path);
  }
  // A schedule without entries gives an empty list here, which differs from the empty optional
  // returned when no set was read.
  return fresh;
}

// The file is rewritten whole, in the writer's layout, even when nothing
// matched; a missing file stays missing.
void WriteScheduleStatus(platform::FileSystem& files, datafolder::ServiceLog& log,
                         const std::string& path, const std::string& projectID, int scheduleID,
                         const std::string& status) {
  const std::string key = "status-write";
  if (files.Kind(path) == platform::FileKind::Missing) return;
  KOVAXmlParser doc;
  try {
    // The open file belongs to the try block, so it is closed before Save replaces the file at the
    // same path.
    std::unique_ptr<platform::ReadableFile> file;
    platform::Status s = files.OpenForReading(path, &file);
    // Turned into an exception so that a failed open is reported by the same handler as broken XML
    // or a ScheduleID that does not convert.
    if (!s.ok()) throw std::runtime_error(s.reason());
    doc.Load(*file);
    ApplyScheduleStatus(doc, projectID, scheduleID, status);
  } catch (const std::exception& e) {
    // The same fault meets every status written back: it is logged once.
    log.ReportProblem("error", key,
                      "Cannot write task statuses into " + path + ": " + e.what() +
                          "; the file is left as it is");
    return;
  }
  // Until this call the changes exist only in memory, which is why the handler above can leave the
  // file as it is.
  if (doc.Save(files, path)) {
    log.ClearProblem(key);
  } else {
    log.ReportProblem("error", key, "Cannot rewrite " + path);
  }
}

}  // namespace stores
