#include "stores/schedule_store.h"

#include <map>
#include <optional>
#include <stdexcept>
#include <utility>

#include "platform/convert.h"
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
  CarriedTexts texts;
  std::vector<Line> lines;
  for (const KOVAXmlParser::Element* entry : Entries(doc, CompanionRootName(kind))) {
    ForEachField(*entry, [&](const std::string& field, const std::string& text) {
      if (field == "ProjectID")
        working.ProjectID = text;
      else if (field == "ScheduleID")
        working.ScheduleID = platform::StrToInt(text);
      else
        set(working.record, field, text);
      texts.Set(field, text.size());
    });
    texts.Taken();
    lines.push_back(working);
  }
  // Each line's task looked up once: a scan of the tasks per line would take
  // a large schedule set's lines times its tasks.
  std::map<std::pair<std::string, int>, TTaskData*> owners;
  for (TTaskData& task : tasks) owners[{task.ProjectID, task.ScheduleID}] = &task;  // the last
  for (const Line& line : lines) {
    auto owner = owners.find({line.ProjectID, line.ScheduleID});
    if (owner != owners.end()) (owner->second->*list).push_back(line.record);
  }
}

}  // namespace

std::vector<TTaskData> TasksFromDocument(const KOVAXmlParser& doc) {
  std::vector<TTaskData> tasks;
  TTaskData working;
  CarriedTexts texts;
  for (const KOVAXmlParser::Element* entry : Entries(doc, "schedule")) {
    ForEachField(*entry, [&](const std::string& field, const std::string& text) {
      SetTaskField(working, field, text);
      texts.Set(field, text.size());
    });
    texts.Taken();
    tasks.push_back(working);
  }
  return tasks;
}

const char* CompanionRootName(Companion kind) {
  switch (kind) {
    case Companion::Notifications:
      return "ScheduleNotifications";
    case Companion::Equipment:
      return "ScheduleEquipment";
    case Companion::Personnel:
      return "SchedulePersonnel";
    case Companion::Parameters:
      return "ScheduleParameters";
    case Companion::Stations:
      return "ScheduleStations";
    case Companion::Borings:
      return "ScheduleBorings";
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

// The files present come as a set, taken whole or not at all (see
// DropIns::TakeDocuments): a companion file that cannot be read leaves the
// tasks in use as they are, as a schedule file that cannot be read does.
std::optional<std::vector<TTaskData>> ReadScheduleSet(DropIns& dropIns,
                                                      const ScheduleFiles& paths) {
  if (!dropIns.Delivered(paths.schedule)) return {};
  static constexpr Companion kCompanions[] = {Companion::Notifications, Companion::Equipment,
                                              Companion::Personnel,     Companion::Parameters,
                                              Companion::Stations,      Companion::Borings};
  const std::vector<DropInFile> delivery = {
      {paths.schedule},
      {paths.notifications},
      {paths.equipment},
      {paths.personnel},
      {paths.parameters},
      {paths.stations},
      {paths.borings},
      // Delivered with the schedule but not used by the service.
      {paths.boringDefaults, false},
  };
  std::vector<TTaskData> fresh;
  if (!dropIns.TakeDocuments(delivery, [&](size_t i, const KOVAXmlParser& doc) {
        if (i == 0)
          fresh = TasksFromDocument(doc);
        else
          AttachCompanion(doc, kCompanions[i - 1], fresh);
      }))
    return {};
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
    std::unique_ptr<platform::ReadableFile> file;
    platform::Status s = files.OpenForReading(path, &file);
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
  if (doc.Save(files, path)) {
    log.ClearProblem(key);
  } else {
    log.ReportProblem("error", key, "Cannot rewrite " + path);
  }
}

}  // namespace stores
