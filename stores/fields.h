// Field tables of the store files: each sets the record member that a file's
// field name stands for from the field's text. Texts are taken as they are;
// numbers go through platform::StrToInt / StrToFloat and throw
// platform::ConvertError when the text is not one; flags are integers, any
// value but 0 being true. Each returns false for a name the record does not
// have, which the stores ignore.
#pragma once

#include <string>

#include "records/records.h"

namespace stores {

bool SetPersonnelField(SPersonnel& person, const std::string& field, const std::string& text);
bool SetTaskField(SAMPLESPACE::TTaskData& task, const std::string& field, const std::string& text);

// The lines of the companion files (ProjectID and ScheduleID excluded: they
// name the task a line belongs to).
bool SetNotificationField(SAMPLESPACE::STaskNotification& rule, const std::string& field,
                          const std::string& text);
bool SetEquipmentField(SAMPLESPACE::SEquipment& item, const std::string& field,
                       const std::string& text);
bool SetSchedulePersonnelField(SAMPLESPACE::SPersonnel& person, const std::string& field,
                               const std::string& text);
bool SetParameterField(SAMPLESPACE::STaskParameter& parameter, const std::string& field,
                       const std::string& text);
bool SetStationField(SAMPLESPACE::STaskStation& station, const std::string& field,
                     const std::string& text);
bool SetBoringField(SAMPLESPACE::STaskBoring& boring, const std::string& field,
                    const std::string& text);

}  // namespace stores
