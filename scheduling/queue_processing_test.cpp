// The queue pass around its dispatches: whatever one of them fails with
// stays with its event.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include <algorithm>
#include <map>
#include "datafolder/store_layout.h"
#include "dispatch/context.h"
#include "dispatch/dispatch.h"
#include "dispatch/internal_message.h"
#include "net/clients.h"
#include "scheduling/delivery_retry.h"
#include "scheduling/queue_fixture.h"
#include "scheduling/requeue.h"
#include "scheduling/steps_fixture.h"
#include "stores/delivery_ledger.h"
#include "stores/queue_file.h"
#include "tests/builders.h"
#include "tests/test_support.h"

namespace {

using SAMPLESPACE::SEvent;
using scheduling_testing::StepsTest;

class QueuePass : public StepsTest {
 protected:
  std::vector<int> QueueIDs() {
    std::vector<int> ids;
    for (const SEvent& e : queue) ids.push_back(e.EventID);
    return ids;
  }

  // Nobody to reach: a dispatch on it takes no route.
  TPersonnel personnel;
  testing_support::FakeSmtp smtp;
  testing_support::FakeHttp http;
  testing_support::FakeFtp ftp;
  dispatch::TickState tick;
  const dispatch::Context dispatchContext{
      {prefs, paths, clock, faults, serviceLog}, personnel, smtp, http, ftp, tick};
};

TEST_F(QueuePass, AnyFailureOfADeliveryIsContained) {
  const double now = clock.Now();
  queue = {Queued(1, now - 1), Queued(2, now - 1), Queued(3, now - 1)};
  std::vector<int> delivered;
  ProcessQueue([&](const SEvent& event, const dispatch::DeliveryMemory& before) {
    delivered.push_back(event.EventID);
    if (event.EventID == 1) throw std::runtime_error("bad personnel entry");
    if (event.EventID == 2) throw std::runtime_error("");
    return dispatch::EventDispatch(dispatchContext, event, 0, 0, before);
  });
  EXPECT_EQ(delivered, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(QueueIDs(), (std::vector<int>{1, 2}));
  EXPECT_NE(Log().find("could not be delivered: bad personnel entry"), std::string::npos);
}

}  // namespace

namespace {

using platform::EncodeDate;
using SAMPLESPACE::SEvent;
using scheduling_testing::QueueTest;
using testing_support::FakeSmtp;

// Dates count in days, so X is midnight and kNow noon, and the offsets below are fractions of a
// day: 1.0 / 86400 is one second.
const double X = EncodeDate(2026, 5, 10);
const double kNow = X + 0.5;
// Stands once at the head of the dead-letter file, and must stay there when letters are taken out.
const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// Queued events go to Jane (12) and John (15) by e-mail through the fake
// SMTP server; its refusals say what fails.
class QueueProcessing : public QueueTest {
 protected:
  QueueProcessing() {
    clock.Set(kNow);
    prefs.EMail.Username = "karrowin@lab.example";
    personnel = {
        testing_support::PersonBuilder(12, "jane").Email("jane@acme.example").Cell("5550112"),
        testing_support::PersonBuilder(15, "john").Email("john@acme.example").Cell("5550115")};
  }

  // Queued(id, notify) with the id as its extended message, which ends the
  // notification's body.
  static SEvent Due(int eventID, double notifyDate) {
    // Whether the event is really due depends on notifyDate against the clock. Tests also use this
    // for events that must wait.
    SEvent e = Queued(eventID, notifyDate);
    e.ExtendedMsg = std::to_string(eventID);
    return e;
  }

  std::vector<int> QueueIDs() {
    std::vector<int> ids;
    for (const SEvent& e : queue) ids.push_back(e.EventID);
    return ids;
  }

  // "to message": each mail the server took, by recipient and event.
  std::vector<std::string> Mails() {
    std::vector<std::string> mails;
    for (const net::OutgoingMail& m : smtp.sent)
      mails.push_back(m.to.substr(0, m.to.find('@')) + " " + m.body.substr(m.body.rfind(' ') + 1));
    return mails;
  }

