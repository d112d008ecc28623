// The service's dispatch operations: each hands the service's state to the
// dispatch (dispatch/) and adds what it did to the tick's summary.
#include "dispatch/dispatch.h"
#include "dispatch/internal_message.h"
#include "dispatch/notification_history.h"
#include "dispatch/send_email.h"
#include "dispatch/sms.h"
#include "service/data_manager.h"
#include "stores/notification_history_file.h"

namespace {

void Count(TickSummary& tick, const dispatch::Tally& tally) {
  tick.notificationsSent += tally.notificationsSent;
  tick.failures += tally.failures;
}

}  // namespace

dispatch::DispatchOutcome TKarrowinDataManager::DispatchEvent(
    SAMPLESPACE::SEvent event, const dispatch::DeliveryMemory& before) {
  dispatch::DispatchOutcome outcome = dispatch::DispatchEvent(
      dispatchContext, std::move(event), History.LastEventID(), History.size(), before);
  for (const SAMPLESPACE::SEvent& record : outcome.records) History.Add(record);
  Count(lastTick, outcome.tally);
  return outcome;
}

void TKarrowinDataManager::SendEmail(const std::string& recipient, const std::string& subject,
                                     const std::string& body,
                                     std::vector<net::MailAttachment> attachments) {
  dispatch::SendEmail(dispatchContext, recipient, subject, body, std::move(attachments));
}

void TKarrowinDataManager::WriteNotificationHistory(const SAMPLESPACE::SEvent& record) {
  stores::WriteNotificationHistory(dispatchContext, record, History.size());
}

// Replaces History with the records of the history file that can be read.
void TKarrowinDataManager::ReadNotificationHistory() {
  History.Clear();
  stores::ReadNotificationHistory(dispatchContext, [this](const SAMPLESPACE::SEvent& record) {
    History.Add(record);
    if (History.size() % 4096 == 0)
      WorkMoved("notification history: " + std::to_string(History.size()) + " records read",
                static_cast<std::int64_t>(History.size()));
  });
}

void TKarrowinDataManager::WriteInternalMessage(SAMPLESPACE::SEvent event,
                                                const ::SPersonnel& person) {
  dispatch::Delivering d;
  d.event = std::move(event);
  d.historyRecords = History.size();
  Count(lastTick, dispatch::WriteInternalMessage(dispatchContext, d, person));
  if (d.record) History.Add(*d.record);
}

void TKarrowinDataManager::ForwardSchedule(const SAMPLESPACE::SEvent& event,
                                           const ::SPersonnel& person) {
  dispatch::Delivering d;
  d.event = event;
  d.historyRecords = History.size();
  Count(lastTick, dispatch::ForwardSchedule(dispatchContext, d, person));
}
