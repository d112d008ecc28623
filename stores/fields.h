// Field tables of the store files: each sets the record member that a file's
// field name stands for from the field's text. Texts are taken as they are;
// numbers go through platform::StrToInt / StrToFloat and throw
// platform::ConvertError when the text is not one; flags are integers, any
// value but 0 being true. Each returns false for a name the record does not
// have, which the stores ignore.
#pragma once

#include <string_view>

#include "records/records.h"

namespace stores {

bool SetPersonnelField(SPersonnel& person, std::string_view field, std::string_view text);
bool SetTaskField(SAMPLESPACE::TTaskData& task, std::string_view field, std::string_view text);

// The lines of the companion files (ProjectID and ScheduleID excluded: they
// name the task a line belongs to).
bool SetNotificationField(SAMPLESPACE::STaskNotification& rule, std::string_view field,
                          std::string_view text);
bool SetEquipmentField(SAMPLESPACE::SEquipment& item, std::string_view field,
                       std::string_view text);
bool SetSchedulePersonnelField(SAMPLESPACE::SPersonnel& person, std::string_view field,
                               std::string_view text);
bool SetParameterField(SAMPLESPACE::STaskParameter& parameter, std::string_view field,
                       std::string_view text);
bool SetStationField(SAMPLESPACE::STaskStation& station, std::string_view field,
                     std::string_view text);
bool SetBoringField(SAMPLESPACE::STaskBoring& boring, std::string_view field,
                    std::string_view text);

}  // namespace stores