  std::string DeadLetters() {
    return testing_support::ReadAll(datafolder::DeadLetterFile(prefs.DatastoreDir));
  }

  void Refuse(const std::string& command, int reply, const std::string& address = "") {
    smtp.refusals.push_back({command, reply, address});
  }

  void TickAt(double now) {
    clock.Set(now);
    Tick();
  }
};

TEST_F(QueueProcessing, DeliversDueEventsInOrderAndKeepsTheRest) {
  queue = {Due(1, kNow - 1), Due(2, kNow + 1.0 / 86400), Due(3, kNow), Due(4, kNow - 0.5),
           Due(5, kNow + 2)};
  ProcessQueue();
  EXPECT_EQ(Mails(),
            (std::vector<std::string>{"jane 1", "john 1", "jane 3", "john 3", "jane 4", "john 4"}));
  EXPECT_EQ(QueueIDs(), (std::vector<int>{2, 5}));
}

TEST_F(QueueProcessing, NothingDueChangesNothing) {
  queue = {Due(1, kNow + 1), Due(2, kNow + 0.1)};
  ProcessQueue();
  EXPECT_TRUE(Mails().empty());
  EXPECT_EQ(QueueIDs(), (std::vector<int>{1, 2}));
  queue = {Due(1, kNow), Due(2, kNow - 3)};
  ProcessQueue();
  EXPECT_TRUE(queue.empty());
}

TEST_F(QueueProcessing, ARefusalForNowStaysWithItsRecipient) {
  queue = {Due(1, kNow - 1), Due(2, kNow - 1), Due(3, kNow + 1)};
  Refuse("RCPT", 451, "john@");
  ProcessQueue();
  EXPECT_EQ(Mails(), (std::vector<std::string>{"jane 1", "jane 2"}));
  EXPECT_EQ(QueueIDs(), (std::vector<int>{1, 2, 3})) << "the refused events keep their place";
  EXPECT_EQ(tally.failures, 2);
  const std::string log = Log();
  EXPECT_NE(log.find("<error> Event 2 (Sample Collected, ProjectID P-100, ScheduleID 7) refused "
                     "for now: email to \"John, Roe*15\" (fake SMTP: RCPT refused with 451); "
                     "it stays in the queue and is tried again each cycle for a day from the "
                     "first refusal, Date: "),
            std::string::npos)
      << log;

  // The next tick tries again, and only for the recipient it missed.
  TickAt(kNow + 0.1);
  EXPECT_EQ(Log(), log) << "the same refusal is logged once";
  smtp.refusals.clear();
  TickAt(kNow + 0.2);
  EXPECT_EQ(Mails(), (std::vector<std::string>{"jane 1", "jane 2", "john 1", "john 2"}));
  EXPECT_EQ(QueueIDs(), (std::vector<int>{3}));
  EXPECT_EQ(DeadLetters(), "");
}

TEST_F(QueueProcessing, AFreshEventServesEveryone) {
  // Once an event is delivered its memory is gone: an equal event queued
  // later starts afresh.
  queue = {Due(1, kNow - 1)};
  Refuse("RCPT", 451, "john@");
  ProcessQueue();
  smtp.refusals.clear();
  ProcessQueue();
  EXPECT_EQ(Mails(), (std::vector<std::string>{"jane 1", "john 1"}));
  queue = {Due(1, kNow - 1)};
  ProcessQueue();
  EXPECT_EQ(Mails(), (std::vector<std::string>{"jane 1", "john 1", "jane 1", "john 1"}));
}

TEST_F(QueueProcessing, ARecipientRefusedForGoodIsSetAsideAlone) {
  queue = {Due(1, kNow - 1), Due(2, kNow - 1)};
  queue[0].Message = "a < b & \"c\"";
  Refuse("RCPT", 550, "john@");
  ProcessQueue();
  EXPECT_EQ(Mails(), (std::vector<std::string>{"jane 1", "jane 2"}));
  EXPECT_EQ(QueueIDs(), std::vector<int>{});
  const SEvent& e = Due(1, kNow - 1);
  const std::string letter1 =
      "\r\n<Event>\n" + std::string("\r\n\t<ProjectID>P-100</ProjectID>\n") +
      "\r\n\t<ScheduleID>7</ScheduleID>\n" + "\r\n\t<TaskName>Well 7</TaskName>\n" +
      "\r\n\t<EventID>1</EventID>\n" + "\r\n\t<Event>Sample Collected</Event>\n" +
      "\r\n\t<EventDate>" + platform::FloatText(e.EventDate) + "</EventDate>\n" +
      "\r\n\t<NotifyDate>" + platform::FloatText(e.NotifyDate) + "</NotifyDate>\n" +
      "\r\n\t<Method>Email</Method>\n" + "\r\n\t<Personnel>John, Roe*15</Personnel>\n" +
      "\r\n\t<Message>a &lt; b &amp; &quot;c&quot;</Message>\n" +
      "\r\n\t<ExtendedMsg>1</ExtendedMsg>\n" + "\r\n\t<SendToField>0</SendToField>\n" +
      "\r\n\t<FieldSendMethod>0</FieldSendMethod>\n" +
      // Why, for --status and for a person reading the file.
      "\r\n\t<Reason>email to &quot;John, Roe*15&quot; (fake SMTP: RCPT refused with "
      "550)</Reason>\n" +
      "\r\n\t<PersonnelID>15</PersonnelID>\n" + "\r\n\t<Served></Served>\n" + "\r\n</Event>\n";
  const std::string letters = DeadLetters();
  EXPECT_EQ(letters.substr(0, kDeclaration.size() + letter1.size()), kDeclaration + letter1);
  EXPECT_NE(letters.find("<EventID>2</EventID>"), std::string::npos);
  EXPECT_EQ(letters.find(kDeclaration, 1), std::string::npos) << "one declaration";
  EXPECT_NE(Log().find("Event 1 (Sample Collected, ProjectID P-100, ScheduleID 7) could not be "
                       "delivered: email to \"John, Roe*15\" (fake SMTP: RCPT refused with 550); "
                       "moved to " +
                       datafolder::DeadLetterFile(prefs.DatastoreDir)),
            std::string::npos)
      << Log();
}

TEST_F(QueueProcessing, ADayOfRefusalsSetsTheRecipientAside) {
  queue = {Due(1, kNow - 1)};
  Refuse("DATA", 452, "john@");
  for (double t : {kNow, kNow + 0.5, kNow + 0.99}) {
    TickAt(t);
    EXPECT_EQ(QueueIDs(), std::vector<int>{1});
  }
  TickAt(kNow + 25.0 / 24);
  EXPECT_EQ(QueueIDs(), std::vector<int>{});
  EXPECT_EQ(Mails(), std::vector<std::string>{"jane 1"}) << "Jane was served once";
  EXPECT_EQ(smtp.sends, 5);
  EXPECT_NE(DeadLetters().find("<Personnel>John, Roe*15</Personnel>"), std::string::npos);
}

// A server that is down delays every event and ages none: one connection
// is tried per tick, not one per message.
TEST_F(QueueProcessing, ARouteFailureNeverAgesAnEvent) {
  queue = {Due(1, kNow - 1), Due(2, kNow - 1)};
  Refuse("AUTH", 535);
  for (int hour = 0; hour <= 25; ++hour) {
    TickAt(kNow + hour / 24.0);
    ProcessQueue();  // a second pass in the same tick tries nothing
  }
  EXPECT_EQ(smtp.opens, 26);
  EXPECT_EQ(QueueIDs(), (std::vector<int>{1, 2}));
  EXPECT_EQ(DeadLetters(), "");
  smtp.refusals.clear();
  TickAt(kNow + 26.0 / 24);
  EXPECT_EQ(Mails(), (std::vector<std::string>{"jane 1", "john 1", "jane 2", "john 2"}));
  EXPECT_EQ(QueueIDs(), std::vector<int>{});
  EXPECT_EQ(DeadLetters(), "");
}

// Each kind of e-mail failure, for one event to Jane and John: what waits,
// what is set aside, recorded and logged, and who got mail, after two
// failing ticks or 25 hours of them, and once mended.
TEST_F(QueueProcessing, EmailFailureTable) {
  enum Kind { kRoute, kForNow, kForGood };
  struct Row {
    const char* name;
    Kind kind;
    FakeSmtp::Refusal refusal;  // none: `gone` or `johnsAddress` say what fails
    bool gone;
    const char* johnsAddress;
    const char* logged;
  } rows[] = {
      {"wrong password", kRoute, {"AUTH", 535, ""}, false, nullptr, "AUTH refused with 535"},
      {"greeting refused", kRoute, {"", 554, ""}, false, nullptr, "greeting refused with 554"},
      {"STARTTLS refused",
       kRoute,
       {"STARTTLS", 454, ""},
       false,
       nullptr,
       "STARTTLS refused with 454"},
      {"sender refused", kRoute, {"MAIL", 553, ""}, false, nullptr, "MAIL refused with 553"},
      {"server closing", kRoute, {"RCPT", 421, ""}, false, nullptr, "RCPT refused with 421"},
      {"server gone", kRoute, {}, true, nullptr, "connection refused"},
      {"recipient deferred",
       kForNow,
       {"RCPT", 451, "john@"},
       false,
       nullptr,
       "RCPT refused with 451"},
      {"message deferred",
       kForNow,
       {"DATA", 452, "john@"},
       false,
       nullptr,
       "DATA refused with 452"},
      {"recipient refused",
       kForGood,
       {"RCPT", 550, "john@"},
       false,
       nullptr,
       "RCPT refused with 550"},
      {"message refused",
       kForGood,
       {"DATA", 554, "john@"},
       false,
       nullptr,
       "DATA refused with 554"},
      {"empty address", kForGood, {}, false, "", "no recipient address"},
      {"malformed address", kForGood, {}, false, "john<@acme", "no recipient address"},
  };
  int id = 0;
  for (const Row& row : rows) {
    for (double failingDays : {0.0, 25.0 / 24}) {
      SCOPED_TRACE(std::string(row.name) + (failingDays > 0 ? ", 25 hours" : ", two ticks"));
      ++id;
      const double start = kNow + id;  // a day of its own for each
      const std::string logBefore = Log();
      const size_t mailsBefore = smtp.sent.size();
      const std::string lettersBefore = DeadLetters();
      const size_t recordsBefore = history.size();
      if (!row.refusal.command.empty() || row.refusal.reply) smtp.refusals = {row.refusal};
      smtp.failOpen = row.gone;
      if (row.johnsAddress) personnel[1].Email = row.johnsAddress;
      queue = {Due(id, start)};

      TickAt(start);
      TickAt(start + failingDays + 0.01);
      const bool setAside = row.kind == kForGood || (row.kind == kForNow && failingDays > 0);
      std::vector<std::string> mails;
      for (size_t m = mailsBefore; m < smtp.sent.size(); ++m) mails.push_back(smtp.sent[m].to);
      EXPECT_EQ(mails.size(), row.kind == kRoute ? 0u : 1u);
      EXPECT_EQ(std::count(mails.begin(), mails.end(), "jane@acme.example"),
                row.kind == kRoute ? 0 : 1);
      EXPECT_EQ(QueueIDs(), setAside ? std::vector<int>{} : std::vector<int>{id});
      const std::string letters = DeadLetters().substr(lettersBefore.size());
      EXPECT_EQ(letters.find("<Personnel>John, Roe*15</Personnel>") != std::string::npos, setAside)
          << letters;
      EXPECT_EQ(letters.find("Jane"), std::string::npos);
      EXPECT_EQ(history.size() - recordsBefore, row.kind == kRoute ? 0u : 1u);
      const std::string log = Log().substr(logBefore.size());
      size_t told = 0;
      for (size_t at = log.find(row.logged); at != std::string::npos;
           at = log.find(row.logged, at + 1))
        ++told;
      EXPECT_EQ(told, row.kind == kForNow && setAside ? 2u : 1u) << log;

      smtp.refusals.clear();
      smtp.failOpen = false;
      personnel[1].Email = "john@acme.example";
      TickAt(start + failingDays + 0.02);
      mails.clear();
      for (size_t m = mailsBefore; m < smtp.sent.size(); ++m) mails.push_back(smtp.sent[m].to);
      std::sort(mails.begin(), mails.end());
      const std::vector<std::string> both{"jane@acme.example", "john@acme.example"};
      const std::vector<std::string> janeOnly{"jane@acme.example"};
      EXPECT_EQ(mails, setAside ? janeOnly : both);
      EXPECT_EQ(QueueIDs(), std::vector<int>{});
      EXPECT_EQ(history.size() - recordsBefore, 1u);
    }
  }
}

// The other routes keep what they always recorded, once, while an e-mail
// of the same event waits: a text message is not tried again (a gateway
// that cannot be reached gives one log entry and one "Can not send" record
// for the event), an internal message is not written again, a failed
// schedule upload is logged once and not tried again, and no second record
// is written once the e-mail goes out.
TEST_F(QueueProcessing, OtherRoutesAreTakenOnceWhileAnEmailWaits) {
  prefs.SMSUrl = "https://sms.gateway.example";
  paths.UserNotificationsFile = store + "/Service/User_Notifications.xml";
  testing_support::WriteAll(datafolder::TaskScheduleFile(store, 7), "<Schedule/>");
  http.outcome = net::HttpOutcome::ConnectError;
  ftp.failOpen = true;
  SEvent sms = Due(1, kNow - 1);
  sms.Method = "SMS";
  sms.SendToField = true;
  sms.FieldSendMethod = 1;  // by FTP
  SEvent both = Due(2, kNow - 1);
  both.Method = "Email and SMS";
  SEvent internal = Due(3, kNow - 1);
  internal.Method = "Internal";
  internal.SendToField = true;  // the schedule by e-mail to the field address
  queue = {sms, both, internal};
  Refuse("RCPT", 451, "john@");

  for (int tick = 0; tick < 3; ++tick) {
    if (tick == 2) smtp.refusals.clear();
    TickAt(kNow + tick * 0.01);
  }
  EXPECT_EQ(QueueIDs(), std::vector<int>{});
  EXPECT_EQ(http.calls.size(), 4u) << "two texts for each of two events, once";
  std::vector<std::string> to;
  for (const net::OutgoingMail& m : smtp.sent) to.push_back(m.to);
  EXPECT_EQ(to, (std::vector<std::string>{"jane@acme.example", "jane@field.example",
                                          "john@acme.example", "john@field.example"}));
  std::vector<std::string> results;
  for (const SEvent& r : testing_support::HistoryRecords(paths.NotificationHistoryFile))
    results.push_back(r.Result);
  EXPECT_EQ(results,
            (std::vector<std::string>{"Can not send", "Email sent", "Internal message sent",
                                      "Email sent", "Internal message sent"}));
  const std::string messages = testing_support::ReadAll(paths.UserNotificationsFile);
  size_t written = 0;
  for (size_t at = messages.find("<Message>"); at != std::string::npos;
       at = messages.find("<Message>", at + 1))
    ++written;
  EXPECT_EQ(written, 2u);
  const std::string log = Log();
  size_t smsErrors = 0, uploads = 0;
  for (size_t at = log.find("<SMS Connect Error>"); at != std::string::npos;
       at = log.find("<SMS Connect Error>", at + 1))
    ++smsErrors;
  for (size_t at = log.find("Schedule upload"); at != std::string::npos;
       at = log.find("Schedule upload", at + 1))
    ++uploads;
  EXPECT_EQ(smsErrors, 1u) << log;
  EXPECT_EQ(uploads, 2u) << log;  // one for each recipient's upload
  EXPECT_EQ(ftp.calls, (std::vector<std::string>{"open", "close", "open", "close"}));
}

}  // namespace

namespace {

// A --requeue checks the names it is given against the dead letters before
// it asks for anything: a name that is no digest, or matches no letter, is
// named back.
TEST(RequeueNames, OnlyDigestsOfLettersThereMatch) {
  SEvent a;
  a.EventID = 1;
  a.Personnel = "12";
  const std::string file = kDeclaration + stores::DeadLetterText(a, {"550", 12, ""});
  const std::string digest = stores::EventDigest(a);
  struct Case {
    std::string name;
    bool digestName, matches;
  } cases[] = {
      {stores::ShortDigest(digest), true, true},
      {digest, true, true},
      {"deadbeef0000", true, false},
      {digest.substr(0, 6), true, false},  // only what --status shows, or the whole
      {"x y", false, false},
      {"DEADBEEF0000", false, false},
      {"", false, false},
      {"a\nb", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(scheduling::IsDigestName(c.name), c.digestName);
    EXPECT_EQ(scheduling::UnmatchedNames(file, {c.name}).empty(), c.matches);
  }
  EXPECT_EQ(scheduling::UnmatchedNames(kDeclaration, {digest}), std::vector<std::string>{digest});
}

TEST_F(QueueProcessing, DeadLettersAreNamedByShortOrFullDigestOrAll) {
  SEvent a = Due(1, kNow), b = Due(2, kNow);
  const std::string file = kDeclaration + stores::DeadLetterText(a, {"550", 15, "sms"}) +
                           stores::DeadLetterText(b, {"451 for a day", 12, ""});
  const std::string da = stores::EventDigest(a), db = stores::EventDigest(b);
  struct Case {
    std::vector<std::string> names;
    std::vector<int> taken;
  } cases[] = {
      {{}, {1, 2}},           {{stores::ShortDigest(db)}, {2}}, {{da}, {1}},
      {{"nothing-such"}, {}}, {{da.substr(0, 6)}, {}},  // only what --status shows, or the whole
  };
  for (const Case& c : cases) {
    std::string kept;
    std::vector<int> taken;
    for (const scheduling::TakenLetter& l : scheduling::TakeDeadLetters(file, c.names, &kept))
      taken.push_back(l.event.EventID);
    EXPECT_EQ(taken, c.taken) << c.names.size();
    std::string rest;
    EXPECT_EQ(scheduling::TakeDeadLetters(kept, {}, &rest).size(), 2 - c.taken.size());
  }
  std::string kept;
  const auto all = scheduling::TakeDeadLetters(file, {}, &kept);
  EXPECT_EQ(all[0].note.served, "sms");
  EXPECT_EQ(all[0].note.personnelID, 15);
  EXPECT_EQ(kept, kDeclaration);
}

// A "Sample Required" event whose only recipient refuses for good: one dead
// letter, one attempt, and no raising again however many ticks follow.
TEST_F(QueueProcessing, ADeadLetterOfThisRunBlocksItsRequiredDateAtOnce) {
  const double kNine = 9.0 / 24;
  // Weekly from a Thursday: the next required date is X + 4.
  SAMPLESPACE::TTaskData task = Recurring(7, "FREQ=WEEKLY", X - 3 + kNine);
  task.Notifications[0].Timing = "5 days before";  // due now
  tasks = {task};
  SetNow(X, 8);
  Refuse("RCPT", 550, "jane@");
  Tick();
  const std::string letters = DeadLetters();
  EXPECT_NE(letters.find("<Personnel>Jane, Doe*12</Personnel>"), std::string::npos);
  EXPECT_TRUE(queue.empty());

  // Even a file that cannot be read again knows the letter.
  faults.Fail(platform::FaultFileSystem::Op::OpenForReading, EACCES, "DeadLetters.xml");
  Tick();
  faults.Heal();
  for (int tick = 0; tick < 3; ++tick) {
    clock.Advance(600);
    Tick();
  }
  EXPECT_EQ(smtp.sends, 1);
  EXPECT_EQ(DeadLetters(), letters);
  EXPECT_TRUE(queue.empty());
  EXPECT_TRUE(history.empty());
}

}  // namespace
