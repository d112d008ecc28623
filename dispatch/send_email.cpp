#include "dispatch/send_email.h"

#include "datafolder/problem_kinds.h"

namespace dispatch {

void SendEmail(const Context& ctx, const std::string& recipient, const std::string& subject,
               const std::string& body, std::vector<net::MailAttachment> attachments,
               const std::string& autoSubmitted) {
  // The route failed earlier in this tick: every message would fail alike,
  // each after its own time-out.
  if (!ctx.tick.mailRouteFailure.empty())
    throw net::NetError(ctx.tick.mailRouteFailure, net::FailureKind::Route);

  net::OutgoingMail mail;
  mail.from = ctx.prefs.EMail.Username;  // the SMTP account is also the sender
  mail.to = recipient;
  mail.subject = subject;
  mail.body = body;
  mail.attachments = std::move(attachments);
  mail.autoSubmitted = autoSubmitted;

  // The caller gets the send failure, not a failure of closing after it.
  auto closeQuietly = [&ctx] {
    try {
      ctx.smtp.Close();
    } catch (...) {
    }
  };
  try {
    ctx.smtp.Open();
    ctx.smtp.Send(mail);
  } catch (const net::NetError& e) {
    closeQuietly();
    if (e.kind() == net::FailureKind::Route) {
      ctx.tick.mailRouteFailure = e.what();
      ctx.log.ReportProblem("smtp", datafolder::problem::kMailRoute.Key(),
                            std::string("E-mail cannot be sent: ") + e.what() +
                                "; notifications and receipts wait until the server takes them",
                            datafolder::Counting::kByStep);  // each message waiting counts
    }
    throw;
  } catch (...) {
    closeQuietly();
    throw;
  }
  ctx.smtp.Close();
  ctx.log.ClearProblem(datafolder::problem::kMailRoute.Key());
}

}  // namespace dispatch
