// The tick's summary counts every failure the tick met, once per file,
// server or route, logged anew or not; stderr hears each failure entry the
// log receives, and nothing routine.
#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <utility>
#include <vector>

#include <filesystem>

#include "datafolder/service_log.h"
#include "platform/confined_file_system.h"
#include "scheduling/steps_fixture.h"
#include "service/running_fixture.h"

namespace {

using platform::EncodeDate;
using platform::FaultFileSystem;
using platform::Priority;
using scheduling_testing::TaskData;
using testing_support::FakeSmtp;

const double X = EncodeDate(2026, 5, 10);

// A service started on a store of its own, whose people are Jane (12) and
// John (15), reached by e-mail and SMS; what it tells stderr from then on
// is kept.
class TickFailures : public service_testing::RunningService, protected TaskData {
 protected:
  TickFailures() { Service(); }  // makes the fakes
  void Start() {
    std::filesystem::remove_all(store);
    std::filesystem::create_directories(store);
    Restart();
    Settings("[EMail]\nUsername=karrowin@lab.example\n[SMS]\nUrl=https://sms.gateway.example\n");
    testing_support::LayOutStore(store);
    ::SPersonnel jane, john;
    jane.PersonnelID = 12;
    jane.Email = "jane@acme.example";
    jane.CellNumber = "5550112";
    john.PersonnelID = 15;
    john.Email = "john@acme.example";
    john.CellNumber = "5550115";
    DropPersonnel({jane, john});
    Service().ServiceStart();
    HearStderr();
  }
  // The clock at `hour` o'clock of the given day.
  void SetNow(double day, double hour = 12) { clock.Set(day + hour / 24); }
};

struct Row {
  const char* name;
  const char* method;  // of the notification rule, to Jane and John
  std::vector<FakeSmtp::Refusal> refusals;
  net::HttpOutcome sms;
  std::vector<const char*> unwritable;  // store files that cannot be written
  int failures;                         // of the tick
  int sent;                             // notifications sent by it
};

TEST_F(TickFailures, EachFileServerAndRouteThatFailedCountsEveryTick) {
  const Row rows[] = {
      {"nothing fails", "Email", {}, net::HttpOutcome::Done, {}, 0, 2},
      {"the e-mail route down: each message waiting",
       "Email",
       {{"AUTH", 535, ""}},
       net::HttpOutcome::Done,
       {},
       2,
       0},
      {"one recipient refused for now",
       "Email",
       {{"RCPT", 451, "john@"}},
       net::HttpOutcome::Done,
       {},
       1,
       1},
      {"the SMS gateway down: each text", "SMS", {}, net::HttpOutcome::ConnectError, {}, 2, 0},
      {"the history file: one file, however many records",
       "Email",
       {},
       net::HttpOutcome::Done,
       {"Notification_History.xml"},
       1,
       2},
      {"each message not written, and the history",
       "Internal",
       {},
       net::HttpOutcome::Done,
       {"User_Notifications.xml", "Notification_History.xml"},
       3,
       0},
      {"the state file", "Email", {}, net::HttpOutcome::Done, {"Service_State.json"}, 1, 2},
      {"all at once",
       "Email",
       {{"AUTH", 535, ""}},
       net::HttpOutcome::Done,
       {"Service_State.json", "Backups/Queue.xml"},
       4,
       0},
  };
  int task = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ++task;
    Start();
    SAMPLESPACE::TTaskData t =
        Recurring(task, "FREQ=DAILY", X - 10 + 9.0 / 24, "1 days before");  // due now
    t.Notifications[0].Type = row.method;
    t.Notifications[0].Personnel = "Jane, Doe*12; John, Roe*15";
    DropSchedule({t});
    fakes.smtp->refusals = row.refusals;
    fakes.http->outcome = row.sms;
    for (const char* file : row.unwritable)
      faults.Fail(FaultFileSystem::Op::OpenForWriting, EACCES, file);

    SetNow(X + task, 8);
    Service().Timer1Timer();
    EXPECT_EQ(Service().LastTick().failures, row.failures);
    EXPECT_EQ(Service().LastTick().notificationsSent, row.sent);
    faults.Heal();
  }
}

// A server down at start counts in every tick until it answers; the start's
// report of it is not counted again.
TEST_F(TickFailures, AServerDownSinceTheStartCountsInEachTick) {
  WriteSettings("[Other]\nDatastoreDir=" + store +
                "\nTimer=5\n[LabMail]\nServer=pop.acme.example\n");
  fakes.pop->failOpen = true;
  HearStderr();
  Service().ServiceStart();
  std::vector<int> failures = {Service().LastTick().failures};
  Service().Timer1Timer();
  failures.push_back(Service().LastTick().failures);
  fakes.pop->failOpen = false;
  Service().Timer1Timer();
  failures.push_back(Service().LastTick().failures);
  EXPECT_EQ(failures, (std::vector<int>{1, 1, 0}));
  const std::vector<std::pair<Priority, std::string>> told = Told();
  ASSERT_EQ(told.size(), 2u);  // the start's two entries, warnings
  EXPECT_EQ(told[0],
            std::make_pair(Priority::kWarning, std::string("pop: Can not connect to Pop server")));
  EXPECT_EQ(told[1].first, Priority::kWarning);
  EXPECT_EQ(told[1].second.rfind("pop: Pop server pop.acme.example:", 0), 0u) << told[1].second;
}

