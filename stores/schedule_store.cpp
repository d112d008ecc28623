#include "stores/schedule_store.h"

#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#include "datafolder/problem_kinds.h"
#include "platform/convert.h"
#include "stores/fields.h"
#include "stores/store_document.h"

using SAMPLESPACE::TTaskData;

namespace stores {
namespace {

template <class Record>
using Setter = bool (*)(Record&, std::string_view, std::string_view);

// The tasks of a schedule file: one working record serves every entry.
class TaskFile final : public EntryTaker {
 public:
  TaskFile() : EntryTaker("schedule") {}
  void Entry(const KOVAXmlParser::Element& entry) override {
    ForEachField(entry, [&](std::string_view field, std::string_view text) {
      if (SetTaskField(working_, field, text)) texts_.Set(field, text.size());
    });
    texts_.Taken();
    tasks_.push_back(working_);
  }
  std::vector<TTaskData>& Tasks() { return tasks_; }

 private:
  TTaskData working_;
  CarriedTexts texts_;
  std::vector<TTaskData> tasks_;
};

// The lines of a companion file, converted as they are read and attached
// to their tasks only once every line converted.
// The task of each ProjectID and ScheduleID (the last such task), looked
// up once per line: a scan of the tasks per line would take a large
// schedule set's lines times its tasks.
using Owners = std::map<std::pair<std::string, int>, TTaskData*>;

Owners OwnersOf(std::vector<TTaskData>& tasks) {
  Owners owners;
  for (TTaskData& task : tasks) owners[{task.ProjectID, task.ScheduleID}] = &task;
  return owners;
}

class CompanionLines : public EntryTaker {
 public:
  using EntryTaker::EntryTaker;
  virtual bool Empty() const = 0;
  virtual void AttachTo(const Owners& owners) const = 0;
};

template <class Record>
class LinesOf final : public CompanionLines {
 public:
  LinesOf(Companion kind, Setter<Record> set, std::vector<Record> TTaskData::*list)
      : CompanionLines(CompanionRootName(kind)), set_(set), list_(list) {}

  // One working line for the whole file: fields left out carry over.
  void Entry(const KOVAXmlParser::Element& entry) override {
    ForEachField(entry, [&](std::string_view field, std::string_view text) {
      if (field == "ProjectID")
        working_.ProjectID = text;
      else if (field == "ScheduleID")
        working_.ScheduleID = platform::StrToInt(text);
      else if (!set_(working_.record, field, text))
        return;
      texts_.Set(field, text.size());
    });
    texts_.Taken();
    lines_.push_back(working_);
  }

  bool Empty() const override { return lines_.empty(); }
  void AttachTo(const Owners& owners) const override {
    for (const Line& line : lines_) {
      auto owner = owners.find({line.ProjectID, line.ScheduleID});
      if (owner != owners.end()) (owner->second->*list_).push_back(line.record);
    }
  }

 private:
  struct Line {
    std::string ProjectID;
    int ScheduleID = 0;
    Record record;
  };
  Setter<Record> set_;
  std::vector<Record> TTaskData::*list_;
  Line working_;
  CarriedTexts texts_;
  std::vector<Line> lines_;
};

std::unique_ptr<CompanionLines> LinesFor(Companion kind) {
  switch (kind) {
    case Companion::Notifications:
      return std::make_unique<LinesOf<SAMPLESPACE::STaskNotification>>(kind, SetNotificationField,
                                                                       &TTaskData::Notifications);
    case Companion::Equipment:
      return std::make_unique<LinesOf<SAMPLESPACE::SEquipment>>(kind, SetEquipmentField,
                                                                &TTaskData::Equipment);
    case Companion::Personnel:
      return std::make_unique<LinesOf<SAMPLESPACE::SPersonnel>>(kind, SetSchedulePersonnelField,
                                                                &TTaskData::SchedulePersonnel);
    case Companion::Parameters:
      return std::make_unique<LinesOf<SAMPLESPACE::STaskParameter>>(kind, SetParameterField,
                                                                    &TTaskData::Parameters);
    case Companion::Stations:
      return std::make_unique<LinesOf<SAMPLESPACE::STaskStation>>(kind, SetStationField,
                                                                  &TTaskData::Stations);
    case Companion::Borings:
      return std::make_unique<LinesOf<SAMPLESPACE::STaskBoring>>(kind, SetBoringField,
                                                                 &TTaskData::Borings);
  }
  return nullptr;
}

}  // namespace

std::vector<TTaskData> TasksFromDocument(const KOVAXmlParser& doc) {
  TaskFile file;
  for (const KOVAXmlParser::Element* entry : Entries(doc, "schedule")) file.Entry(*entry);
  return std::move(file.Tasks());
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
  std::unique_ptr<CompanionLines> lines = LinesFor(kind);
  for (const KOVAXmlParser::Element* entry : Entries(doc, CompanionRootName(kind)))
    lines->Entry(*entry);
  lines->AttachTo(OwnersOf(tasks));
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

// The files present come as a set, taken whole or not at all (see
// DropIns::TakeDocuments): a companion file that cannot be read leaves the
// tasks in use as they are, as a schedule file that cannot be read does.
// Each file is taken entry by entry as it is read, so the largest schedule
// never sits in memory as a tree.
std::optional<std::vector<TTaskData>> ReadScheduleSet(DropIns& dropIns,
                                                      const std::vector<std::string>& set) {
  // The companions of the schedule file, in the set's order; the boring
  // defaults come last, delivered with the schedule but not used by the
  // service.
  static constexpr Companion kCompanions[] = {Companion::Notifications, Companion::Equipment,
                                              Companion::Personnel,     Companion::Parameters,
                                              Companion::Stations,      Companion::Borings};
  constexpr size_t kSetSize = std::size(kCompanions) + 2;
  if (set.size() != kSetSize) throw std::logic_error("a schedule set is eight files");
  if (!dropIns.Delivered(set.front())) return {};
  std::vector<DropInFile> delivery;
  for (const std::string& path : set) delivery.push_back({path});
  delivery.back().document = false;
  TaskFile schedule;
  std::vector<std::unique_ptr<CompanionLines>> companions;
  std::vector<DocumentTaker*> takers = {&schedule};
  for (Companion kind : kCompanions) {
    companions.push_back(LinesFor(kind));
    takers.push_back(companions.back().get());
  }
  takers.push_back(nullptr);
  if (!dropIns.TakeDocuments(delivery, takers)) return {};
  std::vector<TTaskData> fresh = std::move(schedule.Tasks());
  Owners owners;
  for (const auto& lines : companions) {
    if (lines->Empty()) continue;
    if (owners.empty()) owners = OwnersOf(fresh);
    lines->AttachTo(owners);
  }
  return fresh;
}

// The file is rewritten whole, in the writer's layout, even when nothing
// matched; a missing file stays missing.
void WriteScheduleStatus(platform::FileSystem& files, datafolder::ServiceLog& log,
                         const std::string& path, const std::string& projectID, int scheduleID,
                         const std::string& status) {
  const std::string key = datafolder::problem::kStatusWrite.Key();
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
