// Answers to senders: which mails get one, what it says, and how it goes
// out through the e-mail route.
#include "intake/sender_answer.h"

#include <gtest/gtest.h>

#include "intake/intake_fixture.h"
#include "intake/journal_records.h"

namespace {

// `headers` must bring its own line ends, as it is put in just before the Subject line; the blank
// line after Subject ends the header.
std::string RawMail(const std::string& from, const std::string& subject, const std::string& text,
                    const std::string& headers = "") {
  return "From: " + from + "\r\n" + headers + "Subject: " + subject + "\r\n\r\n" + text;
}

class SenderAnswerTest : public intake_testing::IntakeTest {
 protected:
  // Answers are on and one domain is allowed; each test changes only what it is about.
  SenderAnswerTest() {
    prefs.ReplyOnProblem = true;
    prefs.AllowedSenders = "@acme.example";
    prefs.EMail.Username = "data@karrowin.example";
  }
  // The two lists run in parallel, so a mail and its id must be added together.
  void AddMail(const std::string& uidl, const std::string& raw) {
    pop.mailbox.push_back(raw);
    pop.uidls.push_back(uidl);
  }
  // One cycle: the mailbox drained, then the answers waiting sent.
  void Cycle() {
    DrainMailbox();
    const dispatch::Context route{
        {prefs, paths, clock, faults, serviceLog}, people, smtp, http, ftp, tick};
    outcome.Add(intake::SendWaitingAnswers(Context(), route));
    // A route failure left in the tick would stop SendWaitingAnswers at its first answer in the
    // next cycle.
    tick = {};
  }
  // The journal also holds records of the mails themselves, so only those whose source is an
  // answer are picked.
  std::vector<stores::JournalRecord> Answers() {
    std::vector<stores::JournalRecord> answers;
    for (const stores::JournalRecord& r : stores::ReadJournal(realFiles, store, 0).records)
      if (r.source == stores::source::kAnswer) answers.push_back(r);
    return answers;
  }

