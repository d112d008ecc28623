/*
 * Tests the reading and sorting of SMTP refusals with hand-written dialogues and tables of cases.
 * Trace feeds a list of lines to a fresh SmtpTrace and returns the refusal it kept, while other
 * tests call Sent and Received themselves to look between lines. ClassifySmtpFailure and
 * RefusalFailure are given ready-made refusals, so they are tested apart from the parsing, and
 * RefusalFailure is checked through the text FailureText builds from its result.
 */
#include "net/smtp_failure.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using net::FailureKind;

// Reply 0 and 421 win over the verb: RCPT with 421 is Route, RCPT with 450 Temporary and RCPT with
// 550 Permanent. For verbs other than RCPT and DATA the code makes no difference, so AUTH is Route
// with both 454 and 535.
TEST(ClassifySmtpFailure, RouteRecipientOrMessage) {
  struct Case {
    const char* command;
    int reply;
    FailureKind kind;
  } cases[] = {
      // Nothing refused: cannot connect, TLS, time-out, the server gone.
      {"", 0, FailureKind::Route},
      {"DATA", 0, FailureKind::Route},
      {"", 554, FailureKind::Route},  // greeting
      {"", 421, FailureKind::Route},
      {"EHLO", 550, FailureKind::Route},
      {"HELO", 501, FailureKind::Route},
      {"STARTTLS", 454, FailureKind::Route},
      {"AUTH", 535, FailureKind::Route},
      {"AUTH", 454, FailureKind::Route},
      {"AUTH", 534, FailureKind::Route},
      {"NOOP", 502, FailureKind::Route},
      {"MAIL", 553, FailureKind::Route},  // the sender, the same for every message
      {"MAIL", 451, FailureKind::Route},
      {"RCPT", 421, FailureKind::Route},  // the server is closing
      {"DATA", 421, FailureKind::Route},
      {"RCPT", 450, FailureKind::Temporary},
      {"RCPT", 451, FailureKind::Temporary},
      {"RCPT", 452, FailureKind::Temporary},
      {"DATA", 451, FailureKind::Temporary},
      {"DATA", 452, FailureKind::Temporary},
      {"RCPT", 550, FailureKind::Permanent},
      {"RCPT", 553, FailureKind::Permanent},
      {"DATA", 552, FailureKind::Permanent},
      {"DATA", 554, FailureKind::Permanent},
      {"RSET", 550, FailureKind::Route},
      {"QUIT", 451, FailureKind::Route},
  };
  for (const Case& c : cases) {
    net::SmtpRefusal refusal{c.command, c.reply, "", "", ""};
    EXPECT_EQ(net::ClassifySmtpFailure(refusal), c.kind) << c.command << " " << c.reply;
  }
}

// The lines of one transfer as libcurl's debug callback hands them over.
struct Line {
  bool sent;
  const char* text;
};

net::SmtpRefusal Trace(const std::vector<Line>& lines) {
  net::SmtpTrace trace;
  for (const Line& l : lines) {
    if (l.sent)
      trace.Sent(l.text);
    else
      trace.Received(l.text);
  }
  // Returned by value: refusal() refers into the local trace, which ends here.
  return trace.refusal();
}

