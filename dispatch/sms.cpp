#include "dispatch/sms.h"

#include <exception>

#include "datafolder/log.h"
#include "datafolder/problem_kinds.h"
#include "datafolder/store_layout.h"
#include "dispatch/notification_history.h"
#include "dispatch/sms_text.h"

namespace dispatch {
namespace {

// Only the dispatch's first outcome is logged and recorded.
Tally SmsFailed(const Context& ctx, Delivering& d, const std::string& category,
                const std::string& result) {
  // Counted even when an earlier outcome was recorded.
  const Tally failed{.failures = 1};
  if (!d.historyPending) return failed;
  ctx.log.WriteFailure(category, datafolder::LogSafe(d.event.Event) + ctx.log.DateTimeSuffix(),
                       platform::Priority::kError);
  RecordOutcome(ctx, d, result);
  return failed;
}

}  // namespace

Tally SendSms(const Context& ctx, Delivering& d, const ::SPersonnel& person) {
  const config::SPrefs& prefs = ctx.prefs;
  // Without a gateway address the request cannot even be tried.
  if (prefs.SMSUrl.empty()) return WebCopy1ConnectError(ctx, d);
  std::string body =
      SmsFormBody(prefs.SMSApiKey, prefs.SMSApiSecret, prefs.SMSNumber,
                  SmsPhoneNumber(person.CountryCode, person.CellNumber), SmsText(d.event));
  // The gateway takes one request per second at most.
  ctx.clock.Sleep(1000);

  net::HttpOutcome outcome;
  std::string answer;
  try {
    outcome = ctx.webCopy1.Post(SmsEndpoint(prefs.SMSUrl), body, &answer);
    ctx.log.ClearProblem(datafolder::problem::kSmsRequest.Key());
  } catch (const std::exception& e) {
    ctx.log.ReportProblem(
        "error", datafolder::problem::kSmsRequest.Key(),
        "SMS request failed: " + HideSecrets(e.what(), {prefs.SMSApiKey, prefs.SMSApiSecret,
                                                        PercentEncode(prefs.SMSApiKey),
                                                        PercentEncode(prefs.SMSApiSecret)}),
        datafolder::Counting::kByStep);  // the text that did not go out is counted
    outcome = net::HttpOutcome::TransferError;
  }
  // The answer replaces the last one at once; one that cannot be stored is
  // lost to its reader, a transfer error, so an old answer is never read.
  if (outcome == net::HttpOutcome::Done) {
    const std::string resultFile = datafolder::SmsResultFile(prefs.DatastoreDir);
    platform::Status s = ctx.files.WriteFileAtomic(resultFile, answer);
    if (!s.ok()) {
      ctx.log.ReportProblem(
          "error", datafolder::problem::kSmsResult.Key(),
          "Cannot store the SMS gateway's answer in " + resultFile + " (" + s.reason() + ")",
          datafolder::Counting::kByStep);
      outcome = net::HttpOutcome::TransferError;
    } else {
      ctx.log.ClearProblem(datafolder::problem::kSmsResult.Key());
    }
  }
  switch (outcome) {
    case net::HttpOutcome::Done:
      return WebCopy1CopyDone(ctx, d);
    case net::HttpOutcome::ConnectError:
      return WebCopy1ConnectError(ctx, d);
    case net::HttpOutcome::TransferError:
      return WebCopy1Error(ctx, d);
    case net::HttpOutcome::NotFound:
      return WebCopy1URLNotFound(ctx, d);
  }
  return {};
}

Tally WebCopy1CopyDone(const Context& ctx, Delivering& d) {
  std::string result;
  std::string answer;
  if (ctx.files.ReadFile(datafolder::SmsResultFile(ctx.prefs.DatastoreDir), &answer).ok())
    result = SmsOutcome(answer);
  // A gateway refusal is a text that did not go out, as much as a lost
  // connection is: the tick's summary counts both as failures.
  const Tally tally = result == "SMS sent" ? Tally{.notificationsSent = 1} : Tally{.failures = 1};
  RecordOutcome(ctx, d, result);
  return tally;
}

Tally WebCopy1ConnectError(const Context& ctx, Delivering& d) {
  return SmsFailed(ctx, d, "SMS Connect Error", "Can not send");
}

Tally WebCopy1Error(const Context& ctx, Delivering& d) {
  return SmsFailed(ctx, d, "SMS Copy Error", "Can not send");
}

Tally WebCopy1URLNotFound(const Context& ctx, Delivering& d) {
  return SmsFailed(ctx, d, "SMS URL Not Found", "Wrong Cell Number");
}

}  // namespace dispatch