  TPersonnel people;
  dispatch::TickState tick;
};

TEST_F(SenderAnswerTest, OneAnswerToTheRightSenderAndNoneWhereTheRulesForbidIt) {
  // Return-Path and From differ here, so the check on `to` below shows which of them the answer
  // went to.
  AddMail("u1", RawMail("lab@acme.example", "Hello there", "hi\r\n",
                        "Return-Path: <bounces@acme.example>\r\n"));
  AddMail("u2", RawMail("robot@acme.example", "Out of office", "away\r\n",
                        "Auto-Submitted: auto-replied\r\n"));
  AddMail("u3", RawMail("list@acme.example", "Newsletter", "news\r\n", "List-Id: <n.acme>\r\n"));
  AddMail("u4", RawMail("bulk@acme.example", "Offer", "buy\r\n", "Precedence: bulk\r\n"));
  // Its From is on an allowed domain, so only the null return path can keep it from being
  // answered.
  AddMail("u5", RawMail("null@acme.example", "Bounce", "x\r\n", "Return-Path: <>\r\n"));
  // The one mail here that is refused for its domain rather than for its headers.
  AddMail("u6", RawMail("evil@else.example", "Hello there", "hi\r\n"));
  AddMail("u7", RawMail("lab@acme.example", "Hello again", "hi\r\n",
                        "Return-Path: <bounces@acme.example>\r\n"));  // same problem, same day
  Cycle();
  // Of seven mails only u1 is answered. u7 was drained before any answer went out, so an answer
  // that is still waiting already counts towards the limit of one a day.
  ASSERT_EQ(smtp.sent.size(), 1u);
  const net::OutgoingMail& answer = smtp.sent[0];
  EXPECT_EQ(answer.to, "bounces@acme.example");  // the envelope sender
  EXPECT_EQ(answer.from, "data@karrowin.example");
  EXPECT_EQ(answer.autoSubmitted, "auto-replied");
  EXPECT_EQ(answer.subject, "Auto: Hello there");
  EXPECT_NE(answer.body.find("We received your mail \"Hello there\""), std::string::npos);
  EXPECT_NE(answer.body.find("  Lab sample received\r\n"), std::string::npos) << answer.body;
  const std::vector<stores::JournalRecord> answers = Answers();
  ASSERT_EQ(answers.size(), 1u);  // the waiting record replaced by the answered one
  EXPECT_EQ(answers[0].outcome, "answered");
  EXPECT_EQ(answers[0].from, "bounces@acme.example");
  EXPECT_EQ(answers[0].why, "recognised by no handler");
  EXPECT_EQ(answers[0].body, "");

  // The next cycle, and a new run the same day, answer nothing more.
  AddMail("u8", RawMail("lab@acme.example", "Hello", "hi\r\n",
                        "Return-Path: <bounces@acme.example>\r\n"));
  Cycle();
  // A new journal object stands for a restart: it has to learn of today's answer from the disk.
  journal.emplace(faults, serviceLog);
  AddMail("u9", RawMail("lab@acme.example", "Hello", "hi\r\n",
                        "Return-Path: <bounces@acme.example>\r\n"));
  Cycle();
  EXPECT_EQ(smtp.sent.size(), 1u);
  // The next day it is answered again.
  clock.Advance(86400);
  // 86400 seconds later the same sender and problem fall on another day, so the count starts again
  // from zero.
  AddMail("u10", RawMail("lab@acme.example", "Hello", "hi\r\n",
                         "Return-Path: <bounces@acme.example>\r\n"));
  Cycle();
  EXPECT_EQ(smtp.sent.size(), 2u);
}

TEST_F(SenderAnswerTest, AReportLackingAValueItsHandlerNeedsIsAnsweredWithWhatItLacks) {
  prefs.ProblemCopyTo = "office@karrowin.example";
  // Both ways of lacking a value: "Sample Number" has a label with nothing after it, and "Lab
  // Reference ID" has no line at all.
  AddMail("u1", RawMail("lab@acme.example", "Lab sample received",
                        "Project ID: P7\r\n\r\nSample Number: \r\n\r\nLaboratory: Acme\r\n"));
  AddMail("u2", RawMail("lab@acme.example", "Lab sample received",
                        "Project ID: P7\r\n\r\nSample Number: S4\r\n\r\nLab Reference ID: L1\r\n"
                        "\r\nParameters: pH\r\n"));  // nothing lacks: no answer
  Cycle();
  // One answer and its copy, both for u1; the complete report u2 adds nothing.
  ASSERT_EQ(smtp.sent.size(), 2u);
  EXPECT_EQ(smtp.sent[0].to, "lab@acme.example");
  EXPECT_NE(smtp.sent[0].body.find("It was taken as a report (lab), but its text lacks Sample "
                                   "Number, Lab Reference ID."),
            std::string::npos)
      << smtp.sent[0].body;
  EXPECT_EQ(smtp.sent[1].to, "office@karrowin.example");  // the copy
  EXPECT_NE(smtp.sent[1].body.find("A copy of the answer sent to lab@acme.example"),
            std::string::npos);
  // The copy leaves no record of its own in the journal.
  ASSERT_EQ(Answers().size(), 1u);
  EXPECT_EQ(Answers()[0].why, "lacks Sample Number, Lab Reference ID");
}

// Each pair leaves out one of the two conditions, so either one alone is enough to prevent an
// answer.
TEST_F(SenderAnswerTest, NoneWithoutAllowedSendersOrWhenOff) {
  for (const auto& [reply, allowed] : {std::pair{true, ""}, std::pair{false, "@acme.example"}}) {
    prefs.ReplyOnProblem = reply;
    prefs.AllowedSenders = allowed;
    // The flag becomes "1" or "0", which gives the two mails different ids.
    AddMail("u" + std::to_string(reply), RawMail("lab@acme.example", "Hello there", "hi\r\n"));
    Cycle();
  }
  EXPECT_TRUE(smtp.sent.empty());
  // Nothing was queued either, so no answer could go out in a later cycle.
  EXPECT_TRUE(Answers().empty());
}

TEST_F(SenderAnswerTest, ARouteThatIsDownDelaysItAndARefusalDropsIt) {
  AddMail("u1", RawMail("lab@acme.example", "Hello there", "hi\r\n"));
  // The connection itself fails, which is a fault of the route and not a refusal of this answer,
  // so the record must stay as it was.
  smtp.failOpen = true;
  Cycle();
  EXPECT_TRUE(smtp.sent.empty());
  ASSERT_EQ(Answers().size(), 1u);
  EXPECT_EQ(Answers()[0].outcome, "answer waiting");
  EXPECT_TRUE(pop.mailbox.empty());  // the answer waits in the journal, not the mail

  // Across a restart it still waits, and goes once the route is back.
  journal.emplace(faults, serviceLog);
  smtp.failOpen = false;
  Cycle();
  ASSERT_EQ(smtp.sent.size(), 1u);
  EXPECT_EQ(Answers()[0].outcome, "answered");

  // A refusal for good drops the next one, with one log entry.
  clock.Advance(86400);
  // The day that has passed keeps the first answer from blocking this one. A 5xx reply is
  // permanent in SMTP, so the answer is dropped instead of tried again.
  smtp.refusals.push_back({"RCPT", 550, "lab@acme.example"});
  AddMail("u2", RawMail("lab@acme.example", "Hello there", "hi\r\n"));
  Cycle();
  // A second cycle would send or log the answer again if it were still waiting; the counts below
  // show that it is not.
  Cycle();
  EXPECT_EQ(smtp.sent.size(), 1u);
  // The first day's answered record is kept, and the refused one follows it.
  ASSERT_EQ(Answers().size(), 2u);
  EXPECT_EQ(Answers()[1].outcome, "answer refused");
  EXPECT_EQ(testing_support::Count(Log(), "The answer to lab@acme.example"), 1u) << Log();
}

}  // namespace
