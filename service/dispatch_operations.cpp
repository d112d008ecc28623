// The service's dispatch operations: each hands the service's state to the
// dispatch (dispatch/) and adds what it did to the tick's summary.
#include "dispatch/dispatch.h"
#include "dispatch/internal_message.h"
#include "dispatch/notification_history.h"
#include "dispatch/send_email.h"
#include "dispatch/sms.h"
#include "service/data_manager.h"

namespace {

void Count(TickSummary& tick, const dispatch::Tally& tally) {
  tick.notificationsSent += tally.notificationsSent;
  tick.failures += tally.failures;
}

}  // namespace

dispatch::Context TKarrowinDataManager::DispatchContext() {
  return {
      .prefs = Prefs,
      .paths = Paths,
      .clock = Clock,
      .files = Files,
      .log = serviceLog,
      .personnel = Personnel,
      .smtp = *Smtp,
      .webCopy1 = *WebCopy1,
      .ftp = *FtpClient,
      .tick = dispatchTick,
      .currentEvent = CurrentEvent,
      .historyPending = HistoryPending,
      .remember =
          [this](const SAMPLESPACE::SEvent& record) {
            History.Add(record);
            return History.size();
          },
      // The delivery ledger's: scheduling decides from it what a later
      // attempt at the event leaves out.
      .served = [this](int personnelID,
                       dispatch::Route route) { RecordServed(personnelID, route); },
      .historyWritten = [this] { NoteHistoryWritten(); },
  };
}

dispatch::DispatchOutcome TKarrowinDataManager::DispatchEvent(
    SAMPLESPACE::SEvent event, const dispatch::DeliveryMemory& before) {
  dispatch::Context context = DispatchContext();
  dispatch::DispatchOutcome outcome =
      dispatch::DispatchEvent(context, std::move(event), History.LastEventID(), before);
  Count(lastTick, outcome.tally);
  return outcome;
}

void TKarrowinDataManager::SendEmail(const std::string& recipient, const std::string& subject,
                                     const std::string& body,
                                     std::vector<net::MailAttachment> attachments) {
  dispatch::Context context = DispatchContext();
  dispatch::SendEmail(context, recipient, subject, body, std::move(attachments));
}

void TKarrowinDataManager::WriteNotificationHistory(const SAMPLESPACE::SEvent& record) {
  dispatch::Context context = DispatchContext();
  dispatch::WriteNotificationHistory(context, record, History.size());
}

// Replaces History with the records of the history file that can be read.
void TKarrowinDataManager::ReadNotificationHistory() {
  History.Clear();
  dispatch::Context context = DispatchContext();
  dispatch::ReadNotificationHistory(context, [this](const SAMPLESPACE::SEvent& record) {
    History.Add(record);
    if (History.size() % 4096 == 0)
      WorkMoved("notification history: " + std::to_string(History.size()) + " records read",
                static_cast<std::int64_t>(History.size()));
  });
}

void TKarrowinDataManager::SendSms(const ::SPersonnel& person) {
  dispatch::Context context = DispatchContext();
  Count(lastTick, dispatch::SendSms(context, person));
}

void TKarrowinDataManager::WebCopy1CopyDone() {
  dispatch::Context context = DispatchContext();
  Count(lastTick, dispatch::WebCopy1CopyDone(context));
}

void TKarrowinDataManager::WebCopy1ConnectError() {
  dispatch::Context context = DispatchContext();
  Count(lastTick, dispatch::WebCopy1ConnectError(context));
}

void TKarrowinDataManager::WebCopy1Error() {
  dispatch::Context context = DispatchContext();
  Count(lastTick, dispatch::WebCopy1Error(context));
}

void TKarrowinDataManager::WebCopy1URLNotFound() {
  dispatch::Context context = DispatchContext();
  Count(lastTick, dispatch::WebCopy1URLNotFound(context));
}

void TKarrowinDataManager::WriteInternalMessage(SAMPLESPACE::SEvent event,
                                                const ::SPersonnel& person) {
  dispatch::Context context = DispatchContext();
  Count(lastTick, dispatch::WriteInternalMessage(context, std::move(event), person));
}

void TKarrowinDataManager::ForwardSchedule(const SAMPLESPACE::SEvent& event,
                                           const ::SPersonnel& person) {
  dispatch::Context context = DispatchContext();
  Count(lastTick, dispatch::ForwardSchedule(context, event, person));
}
