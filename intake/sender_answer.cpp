/*
 * Decides whether a received mail gets an automatic answer, words it, and sends it later from the
 * journal. AnswerFor weighs the settings, the record of the handling and the sender, and writes
 * nothing itself; WaitingAnswer packs its result into a journal record that carries the whole
 * text. SendWaitingAnswers reads such records back, mails them and records how the finished ones
 * ended. The journal links the two halves, so an answer can still go out after a restart, when its
 * mail has left the server.
 */
#include "intake/sender_answer.h"

#include "datafolder/problem_kinds.h"
#include "dispatch/send_email.h"
#include "intake/senders.h"
#include "platform/datetime.h"
#include "platform/strings.h"
#include "scheduling/delivery_retry.h"

namespace intake {

namespace {

// Sent as the Auto-Submitted value of both the answer and its copy, so that other robots can tell
// not to reply.
constexpr char kAutoReplied[] = "auto-replied";

// The subjects the handlers know, as a sender must write them.
constexpr const char* kKeywords[] = {
    "Lab sample received",          "Lab sample disposed", "Lab sample stored",
    "Lab analysis attached",        "Lab sample analysed", "Sample attached for Project",
    "Station attached for Project", "Borehole attached",   "Project attached"};

// The separator goes in only once `out` holds text: {"a", "b"} with ", " gives "a, b", and no
// parts give an empty string.
std::string Joined(const std::vector<std::string>& parts, const char* between) {
  std::string out;
  for (const std::string& part : parts) out += (out.empty() ? "" : between) + part;
  return out;
}

// The envelope sender (Return-Path) where the mail names one, else its From.
std::string EnvelopeSender(const net::ReceivedMail& mail) {
  std::string_view path = platform::Trim(mail.returnPath);
  if (path.size() >= 2 && path.front() == '<' && path.back() == '>')
    path = platform::Trim(path.substr(1, path.size() - 2));
  return path.empty() ? std::string(platform::Trim(mail.from)) : std::string(path);
}

std::string Received(const Context& ctx, const net::ReceivedMail& mail) {
  // One clock reading serves both texts, so the date and the time cannot fall on two sides of
  // midnight.
  const double now = ctx.clock.Now();
  std::string text = "We received your mail \"" + mail.subject + "\" on " +
                     platform::DateText(now) + " at " + platform::TimeText(now);
  std::vector<std::string> names;
  for (const net::MailAttachment& a : mail.attachments) names.push_back(a.fileName);
  if (!names.empty()) text += ", with the attachments " + Joined(names, ", ");
  return text + ".\r\n";
}

// The branches match the two problems AnswerFor lets through. The second one needs at least one
// missing value, because front() on an empty vector is undefined.
std::string Body(const Context& ctx, const net::ReceivedMail& mail,
                 const stores::JournalRecord& record) {
  std::string body =
      "This is an automatic answer of the Karrowin data service; please do not answer it.\r\n\r\n" +
      Received(ctx, mail);
  if (record.outcome == stores::outcome::kUnrecognised) {
    body +=
        "No part of the service recognised it: its subject names no kind of report the service "
        "takes, so it was kept as it came and not processed. The subject of a report must "
        "contain one of these, written as here:\r\n";
    for (const char* keyword : kKeywords) body += "  " + std::string(keyword) + "\r\n";
    body += "Please send the report again with one of them in its subject.\r\n";
  } else {
    // With kinds {"lab"} and missing {"Sample Number", "Lab Reference ID"} this reads "(lab), but
    // its text lacks Sample Number, Lab Reference ID", and the first missing label serves as the
    // example line "Sample Number: value".
    body += "It was taken as a report (" + Joined(record.kinds, ", ") + "), but its text lacks " +
            Joined(record.missing, ", ") + ". Each value goes on a line of its own, as \"" +
            record.missing.front() +
            ": value\". What it carried was processed as it came; please send the missing "
            "values in a report of their own.\r\n";
  }
  return body + "\r\nThe service does not open attachments to judge them.\r\n";
}

}  // namespace

std::optional<SenderAnswer> AnswerFor(const Context& ctx, const net::ReceivedMail& mail,
                                      const stores::JournalRecord& record) {
  const config::SPrefs& prefs = ctx.prefs;
  // SenderAllowed takes an empty list as everyone, so a blank setting has to end here, before that
  // function is asked.
  if (!prefs.ReplyOnProblem || platform::Trim(prefs.AllowedSenders).empty() || !ctx.journal)
    return std::nullopt;
  SenderAnswer answer;
  if (record.outcome == stores::outcome::kUnrecognised)
    answer.problem = record.outcome;
  else if (record.outcome == stores::outcome::kHandled && !record.missing.empty())
    answer.problem = "lacks " + Joined(record.missing, ", ");
  else
    return std::nullopt;
  answer.to = EnvelopeSender(mail);
  // Both addresses must be on the list: the envelope sender because the answer goes there, and
  // From because the two can differ.
  if (!SenderAllowed(answer.to, prefs.AllowedSenders) ||
      !SenderAllowed(mail.from, prefs.AllowedSenders) ||
      !ReceiptAllowed(mail, prefs.EMail.Username))
    return std::nullopt;
  // The problem text is part of what is counted, so "lacks Sample Number" and "lacks Lab Reference
  // ID" are two problems and may each be answered on the same day.
  if (ctx.journal->AnswersOn(prefs.DatastoreDir, ctx.clock.Now(), answer.to, answer.problem) > 0)
    return std::nullopt;
  answer.subject = "Auto: " + std::string(platform::Trim(mail.subject)).substr(0, 200);
  answer.body = Body(ctx, mail, record);
  return answer;
}

// `from` holds the address the answer goes to, not its author. The time is that of the told mail,
// so the retry period in SendWaitingAnswers runs from there.
stores::JournalRecord WaitingAnswer(const stores::JournalRecord& told, const SenderAnswer& answer) {
  stores::JournalRecord r;
  r.time = told.time;
  r.source = stores::source::kAnswer;
  r.from = answer.to;
  r.subject = answer.subject;
  r.id = told.id;
  r.digest = told.digest;
  r.outcome = stores::outcome::kAnswerWaiting;
  r.why = answer.problem;
  r.body = answer.body;
  return r;
}

Outcome SendWaitingAnswers(const Context& ctx, const dispatch::Context& mail) {
  Outcome outcome;
  if (!ctx.journal) return outcome;
  const std::string& store = ctx.prefs.DatastoreDir;
  const stores::JournalBounds bounds{ctx.prefs.JournalDays, ctx.prefs.JournalKeptMB};
  const double now = ctx.clock.Now();
  // Each record is a copy, because the loop turns it into the final record before writing it back.
  for (stores::JournalRecord answer : ctx.journal->WaitingAnswers(store, now)) {
    if (!mail.tick.mailRouteFailure.empty()) break;  // it waits for the route
    const std::string key = datafolder::problem::kAnswer.Key(answer.from);
    const std::string what = "The answer to " + answer.from + " about \"" + answer.why + "\"";
    try {
      dispatch::SendEmail(mail, answer.from, answer.subject, answer.body, {}, kAutoReplied);
      ctx.log.ClearProblem(key);
      answer.outcome = stores::outcome::kAnswered;
    } catch (const net::NetError& e) {
      ++outcome.failures;
      // The remaining answers would meet the same route, so the round ends; nothing was written,
      // and this one still waits in the journal.
      if (e.kind() == net::FailureKind::Route) break;  // logged by the route
      // Skipping the journal write keeps the record waiting with its old time, so repeated
      // refusals do not extend the period.
      if (e.kind() == net::FailureKind::Temporary && now - answer.time < scheduling::kRetryDays) {
        ctx.log.ReportProblem(
            "error", key,
            what + " refused for now (" + e.what() + "); tried again each cycle for a day",
            datafolder::Counting::kByStep);
        continue;
      }
      ctx.log.ReportProblem("error", key, what + " refused (" + e.what() + "); dropped",
                            datafolder::Counting::kByStep);
      // The dropped answer is finished, so its problem is not left open for the next answer to
      // this sender.
      ctx.log.ClearProblem(key);
      answer.outcome = stores::outcome::kAnswerDropped;
    }
    // The copy below still needs the text after the journal record has been emptied of it.
    const std::string body = answer.body;
    answer.body.clear();
    answer.time = now;
    // The id and digest are unchanged, so this takes the place of the waiting record. It is
    // written before the copy is tried, so a failing copy cannot cause the answer to be sent
    // twice.
    ctx.journal->Record(store, answer, bounds);
    if (answer.outcome != stores::outcome::kAnswered || ctx.prefs.ProblemCopyTo.empty()) continue;
    try {
      dispatch::SendEmail(mail, ctx.prefs.ProblemCopyTo, answer.subject,
                          "A copy of the answer sent to " + answer.from + ":\r\n\r\n" + body, {},
                          kAutoReplied);
      ctx.log.ClearProblem(datafolder::problem::kAnswerCopy.Key());
    } catch (const std::exception& e) {
      // Counts as a failure of the round, but the answer itself stays recorded as answered.
      ++outcome.failures;
      ctx.log.ReportProblem("error", datafolder::problem::kAnswerCopy.Key(),
                            "The copy of an answer to [LabMail] ProblemCopyTo " +
                                ctx.prefs.ProblemCopyTo + " could not be sent (" + e.what() +
                                "); it is not sent again",
                            datafolder::Counting::kByStep);
    }
  }
  return outcome;
}

}  // namespace intake
