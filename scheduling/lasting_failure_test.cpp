// A failure that lasts, over many ticks of the scheduling steps and the
// queue pass: what it does to the files.
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "datafolder/store_layout.h"
#include "scheduling/delivery_retry.h"
#include "scheduling/queue_fixture.h"
#include "stores/delivery_ledger.h"
#include "tests/builders.h"

namespace {

using platform::EncodeDate;
using platform::FaultFileSystem;
using scheduling_testing::QueueTest;
using testing_support::FakeSmtp;

const double X = EncodeDate(2026, 5, 10);

// A failure that lasts: after the tick that meets it first, ten more ticks
// (ten hours, less than the day a refusal for now is tried) add nothing to
// any file. Every tick raises the task's daily "Sample Required" event
// again unless something blocks its date, and delivers what is due.
class LastingFailure : public QueueTest {
 protected:
  // A run of its own for each row, as after a restart: nothing it queued,
  // recorded or logged before is taken for known.
  void Start() {
    Restart();
    queue.clear();
    history.Clear();
    std::vector<std::string> known;
    for (const auto& [key, problem] : serviceLog.Problems()) known.push_back(key);
    for (const std::string& key : known) serviceLog.ClearProblem(key);
    prefs.SMSUrl = "https://sms.gateway.example";
    personnel = {
        testing_support::PersonBuilder(12, "jane").Email("jane@acme.example").Cell("5550112"),
        testing_support::PersonBuilder(15, "john").Email("john@acme.example").Cell("5550115")};
  }

  // What each file the service writes holds now ("" when missing).
  std::map<std::string, std::string> Files() {
    std::map<std::string, std::string> contents;
    for (const std::string& path :
         {datafolder::DeadLetterFile(store), datafolder::DeliveryLedgerFile(store),
          store + "/Service/Intake_Ledger.txt", paths.QueueFile, QueueMirrorFile(),
          paths.NotificationHistoryFile, paths.UserNotificationsFile, paths.LogFile})
      contents[path] = testing_support::IsFile(path) ? testing_support::ReadAll(path) : "";
    return contents;
  }
};

struct Row {
  const char* name;
  const char* method;     // the rule's Type
  const char* personnel;  // the rule's Personnel
  std::vector<FakeSmtp::Refusal> refusals;
  net::HttpOutcome sms;
  const char* unwritable;  // a store file that cannot be written, or null
  const char* logged;      // what the failure logs
};

TEST_F(LastingFailure, TenTicksGrowNoFile) {
  const Row rows[] = {
      {"route down: wrong password",
       "Email",
       "Jane, Doe*12; John, Roe*15",
       {{"AUTH", 535, ""}},
       net::HttpOutcome::Done,
       nullptr,
       "AUTH refused with 535"},
      {"recipient refused for now",
       "Email",
       "Jane, Doe*12; John, Roe*15",
       {{"RCPT", 451, "john@"}},
       net::HttpOutcome::Done,
       nullptr,
       "RCPT refused with 451"},
      {"recipient refused for good, the other served",
       "Email",
       "Jane, Doe*12; John, Roe*15",
       {{"RCPT", 550, "john@"}},
       net::HttpOutcome::Done,
       nullptr,
       "RCPT refused with 550"},
      {"the only recipient refused for good",
       "Email",
       "John, Roe*15",
       {{"RCPT", 550, "john@"}},
       net::HttpOutcome::Done,
       nullptr,
       "RCPT refused with 550"},
      {"refused for good and set aside, the other refused for now",
       "Email",
       "Jane, Doe*12; John, Roe*15",
       {{"RCPT", 550, "john@"}, {"RCPT", 451, "jane@"}},
       net::HttpOutcome::Done,
       nullptr,
       "RCPT refused with 451"},
      {"SMS gateway down",
       "SMS",
       "Jane, Doe*12; John, Roe*15",
       {},
       net::HttpOutcome::ConnectError,
       nullptr,
       "<SMS Connect Error>"},
      {"e-mail route and SMS gateway down",
       "Email and SMS",
       "Jane, Doe*12; John, Roe*15",
       {{"AUTH", 535, ""}},
       net::HttpOutcome::ConnectError,
       nullptr,
       "<SMS Connect Error>"},
      {"history file unwritable",
       "Email",
       "Jane, Doe*12; John, Roe*15",
       {},
       net::HttpOutcome::Done,
       "Notification_History.xml",
       "Notification_History.xml ("},
      {"history file unwritable, internal messages",
       "Internal",
       "Jane, Doe*12; John, Roe*15",
       {},
       net::HttpOutcome::Done,
       "Notification_History.xml",
       "Notification_History.xml ("},
      {"dead-letter file unwritable",
       "Email",
       "John, Roe*15",
       {{"RCPT", 550, "john@"}},
       net::HttpOutcome::Done,
       "DeadLetters.xml",
       "what cannot be delivered stays in the queue"},
  };
  int task = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ++task;  // a task of its own for each row
    Start();
    SAMPLESPACE::TTaskData t =
        Recurring(task, "FREQ=DAILY", X - 10 + 9.0 / 24, "1 days before");  // due now
    t.Notifications[0].Type = row.method;
    t.Notifications[0].Personnel = row.personnel;
    tasks = {t};
    smtp.refusals = row.refusals;
    http.outcome = row.sms;
    if (row.unwritable) faults.Fail(FaultFileSystem::Op::OpenForWriting, ENOSPC, row.unwritable);
    const std::string logBefore = Log();

    SetNow(X + task, 8);
    Tick();
    EXPECT_NE(Log().find(row.logged, logBefore.size()), std::string::npos) << Log();
    const std::map<std::string, std::string> after1 = Files();
    const size_t queued = queue.size();
    const size_t records = history.size();
    const int sends = smtp.sends;
    for (int tick = 1; tick <= 10; ++tick) {
      SetNow(X + task, 8 + tick);
      Tick();
    }
    const std::map<std::string, std::string> after11 = Files();
    for (const auto& [path, bytes] : after1)
      EXPECT_EQ(after11.at(path).size(), bytes.size()) << path << "\n" << after11.at(path);
    EXPECT_EQ(queue.size(), queued);
    EXPECT_EQ(history.size(), records);
    EXPECT_LE(smtp.sends - sends, 10 * 2) << "at most one try a tick and recipient";
    faults.Heal();
  }
}

}  // namespace
