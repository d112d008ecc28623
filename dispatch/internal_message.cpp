#include "dispatch/internal_message.h"

#include <exception>

#include "datafolder/problem_kinds.h"
#include "datafolder/record_file.h"
#include "datafolder/store_layout.h"
#include "dispatch/dispatch.h"
#include "dispatch/notification_history.h"
#include "dispatch/send_email.h"
#include "platform/datetime.h"
#include "stores/file_limits.h"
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

std::string RemoteScheduleName(int personnelID, int scheduleID) {
  return std::to_string(personnelID) + "_Schedule_" + std::to_string(scheduleID) + ".xml";
}

Tally WriteInternalMessage(const Context& ctx, Delivering& d, const ::SPersonnel& person) {
  SAMPLESPACE::SEvent event = d.event;
  const std::string record =
      MessageRecordText(person.PersonnelID, ctx.clock.Now(), NotificationSubject(event),
                        InternalMessageContent(event));
  std::int64_t before = 0;
  // On disk before the delivery ledger notes the message served.
  const Tally tally =
      datafolder::AppendStoreRecord(ctx.files, ctx.log, ctx.paths.UserNotificationsFile, record,
                                    datafolder::NewFile::kDeclared, "", &before,
                                    datafolder::Counting::kByStep, platform::Durability::Now)
          ? Tally{.notificationsSent = 1}
          : Tally{.failures = 1};
  // The product's programs clear the messages they showed: the one file of
  // the service its group may write.
  if (before == datafolder::kMadeByAppend) ctx.files.SetMode(ctx.paths.UserNotificationsFile, 0660);

  // Every internal message is recorded, whatever historyPending says.
  event.Result = "Internal message sent";
  Record(ctx, d, event);
  return tally;
}

// Only a regular file inside Service/Schedules leaves, read through the
// file system: a link planted there (to the settings file, say) is refused
// and logged, and nothing is sent.
Tally ForwardSchedule(const Context& ctx, Delivering& d, const ::SPersonnel& person) {
  const SAMPLESPACE::SEvent& event = d.event;
  const std::string path = datafolder::TaskScheduleFile(ctx.prefs.DatastoreDir, event.ScheduleID);
  if (ctx.files.Kind(path) == platform::FileKind::Missing) return {};  // nothing exported
  const std::string key = datafolder::problem::kForward.Key(path);
  std::unique_ptr<platform::ReadableFile> file;
  platform::Status s = ctx.files.OpenForReading(path, &file);
  if (s.ok() && file->size() > stores::kTaskScheduleLimit)
    s = platform::TooLarge(file->size(), stores::kTaskScheduleLimit);
  std::string bytes;
  if (s.ok() && event.FieldSendMethod == 0) s = platform::ReadAllOf(*file, &bytes);
  if (!s.ok()) {
    ctx.log.ReportProblem(
        "error", key,
        "Schedule file " + path + " is not forwarded: it cannot be read (" + s.reason() + ")",
        datafolder::Counting::kByStep);
    return {.failures = 1};
  }
  ctx.log.ClearProblem(key);
  if (event.FieldSendMethod == 0) {
    const std::string name = path.substr(path.find_last_of('/') + 1);
    SendEmail(ctx, person.FieldEmail, "Schedule " + std::to_string(event.ScheduleID), path,
              {{name, bytes}});
    RecordOutcome(ctx, d, "Email sent");
    return {};
  }
  const std::string remote = RemoteScheduleName(person.PersonnelID, event.ScheduleID);
  try {
    ctx.ftp.Open();
    ctx.ftp.ChangeToParentDir();  // Uploads sits beside the login folder
    ctx.ftp.ChangeCurrentDir("Uploads");
    ctx.ftp.ChangeCurrentDir("Schedules");
    ctx.ftp.PutFile(*file, remote);
    ctx.ftp.Close();
    ctx.log.ClearProblem(datafolder::problem::kScheduleUpload.Key(remote));
  } catch (const std::exception& e) {
    // The notification itself went out; a missed upload must not stop the
    // dispatch, but the field crew would miss the file, so it is logged.
    ctx.log.ReportProblem("ftp", datafolder::problem::kScheduleUpload.Key(remote),
                          "Schedule upload " + remote + " failed: " + e.what(),
                          datafolder::Counting::kByStep);
    try {
      ctx.ftp.Close();  // the next FTP step starts from a clean connection
    } catch (const std::exception&) {
    }
    return {.failures = 1};
  }
  return {};
}

}  // namespace dispatch
