// The schedule file, its six companion files and the status write-back.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "datafolder/service_log.h"
#include "platform/file_system.h"
#include "records/records.h"
#include "stores/drop_ins.h"
#include "xml/xml_parser.h"

namespace stores {

// The tasks of a loaded schedule file (root `schedule`), in file order, with
// empty lists. One working record serves every entry. Throws
// platform::ConvertError for a number that does not convert, and for
// entries that carry more text than a drop-in can hold (see CarriedTexts);
// so does AttachCompanion.
std::vector<SAMPLESPACE::TTaskData> TasksFromDocument(const KOVAXmlParser& doc);

// The companion files, in the order they are read.
enum class Companion { Notifications, Equipment, Personnel, Parameters, Stations, Borings };

// Root name of a companion file ("ScheduleEquipment" ...).
const char* CompanionRootName(Companion kind);

// Appends each line of a loaded companion file to the list of the task its
// ProjectID and ScheduleID name (the last such task; a line for no task is
// dropped). All lines are converted before any is attached, so a file that
// throws platform::ConvertError leaves `tasks` unchanged.
void AttachCompanion(const KOVAXmlParser& doc, Companion kind,
                     std::vector<SAMPLESPACE::TTaskData>& tasks);

// Sets the Status text of every entry of a loaded schedule file whose
// ProjectID and ScheduleID, listed before Status, match. The two matches
// carry over from entry to entry, as the file was always read. Throws
// platform::ConvertError for a ScheduleID met while the project matches
// that is not an integer.
void ApplyScheduleStatus(KOVAXmlParser& doc, const std::string& projectID, int scheduleID,
                         const std::string& status);

// The tasks of a delivered schedule set with their companion files'
// lines, or none when the set was not taken whole (then the tasks in use
// stay as they are). `set` holds the set's eight drop-ins in the order
// datafolder::ScheduleSet gives them.
std::optional<std::vector<SAMPLESPACE::TTaskData>> ReadScheduleSet(
    DropIns& dropIns, const std::vector<std::string>& set);

// Records a task's new status in the schedule file at `path` (the backup of
// the last delivery). A file that cannot be read is left as it is and the
// status not written, with one log entry.
void WriteScheduleStatus(platform::FileSystem& files, datafolder::ServiceLog& log,
                         const std::string& path, const std::string& projectID, int scheduleID,
                         const std::string& status);

}  // namespace stores
