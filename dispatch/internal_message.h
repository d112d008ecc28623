// Internal messages in User_Notifications.xml and the schedule files that
// go to field staff.
#pragma once

#include <string>

#include "dispatch/context.h"
#include "dispatch/delivery.h"
#include "records/records.h"

namespace dispatch {

// The notification as the internal message's Content.
std::string InternalMessageContent(const SAMPLESPACE::SEvent& event);

// One Message element of User_Notifications.xml.
std::string MessageRecordText(int personnelID, double eventDate, const std::string& subject,
                              const std::string& content);

// The name a schedule is uploaded under, e.g. "7_Schedule_42.xml".
std::string RemoteScheduleName(int personnelID, int scheduleID);

// Appends the person's message about d.event to User_Notifications.xml and
// records it in the history, whatever d.historyPending says.
Tally WriteInternalMessage(const Context& ctx, Delivering& d, const ::SPersonnel& person);

// Sends the task's exported schedule of d.event to the person's field
// address by e-mail (the dispatch's first mail, it records the dispatch), or
// uploads it to the FTP server, as the event's FieldSendMethod says. Throws
// what the e-mail failed with; a schedule that cannot be read or uploaded is
// logged and counted, and the dispatch goes on.
Tally ForwardSchedule(const Context& ctx, Delivering& d, const ::SPersonnel& person);

}  // namespace dispatch
