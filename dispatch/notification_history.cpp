#include "dispatch/notification_history.h"

#include "platform/datetime.h"
#include "service/data_manager.h"
#include "xml/escape.h"

namespace dispatch {

std::string HistoryRecordText(const SAMPLESPACE::SEvent& r, size_t historyId) {
  using xml::ElementLine;
  return "\r\n<History>\n" +
         ElementLine("\t", "HistoryID", std::to_string(historyId)) +
         ElementLine("\t", "ProjectID", r.ProjectID) +
         ElementLine("\t", "ScheduleID", std::to_string(r.ScheduleID)) +
         ElementLine("\t", "TaskName", r.TaskName) +
         ElementLine("\t", "EventID", std::to_string(r.EventID)) +
         ElementLine("\t", "Event", r.Event) +
         ElementLine("\t", "EventDate", platform::FloatText(r.EventDate)) +
         ElementLine("\t", "Method", r.Method) +
         ElementLine("\t", "Personnel", r.Personnel) +
         ElementLine("\t", "Message", r.Message) +
         ElementLine("\t", "Result", r.Result) + "\r\n</History>\n";
}

}  // namespace dispatch

void TKarrowinDataManager::WriteNotificationHistory(const SAMPLESPACE::SEvent& record) {
  // One write call, so a crash never leaves half a record behind.
  platform::Status s = Files.AppendToFile(
      NotificationHistoryFile, dispatch::HistoryRecordText(record, Schedule.History.size()));
  if (s.ok()) {
    ClearProblem("history-write");  // a later failure is news again
    return;
  }
  ReportProblem("error", "history-write",
                "Cannot append to the notification history " + NotificationHistoryFile + " (" +
                    s.reason() + ")");
}