// A tick that a failure ends early counts that failure too, and the next
// tick that runs to its end clears it.
TEST_F(TickFailures, ATickEndedEarlyCountsWhatEndedIt) {
  bool fail = false;
  progress = [&fail](std::string_view step, std::int64_t count) {
    if (fail && step == "tick" && count == 4) throw std::runtime_error("disk on fire");
  };
  Start();
  fail = true;
  EXPECT_THROW(Service().Timer1Timer(), std::runtime_error);
  EXPECT_EQ(Service().LastTick().failures, 1);
  EXPECT_EQ(State().problems.count("tick"), 1u);
  const std::vector<std::pair<Priority, std::string>> told = Told();
  const std::vector<std::pair<Priority, std::string>> ended = {
      {Priority::kError, "Poll cycle ended early: disk on fire"}};
  EXPECT_EQ(told, ended);
  EXPECT_NE(testing_support::ReadAll(store + "/Service/Service_State.json").find("\"failures\": 1"),
            std::string::npos);
  fail = false;
  Service().Timer1Timer();
  EXPECT_EQ(Service().LastTick().failures, 0);
  EXPECT_EQ(State().problems.count("tick"), 0u);
}

// A failure that lasts is logged and told once, and counted in every tick
// it lasts; the tick after it heals counts none.
TEST_F(TickFailures, ALastingFailureIsToldOnceAndCountedEachTick) {
  Start();
  SAMPLESPACE::TTaskData t = Recurring(1, "FREQ=DAILY", X - 10 + 9.0 / 24, "1 days before");
  t.Notifications[0].Personnel = "Jane, Doe*12";
  DropSchedule({t});
  const std::string history = paths.NotificationHistoryFile;
  faults.Fail(FaultFileSystem::Op::OpenForWriting, EACCES, "Notification_History.xml");

  std::vector<int> failures;
  for (int day = 1; day <= 3; ++day) {
    if (day == 3) faults.Heal();
    SetNow(X + day, 8);
    Service().Timer1Timer();
    failures.push_back(Service().LastTick().failures);
  }
  EXPECT_EQ(failures, (std::vector<int>{1, 1, 0}));
  EXPECT_EQ(fakes.smtp->sent.size(), 3u);
  const std::vector<std::pair<Priority, std::string>> told = Told();
  const std::vector<std::pair<Priority, std::string>> once = {
      {Priority::kError, "Cannot append to " + history + " (Permission denied)"}};
  EXPECT_EQ(told, once);
  EXPECT_EQ(testing_support::Count(Log(), "Cannot append to " + history), 1) << Log();
}

// Each entry of a failure is told with its priority: an "error" entry as an
// error, a subsystem's as a warning; routine entries are not told.
TEST_F(TickFailures, FailureEntriesAreToldWithTheirPriorityAndRoutineOnesNot) {
  Start();
  platform::ConfinedFileSystem own;
  own.SetRoots({dir.path()});
  datafolder::ServiceLog log(own, clock);  // a log of its own, telling stderr
  log.SetFile(dir / "entries.xml");
  log.Write("Service",
            " Karrowin 4.00 Network Data Manager Service started," + log.DateTimeSuffix());
  log.Write("pop", " Pop server connected successfully," + log.DateTimeSuffix());
  log.ReportProblem("error", "k1", "Cannot read /s/Schedule.xml (Permission denied)");
  log.ReportProblem("error", "k1", "Cannot read /s/Schedule.xml (Permission denied)");
  log.ReportProblem("smtp", "mail-route", "E-mail cannot be sent: 535 refused\r\n<3>forged",
                    datafolder::Counting::kByStep);
  log.WriteFailure("SMS Connect Error", "Sample Required" + log.DateTimeSuffix(), Priority::kError);
  const std::vector<std::pair<Priority, std::string>> expected = {
      {Priority::kError, "Cannot read /s/Schedule.xml (Permission denied)"},
      {Priority::kWarning, "smtp: E-mail cannot be sent: 535 refused  [3>forged"},
      {Priority::kError, "SMS Connect Error: Sample Required"}};
  const std::vector<std::pair<Priority, std::string>> told = Told();
  EXPECT_EQ(told, expected);
  // Counted: the problem once, however often met; not what its step counts,
  // nor an entry the caller counts.
  EXPECT_EQ(log.TakeFailures(), 1);
  EXPECT_EQ(log.TakeFailures(), 0);
}

}  // namespace
