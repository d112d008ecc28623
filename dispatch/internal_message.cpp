#include "dispatch/internal_message.h"

#include <exception>

#include "dispatch/dispatch.h"
#include "platform/datetime.h"
#include "service/data_manager.h"
#include "xml/escape.h"

namespace dispatch {

std::string InternalMessageContent(const SAMPLESPACE::SEvent& event) {
  return "\r\r Project ID: " + event.ProjectID + "\r Task: " + event.TaskName +
         "\r Status: " + event.Event + "\r " + event.Message;
}

std::string MessageRecordText(int personnelID, double eventDate, const std::string& subject,
                              const std::string& content) {
  using xml::ElementLine;
  return "\r\n<Message>\n" + ElementLine("\t", "PersonnelID", std::to_string(personnelID)) +
         ElementLine("\t", "EventDate", platform::FloatText(eventDate)) +
         ElementLine("\t", "Subject", subject) + ElementLine("\t", "Content", content) +
         "\r\n</Message>\n";
}

std::string ScheduleFilePath(const std::string& datastoreDir, int scheduleID) {
  return datastoreDir + "/Service/Schedules/Schedule" + std::to_string(scheduleID) + ".xml";
}

std::string RemoteScheduleName(int personnelID, int scheduleID) {
  return std::to_string(personnelID) + "_Schedule_" + std::to_string(scheduleID) + ".xml";
}

}  // namespace dispatch

void TKarrowinDataManager::WriteInternalMessage(SAMPLESPACE::SEvent event,
                                                const ::SPersonnel& person) {
  const std::string record = dispatch::MessageRecordText(
      person.PersonnelID, Clock.Now(), dispatch::NotificationSubject(event),
      dispatch::InternalMessageContent(event));
  if (AppendStoreRecord(Paths.UserNotificationsFile, record, datafolder::NewFile::kDeclared))
    ++lastTick.notificationsSent;
  else
    ++lastTick.failures;

  // Every internal message is recorded, whatever HistoryPending says.
  event.Result = "Internal message sent";
  History.Add(event);
  WriteNotificationHistory(event);
}

// Only a regular file inside Service/Schedules leaves, read through the
// file system: a link planted there (to the settings file, say) is refused
// and logged, and nothing is sent.
void TKarrowinDataManager::ForwardSchedule(const SAMPLESPACE::SEvent& event,
                                           const ::SPersonnel& person) {
  const std::string path = dispatch::ScheduleFilePath(Prefs.DatastoreDir, event.ScheduleID);
  if (Files.Kind(path) == platform::FileKind::Missing) return;  // nothing exported for this task
  const std::string key = "forward:" + path;
  std::unique_ptr<platform::ReadableFile> file;
  platform::Status s = Files.OpenForReading(path, &file);
  std::string bytes;
  if (s.ok() && event.FieldSendMethod == 0) s = Files.ReadFile(path, &bytes);
  if (!s.ok()) {
    ++lastTick.failures;
    ReportProblem("error", key,
                  "Schedule file " + path + " is not forwarded: it cannot be read (" + s.reason() +
                      ")");
    return;
  }
  ClearProblem(key);
  if (event.FieldSendMethod == 0) {
    const std::string name = path.substr(path.find_last_of('/') + 1);
    SendEmail(person.FieldEmail, "Schedule " + std::to_string(event.ScheduleID), path,
              {{name, bytes}});
    return;
  }
  const std::string remote = dispatch::RemoteScheduleName(person.PersonnelID, event.ScheduleID);
  try {
    FtpClient->Open();
    FtpClient->ChangeToParentDir();  // Uploads sits beside the login folder
    FtpClient->ChangeCurrentDir("Uploads");
    FtpClient->ChangeCurrentDir("Schedules");
    FtpClient->PutFile(*file, remote);
    FtpClient->Close();
    ClearProblem("schedule-upload:" + remote);
  } catch (const std::exception& e) {
    // The notification itself went out; a missed upload must not stop the
    // dispatch, but the field crew would miss the file, so it is logged.
    ++lastTick.failures;
    ReportProblem("ftp", "schedule-upload:" + remote,
                  "Schedule upload " + remote + " failed: " + e.what());
    try {
      FtpClient->Close();  // the next FTP step starts from a clean connection
    } catch (const std::exception&) {
    }
  }
}
