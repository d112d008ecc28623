// Internal messages in User_Notifications.xml and the schedule files that
// go to field staff.
#pragma once

#include <string>

#include "records/records.h"

namespace dispatch {

// The notification as the internal message's Content.
std::string InternalMessageContent(const SAMPLESPACE::SEvent& event);

// One Message element of User_Notifications.xml.
std::string MessageRecordText(int personnelID, double eventDate, const std::string& subject,
                              const std::string& content);

// The task's exported schedule under the data store.
std::string ScheduleFilePath(const std::string& datastoreDir, int scheduleID);

// The name a schedule is uploaded under, e.g. "7_Schedule_42.xml".
std::string RemoteScheduleName(int personnelID, int scheduleID);

}  // namespace dispatch
