#include <exception>

#include "datafolder/log.h"
#include "dispatch/sms_text.h"
#include "service/data_manager.h"

namespace {

std::string SmsResultFile(const config::SPrefs& prefs) {
  return prefs.DatastoreDir + "/Service/" + dispatch::kSmsResultName;
}

}  // namespace

void TKarrowinDataManager::SendSms(const ::SPersonnel& person) {
  // Without a gateway address the request cannot even be tried.
  if (Prefs.SMSUrl.empty()) {
    WebCopy1ConnectError();
    return;
  }
  std::string body = dispatch::SmsFormBody(
      Prefs.SMSApiKey, Prefs.SMSApiSecret, Prefs.SMSNumber,
      dispatch::SmsPhoneNumber(person.CountryCode, person.CellNumber),
      dispatch::SmsText(CurrentEvent));
  // The gateway takes one request per second at most.
  Clock.Sleep(1000);

  net::HttpOutcome outcome;
  std::string answer;
  try {
    outcome = WebCopy1->Post(dispatch::SmsEndpoint(Prefs.SMSUrl), body, &answer);
    ClearProblem("sms-request");
  } catch (const std::exception& e) {
    ReportProblem("error", "sms-request",
                  "SMS request failed: " +
                      dispatch::HideSecrets(e.what(), {Prefs.SMSApiKey, Prefs.SMSApiSecret,
                                                       dispatch::PercentEncode(Prefs.SMSApiKey),
                                                       dispatch::PercentEncode(Prefs.SMSApiSecret)}));
    outcome = net::HttpOutcome::TransferError;
  }
  // The answer replaces the last one at once; one that cannot be stored is
  // lost to its reader, a transfer error, so an old answer is never read.
  if (outcome == net::HttpOutcome::Done) {
    const std::string resultFile = SmsResultFile(Prefs);
    platform::Status s = Files.WriteFileAtomic(resultFile, answer);
    if (!s.ok()) {
      ReportProblem("error", "sms-result",
                    "Cannot store the SMS gateway's answer in " + resultFile + " (" + s.reason() +
                        ")");
      outcome = net::HttpOutcome::TransferError;
    } else {
      ClearProblem("sms-result");
    }
  }
  switch (outcome) {
    case net::HttpOutcome::Done: WebCopy1CopyDone(); break;
    case net::HttpOutcome::ConnectError: WebCopy1ConnectError(); break;
    case net::HttpOutcome::TransferError: WebCopy1Error(); break;
    case net::HttpOutcome::NotFound: WebCopy1URLNotFound(); break;
  }
}

void TKarrowinDataManager::WebCopy1CopyDone() {
  std::string result;
  std::string answer;
  if (Files.ReadFile(SmsResultFile(Prefs), &answer).ok()) result = dispatch::SmsOutcome(answer);
  // A gateway refusal is a text that did not go out, as much as a lost
  // connection is: the tick's summary counts both as failures.
  if (result == "SMS sent")
    ++lastTick.notificationsSent;
  else
    ++lastTick.failures;
  if (HistoryPending) RecordCurrentEvent(result);
}

void TKarrowinDataManager::WebCopy1ConnectError() {
  SmsFailed("SMS Connect Error", "Can not send");
}

void TKarrowinDataManager::WebCopy1Error() { SmsFailed("SMS Copy Error", "Can not send"); }

void TKarrowinDataManager::WebCopy1URLNotFound() {
  SmsFailed("SMS URL Not Found", "Wrong Cell Number");
}

// Only the dispatch's first outcome is logged and recorded.
void TKarrowinDataManager::SmsFailed(const std::string& category, const std::string& result) {
  ++lastTick.failures;  // counted even when an earlier outcome was recorded
  if (!HistoryPending) return;
  WriteLog(category, datafolder::LogSafe(CurrentEvent.Event) + DateTimeSuffix());
  RecordCurrentEvent(result);
}
