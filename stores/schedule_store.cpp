#include "stores/schedule_store.h"

#include "platform/convert.h"
#include "platform/files.h"
#include "service/data_manager.h"
#include "stores/fields.h"
#include "stores/store_document.h"
#include "stores/store_files.h"

using SAMPLESPACE::TTaskData;

namespace stores {
namespace {

template <class Record>
using Setter = bool (*)(Record&, const std::string&, const std::string&);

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
  return "";
}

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

void ApplyScheduleStatus(KOVAXmlParser& doc, const std::string& projectID, int scheduleID,
                         const std::string& status) {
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

}  // namespace stores

// Rebuilds Tasks from the schedule file and attaches the companion files.
// A schedule file that cannot be read is set aside and Tasks stays as it was
// (the companion files wait for the next schedule); a companion file that
// cannot be read is set aside and only its lines are missing.
void TKarrowinDataManager::ReadSchedule() {
  std::vector<TTaskData> fresh;
  try {
    KOVAXmlParser doc;
    if (doc.Load(ScheduleFile)) fresh = stores::TasksFromDocument(doc);
  } catch (const std::exception& e) {
    SetAsideBadFile(ScheduleFile, e.what());
    return;
  }
  MoveToBackups(ScheduleFile);

  const std::pair<const std::string*, stores::Companion> companions[] = {
      {&ScheduleNotificationsFile, stores::Companion::Notifications},
      {&ScheduleEquipmentFile, stores::Companion::Equipment},
      {&SchedulePersonnelFile, stores::Companion::Personnel},
      {&ScheduleParametersFile, stores::Companion::Parameters},
      {&ScheduleStationsFile, stores::Companion::Stations},
      {&ScheduleBoringsFile, stores::Companion::Borings},
  };
  for (const auto& [path, kind] : companions) {
    if (!platform::FileExists(*path)) continue;
    try {
      KOVAXmlParser doc;
      if (doc.Load(*path)) stores::AttachCompanion(doc, kind, fresh);
    } catch (const std::exception& e) {
      SetAsideBadFile(*path, e.what());
      continue;
    }
    MoveToBackups(*path);
  }
  // Delivered with the schedule but not used by the service.
  if (platform::FileExists(ScheduleBoringDefaultsFile)) MoveToBackups(ScheduleBoringDefaultsFile);
  Tasks.swap(fresh);
}

// Records a task's new status in the backup schedule file (not in Tasks).
// The file is rewritten whole, in the writer's layout, even when nothing
// matched; a missing file stays missing.
void TKarrowinDataManager::WriteScheduleStatus(const std::string& projectID, int scheduleID,
                                               const std::string& status) {
  const std::string path = stores::BackupPath(Prefs.DatastoreDir, "Schedule.xml");
  KOVAXmlParser doc;
  if (!doc.Load(path)) return;
  stores::ApplyScheduleStatus(doc, projectID, scheduleID, status);
  if (doc.Save()) {
    ClearProblem("status-write");
  } else {
    ReportProblem("error", "status-write", "Cannot rewrite " + path);
  }
}