// In the login case the line after each 334 is skipped, even one that reads DATA, so the 535 is
// put down to AUTH. In the end-of-data case 354 is below 400 and no challenge, so DATA is still
// the last command when 554 comes. The greeting's 554 comes before anything is sent and keeps its
// empty verb through the later QUIT.
TEST(SmtpTrace, TakesTheCommandTheFirstRefusalAnswered) {
  struct Case {
    const char* name;
    std::vector<Line> lines;
    const char* command;
    // 0 where no reply should count as a refusal; "5\r\n" is three characters long but fails on
    // its second, which is no digit.
    int reply;
    const char* status;
  } cases[] = {
      {"accepted",
       {{false, "220 sink ready\r\n"},
        {true, "EHLO vm\r\n"},
        {false, "250 HELP\r\n"},
        {true, "MAIL FROM:<a@b.test>\r\n"},
        {false, "250 OK\r\n"},
        {true, "RCPT TO:<c@d.test>\r\n"},
        {false, "250 OK\r\n"},
        {true, "DATA\r\n"},
        {false, "354 go ahead\r\n"},
        {false, "250 2.0.0 accepted\r\n"}},
       "",
       0,
       ""},
      {"greeting",
       {{false, "554 5.3.2 no service here\r\n"}, {true, "QUIT\r\n"}, {false, "221 bye\r\n"}},
       "",
       554,
       "5.3.2"},
      {"recipient, then QUIT",
       {{false, "220 ready\r\n"},
        {true, "MAIL FROM:<a@b.test>\r\n"},
        {false, "250 OK\r\n"},
        {true, "RCPT TO:<x@reject.test>\r\n"},
        {false, "550 5.1.1 Mailbox unavailable\r\n"},
        {true, "QUIT\r\n"},
        {false, "221 Bye\r\n"}},
       "RCPT",
       550,
       "5.1.1"},
      {"end of data",
       {{true, "DATA\r\n"},
        {false, "354 End data with <CR><LF>.<CR><LF>\r\n"},
        {false, "554 5.6.0 message refused\r\n"}},
       "DATA",
       554,
       "5.6.0"},
      {"multi-line refusal",
       {{true, "rcpt to:<x@y.test>\r\n"},
        {false, "450-4.2.0 mailbox busy,\r\n"},
        {false, "450 4.2.0 try later\r\n"}},
       "RCPT",
       450,
       "4.2.0"},
      {"login, with the credentials line after the challenge",
       {{true, "AUTH LOGIN\r\n"},
        {false, "334 VXNlcm5hbWU6\r\n"},
        {true, "RGF0YQ==\r\n"},
        {false, "334 UGFzc3dvcmQ6\r\n"},
        {true, "DATA\r\n"},
        {false, "535 5.7.8 Authentication credentials invalid\r\n"}},
       "AUTH",
       535,
       "5.7.8"},
      {"no enhanced status",
       {{true, "STARTTLS\r\n"}, {false, "454 TLS not available\r\n"}},
       "STARTTLS",
       454,
       ""},
      {"a status that is not one",
       {{true, "RCPT TO:<a@b>\r\n"}, {false, "451 4.3 later\r\n"}},
       "RCPT",
       451,
       ""},
      {"garbage replies are no replies",
       {{true, "NOOP\r\n"}, {false, "5\r\n"}, {false, "ab5 no\r\n"}},
       "",
       0,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    net::SmtpRefusal refusal = Trace(c.lines);
    EXPECT_EQ(refusal.reply, c.reply);
    // The verb is copied only together with a refusal, so without one it is empty even though NOOP
    // was sent.
    EXPECT_EQ(refusal.command, c.reply ? c.command : "");
    EXPECT_EQ(refusal.status, c.status);
  }
}

// The first refusal wins within a transfer, so without Clear the 550 would still stand and the 451
// would be ignored.
TEST(SmtpTrace, ClearStartsTheNextTransferAfresh) {
  net::SmtpTrace trace;
  trace.Sent("RCPT TO:<x@reject.test>\r\n");
  trace.Received("550 no\r\n");
  trace.Clear();
  trace.Sent("RCPT TO:<y@tempfail.test>\r\n");
  trace.Received("451 later\r\n");
  EXPECT_EQ(trace.refusal().reply, 451);
  EXPECT_EQ(trace.refusal().command, "RCPT");
}

// Each refused command names its step, with the server's line and, for
// the sender and a recipient, the address.
TEST(RefusalFailure, TheStepTheRefusedCommandEnded) {
  struct Case {
    // Fields in order: verb, code, enhanced status, reply line, address.
    net::SmtpRefusal refusal;
    // The whole message, its server part made from the "SMTP" and "h:25" given below. NOOP has no
    // step of its own, so its verb itself must appear in the text.
    const char* text;
  } cases[] = {
      {{"", 554, "5.3.2", "554 5.3.2 no service here", ""},
       "SMTP server h:25: greeting refused: 554 5.3.2 no service here"},
      {{"EHLO", 550, "", "550 go away", ""}, "SMTP server h:25: greeting refused: 550 go away"},
      {{"STARTTLS", 454, "4.7.0", "454 4.7.0 TLS not available", ""},
       "SMTP server h:25: STARTTLS refused: 454 4.7.0 TLS not available"},
      {{"AUTH", 535, "5.7.8", "535 5.7.8 Authentication credentials invalid", ""},
       "SMTP server h:25: login refused: 535 5.7.8 Authentication credentials invalid"},
      {{"MAIL", 553, "", "553 sender not allowed", "svc@example.test"},
       "SMTP server h:25: sender svc@example.test refused: 553 sender not allowed"},
      {{"RCPT", 550, "5.1.1", "550 5.1.1 Mailbox unavailable", "jane@reject.test"},
       "SMTP server h:25: recipient jane@reject.test refused: 550 5.1.1 Mailbox unavailable"},
      {{"DATA", 554, "5.6.0", "554 5.6.0 message refused", ""},
       "SMTP server h:25: message data refused: 554 5.6.0 message refused"},
      {{"NOOP", 502, "", "502 not here", ""}, "SMTP server h:25: NOOP failed: 502 not here"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(net::FailureText("SMTP", "h:25", net::RefusalFailure(c.refusal)), c.text);
}

TEST(SmtpTrace, KeepsTheRefusalsLineAndTheAddressItConcerned) {
  net::SmtpTrace trace;
  EXPECT_FALSE(trace.answered());
  // A reply of any code counts as an answer; a line without three leading digits would not.
  trace.Received("220 ready\r\n");
  EXPECT_TRUE(trace.answered());
  trace.Sent("MAIL FROM:<svc@b.test>\r\n");
  trace.Received("250 OK\r\n");
  trace.Sent("RCPT TO:<x@reject.test>\r\n");
  trace.Received("550 5.1.1 <x@reject.test>: no such user\r\n");
  trace.Sent("QUIT\r\n");
  trace.Received("221 bye\r\n");
  EXPECT_EQ(trace.refusal().line, "550 5.1.1 <x@reject.test>: no such user");
  // Taken from the RCPT line sent, not from the angle brackets in the reply.
  EXPECT_EQ(trace.refusal().address, "x@reject.test");
  trace.Clear();
  // No 334 comes first here, so Sent does read this line; it stops at the space and keeps the verb
  // alone.
  trace.Sent("AUTH PLAIN AGRhdGEAc2VjcmV0\r\n");
  trace.Received("535 5.7.8 no\r\n");
  EXPECT_EQ(trace.refusal().command, "AUTH");
  EXPECT_EQ(trace.refusal().address, "") << "only MAIL and RCPT carry an address";
}

}  // namespace
