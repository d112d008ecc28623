#include "intake/mail_loop.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "datafolder/store_layout.h"
#include "intake/intake_ledger.h"
#include "intake/intake_service.h"
#include "intake/release.h"
#include "platform/fault_file_system.h"
#include "tests/test_support.h"

namespace {

using platform::FaultFileSystem;
using testing_support::Count;
using testing_support::ReadAll;

std::string Message(const std::string& subject, const std::string& text) {
  return "From: lab@acme.example\r\nSubject: " + subject + "\r\n\r\n" + text;
}

// A report that writes one entry of the project history.
std::string ProjectReport(const std::string& id) {
  return Message("Project attached", "Project ID: " + id + "\r\n\r\nThis message was sent.\r\n");
}

const std::string kNoMail("\0\0\0", 3);

void Append(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::app | std::ios::binary) << bytes;
}

// The intake's context on a fresh store, the mailbox a fake POP3 server.
class MailLoopTest : public ::testing::Test {
 protected:
  MailLoopTest() : disk(dir.path()), faults(disk), log(faults, clock) {
    for (const std::string& folder : datafolder::StoreFolderPaths(store))
      std::filesystem::create_directories(folder);
    prefs.DatastoreDir = store;
    paths = datafolder::StoreFilePaths(store);
    log.SetFile(dir / "log.xml");
    progress = [this](std::string_view step, std::int64_t count) {
      moved.emplace_back(std::string(step), count);
    };
  }

  // One session; receipts are recorded, and their sending does what
  // `receiptOutcome` says.
  intake::Outcome Drain() {
    const intake::Context ctx{prefs,  paths, clock,
                              faults, log,   progress,
                              tasks,  queue, [](platform::Durability) { return true; }};
    return intake::DrainMailbox(
        ctx, pop,
        [this](const intake::LabReceipt& receipt) {
          receipts.push_back(receipt.to);
          return receiptOutcome;
        },
        refused);
  }

  std::string Log() { return ReadAll(dir / "log.xml"); }
  std::string ProjectHistory() { return ReadAll(paths.ProjectHistoryFile); }
  // The reports the ledger knows handled: its pop and ftp lines (the marks
  // of reports being handled name them too).
  std::string Ledger() {
    return testing_support::HandledLedgerLines(ReadAll(datafolder::IntakeLedgerFile(store)));
  }

  testing_support::TempDir dir;
  const std::string store = dir / "store";
  testing_support::FakeClock clock;
  testing_support::DiskFiles disk;
  FaultFileSystem faults;
  datafolder::ServiceLog log;
  config::SPrefs prefs;
  datafolder::StorePaths paths;
  platform::Progress progress;
  std::vector<std::pair<std::string, std::int64_t>> moved;
  std::vector<SAMPLESPACE::TTaskData> tasks;
  std::vector<SAMPLESPACE::SEvent> queue;
  intake::RefusedMails refused;
  testing_support::FakePop pop;
  std::vector<std::string> receipts;
  intake::Outcome receiptOutcome;
};

// What one session does with the mailbox: what it handles and deletes,
// what it leaves on the server and why, in the mailbox's order, and what it
// logs when the server fails.
TEST_F(MailLoopTest, OneSessionHandlesDeletesOrKeepsEachMessage) {
  const std::string big = ProjectReport("big") + std::string(1 << 20, 'x');
  const struct {
    const char* name;
    std::vector<std::string> mailbox;
    std::function<void()> arrange;
    std::vector<std::string> left;  // on the server afterwards
    int handled, failures;
    std::vector<std::string> keptWhy;  // each reason begins so
    const char* logged;                // a log entry, or "" for an empty log
  } cases[] = {
      {"an empty mailbox", {}, nullptr, {}, 0, 0, {}, ""},
      {"every message handled and deleted",
       {ProjectReport("one"), ProjectReport("two"), ProjectReport("three")},
       nullptr,
       {},
       3,
       0,
       {},
       ""},
      {"a message that is no mail stays",
       {ProjectReport("one"), kNoMail, ProjectReport("three")},
       nullptr,
       {kNoMail},
       2,
       0,
       {"it cannot be read as a message: "},
       "<pop> Message 2 could not be read and stays on the server: "},
      {"what stays, in the mailbox's order",
       {big, ProjectReport("two"), kNoMail},
       [this] {
         prefs.MaxReportMB = 1;
         faults.Fail(FaultFileSystem::Op::OpenForWriting, EIO, "Project_History");
       },
       {big, ProjectReport("two"), kNoMail},
       0,
       0,
       {"it is larger than [Other] MaxReportMB", "the store could not be written",
        "it cannot be read as a message: "},
       " bytes, more than [Other] MaxReportMB=1; it stays on the server"},
      {"a failed open",
       {ProjectReport("one")},
       [this] { pop.failOpen = true; },
       {ProjectReport("one")},
       0,
       1,
       {},
       "<pop> Mail server failed (open): connection refused"},
      {"no token to log in with",
       {ProjectReport("one")},
       [this] {
         pop.onCall = [](const std::string& call) {
           if (call == "open") throw net::RouteFailure("no token for labmail");
         };
       },
       {ProjectReport("one")},
       0,
       1,
       {},
       "<pop> Lab mailbox cannot log in: no token for labmail"},
      {"a broken session keeps what it handled",
       {ProjectReport("one"), ProjectReport("two")},
       [this] { pop.failRetrieveAt = 2; },
       {ProjectReport("one"), ProjectReport("two")},
       1,
       1,
       {},
       "<pop> Mail server failed (retrieve): connection reset"},
      {"a failed QUIT",
       {ProjectReport("one")},
       [this] { pop.failClose = true; },
       {ProjectReport("one")},
       1,
       1,
       {},
       "<pop> Mail server failed (close): quit failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pop = testing_support::FakePop();
    prefs.MaxReportMB = config::SPrefs().MaxReportMB;
    faults.Heal();
    std::filesystem::remove(dir / "log.xml");
    std::filesystem::remove(paths.ProjectHistoryFile);
    std::filesystem::remove(datafolder::IntakeLedgerFile(store));
    pop.mailbox = c.mailbox;
    if (c.arrange) c.arrange();

    const intake::Outcome outcome = Drain();

    EXPECT_EQ(pop.mailbox, c.left);
    EXPECT_EQ(outcome.mailsHandled, c.handled);
    EXPECT_EQ(outcome.failures, c.failures);
    ASSERT_EQ(outcome.keptOnServer.size(), c.keptWhy.size());
    for (size_t i = 0; i < c.keptWhy.size(); ++i)
      EXPECT_EQ(outcome.keptOnServer[i].second.rfind(c.keptWhy[i], 0), 0u)
          << outcome.keptOnServer[i].second;
    const std::string logged = Log();
    if (*c.logged)
      EXPECT_EQ(Count(logged, c.logged), 1) << logged;
    else
      EXPECT_EQ(logged, "");
  }
}

TEST_F(MailLoopTest, MessagesAreHandledInTheMailboxsOrderAndDeletedAtQuit) {
  pop.mailbox = {ProjectReport("one"), ProjectReport("two")};
  Drain();
  // The next message is asked for while the one before is handled.
  EXPECT_EQ(pop.calls, (std::vector<std::string>{"open", "uidl 1", "list", "retr 1", "prefetch 2",
                                                 "dele 1", "uidl 2", "retr 2", "dele 2", "quit"}));
  const std::string history = ProjectHistory();
  EXPECT_LT(history.find("<ProjectID>one<"), history.find("<ProjectID>two<")) << history;
  EXPECT_EQ(Count(history, "<ProjectHistory>"), 2) << history;
  EXPECT_EQ(moved, (std::vector<std::pair<std::string, std::int64_t>>{{"mail 1 of 2", 1},
                                                                      {"mail 2 of 2", 2}}));
}

// A message above the limit is named by its UIDL, once however many
// sessions find it; one without a UIDL by its number.
TEST_F(MailLoopTest, AMessageAboveTheLimitIsNamedOnceAndNeverRetrieved) {
  prefs.MaxReportMB = 1;
  pop.mailbox = {ProjectReport("big") + std::string(1 << 20, 'x')};
  const intake::Outcome first = Drain();
  Drain();
  EXPECT_EQ(pop.calls, (std::vector<std::string>{"open", "uidl 1", "list", "quit", "open", "uidl 1",
                                                 "list", "quit"}));
  ASSERT_EQ(first.keptOnServer.size(), 1u);
  const std::string name = "The message of UIDL " + pop.uidls.at(0);
  EXPECT_EQ(first.keptOnServer[0].first, name);
  const std::string entry = name + " is " + std::to_string(pop.mailbox[0].size()) +
                            " bytes, more than [Other] MaxReportMB=1; it stays on the server";
  EXPECT_EQ(Count(Log(), entry), 1) << Log();

  pop.noUidl = true;
  EXPECT_EQ(Drain().keptOnServer.at(0).first, "Message 1");
}

// The next message is asked for ahead only when it may be retrieved at all:
// one above the limit never is, one at the limit is, the last has no next.
TEST_F(MailLoopTest, OnlyAMessageWithinTheLimitIsPrefetched) {
  prefs.MaxReportMB = 1;
  const std::string small = ProjectReport("small");
  const std::string atLimit = small + std::string((1 << 20) - small.size(), 'x');
  pop.mailbox = {small, atLimit + "x", atLimit, small};
  Drain();
  std::vector<std::string> asked;
  for (const std::string& call : pop.calls)
    if (call.rfind("retr", 0) == 0 || call.rfind("prefetch", 0) == 0) asked.push_back(call);
  EXPECT_EQ(asked, (std::vector<std::string>{"retr 1", "retr 3", "prefetch 4", "retr 4"}));
  EXPECT_EQ(pop.mailbox, std::vector<std::string>{atLimit + "x"});
}

// A message of more MIME parts than [Other] MaxMailParts is kept on the
// server like one above MaxReportMB: named once however many sessions find
// it, nothing of it filed, the messages after it handled.
TEST_F(MailLoopTest, AMessageOfTooManyPartsStaysOnTheServerNamedOnce) {
  prefs.MaxMailParts = 20;
  auto withParts = [](int n) {
    std::string raw =
        "From: lab@acme.example\r\nSubject: Project attached\r\n"
        "Content-Type: multipart/mixed; boundary=b\r\n\r\n";
    for (int i = 0; i < n; ++i)
      raw += "--b\r\nContent-Type: text/xml; name=\"Project_" + std::to_string(i) +
             ".xml\"\r\n\r\n<a/>\r\n";
    return raw + "--b--\r\n";
  };
  const std::string many = withParts(20), fits = withParts(19);
  pop.mailbox = {many, fits};
  const intake::Outcome first = Drain();
  pop.mailbox.push_back(ProjectReport("one"));
  const intake::Outcome second = Drain();

  EXPECT_EQ(pop.mailbox, std::vector<std::string>{many});
  EXPECT_EQ(first.mailsHandled + second.mailsHandled, 2);
  ASSERT_EQ(first.keptOnServer.size(), 1u);
  const std::string name = "The message of UIDL " + pop.uidls.at(0);
  EXPECT_EQ(
      first.keptOnServer[0],
      std::make_pair(name, std::string("it has more than 20 MIME parts ([Other] MaxMailParts)")));
  EXPECT_EQ(second.keptOnServer, first.keptOnServer);
  EXPECT_EQ(Count(Log(), "<pop> " + name +
                             " is not read: it has more than 20 MIME parts ([Other] MaxMailParts); "
                             "it stays on the server"),
            1)
      << Log();
  EXPECT_FALSE(std::filesystem::exists(store + "/Service/Uploads/Projects/Project_19.xml"));
  EXPECT_TRUE(std::filesystem::exists(store + "/Service/Uploads/Projects/Project_18.xml"));
  // Fetched in the first session only: neither retrieved nor asked ahead
  // for again while it stays.
  pop.calls.clear();
  pop.mailbox.insert(pop.mailbox.begin(), ProjectReport("three"));
  pop.uidls.insert(pop.uidls.begin(), "u-three");
  Drain();
  EXPECT_EQ(pop.calls, (std::vector<std::string>{"open", "uidl 1", "list", "retr 1", "uidl 2",
                                                 "dele 1", "uidl 2", "quit"}));
  EXPECT_EQ(pop.mailbox, std::vector<std::string>{many});
  // Gone from the server, it is forgotten.
  EXPECT_EQ(refused.size(), 1u);
  pop.mailbox.clear();
  Drain();
  EXPECT_TRUE(refused.empty());
}

// A message whose QUIT never came is found again and only deleted.
TEST_F(MailLoopTest, AMessageHandledBeforeIsOnlyDeleted) {
  pop.mailbox = {ProjectReport("one")};
  pop.failClose = true;
  Drain();
  EXPECT_EQ(Count(Ledger(), "pop\t"), 1);

  pop.failClose = false;
  const intake::Outcome again = Drain();
  EXPECT_TRUE(pop.mailbox.empty());
  EXPECT_EQ(again.mailsHandled, 0);
  EXPECT_EQ(Count(ProjectHistory(), "<ProjectHistory>"), 1);
  EXPECT_EQ(Ledger(), "");  // deleted on the server: nothing left to remember
}

// What the messages were turned into is on disk before QUIT deletes them:
// the machine may die right after.
TEST_F(MailLoopTest, TheStoreIsOnDiskBeforeQuit) {
  pop.mailbox = {ProjectReport("one")};
  pop.onCall = [this](const std::string& call) {
    if (call == "quit") faults.DropUnsyncedData();
  };
  Drain();
  EXPECT_TRUE(pop.mailbox.empty());
  EXPECT_EQ(Count(ProjectHistory(), "<ProjectHistory>"), 1);
}

TEST_F(MailLoopTest, ALedgerThatCannotBeWrittenIsLoggedAndTheMessageStillDeleted) {
  faults.Fail(FaultFileSystem::Op::OpenForWriting, EIO, "Intake_Ledger");
  pop.mailbox = {ProjectReport("one"), ProjectReport("two")};
  EXPECT_EQ(Drain().mailsHandled, 2);
  EXPECT_TRUE(pop.mailbox.empty());
  EXPECT_EQ(Count(Log(), "<error> Cannot write " + datafolder::IntakeLedgerFile(store) +
                             "; a message handled now is handled again if the service stops "
                             "before the mail server deletes it"),
            1)
      << Log();
}

// A lab report that asks for a receipt has it sent once the report is kept,
// and what the sending did is part of what the session did; a report that
// stays on the server sends none.
TEST_F(MailLoopTest, AReceiptGoesOutOnlyForAReportKept) {
  const std::string analysis =
      Message("Lab analysis attached",
              "Project ID: P12 \r\n\r\nSample Number: S4 \r\n\r\nLab Reference ID: LR-9 \r\n\r\n"
              "Parameters: pH\r\n\r\nDate Analysed: 02/06/2026\r\n\r\nProvided by: J. Doe\r\n");
  receiptOutcome.failures = 1;
  receiptOutcome.Keep("a receipt", "why");
  pop.mailbox = {analysis};
  intake::Outcome outcome = Drain();
  EXPECT_EQ(receipts, std::vector<std::string>{"lab@acme.example"});
  EXPECT_EQ(outcome.failures, 1);
  EXPECT_EQ(outcome.keptOnServer, receiptOutcome.keptOnServer);
  EXPECT_TRUE(pop.mailbox.empty());

  receipts.clear();
  faults.Fail(FaultFileSystem::Op::OpenForWriting, EIO, "Lab_History");
  pop.mailbox = {analysis};
  outcome = Drain();
  EXPECT_TRUE(receipts.empty());
  EXPECT_EQ(pop.mailbox, std::vector<std::string>{analysis});
}

// The handlers of a message run under its "being handled" mark, which ends
// with its entry, or with "done" when the message stays on the server.
TEST_F(MailLoopTest, HandlersRunUnderTheMarkOfTheirMessage) {
  pop.mailbox = {ProjectReport("one"), ProjectReport("two")};
  faults.Fail(FaultFileSystem::Op::OpenForWriting, EIO, "Project_History");
  pop.failClose = true;  // the ledger stays as the loop left it
  Drain();
  pop.Open();
  const std::string first = intake::MailEntry(pop.Uidl(1), pop.mailbox[0]);
  const std::string second = intake::MailEntry(pop.Uidl(2), pop.mailbox[1]);
  EXPECT_EQ(ReadAll(datafolder::IntakeLedgerFile(store)), "handling\t" + first + "\ndone\t" +
                                                              first + "\nhandling\t" + second +
                                                              "\ndone\t" + second + "\n");
}

// A message the service died on twice in a row is kept aside at the next
// start: one entry, and from then on neither fetched nor deleted, only
// listed, until a person releases it; then it is handled as any other.
TEST_F(MailLoopTest, AMessageTheServiceDiedOnTwiceIsKeptAsideUntilReleased) {
  pop.mailbox = {ProjectReport("one"), ProjectReport("two")};
  pop.Open();
  const std::string uidl = pop.Uidl(1);
  const std::string entry = intake::MailEntry(uidl, pop.mailbox[0]);
  const std::string digest = entry.substr(entry.rfind('\t') + 1);
  // Two runs that died inside its handlers: each left the mark open.
  for (int death = 1; death <= 2; ++death) {
    Append(datafolder::IntakeLedgerFile(store), "handling\t" + entry + "\n");
    intake::NoteIntakeDeaths(faults, log, store);
  }
  EXPECT_EQ(Count(Log(), "<error> The service died while handling the message of UIDL " + uidl +
                             " (digest " + digest.substr(0, 12) + "); it is tried once more"),
            1)
      << Log();
  EXPECT_EQ(Count(Log(),
                  "<error> The service died twice in a row while handling the message of "
                  "UIDL " +
                      uidl + " (digest " + digest.substr(0, 12) +
                      "); it stays on its server, kept aside until a person releases it with "
                      "NetworkDataService --release " +
                      digest.substr(0, 12)),
            1)
      << Log();

  const std::string logged = Log();
  for (int tick = 0; tick < 2; ++tick) {
    pop.calls.clear();
    const intake::Outcome outcome = Drain();
    EXPECT_EQ(outcome.mailsHandled, tick == 0 ? 1 : 0);
    ASSERT_EQ(outcome.keptOnServer.size(), 1u);
    EXPECT_EQ(outcome.keptOnServer[0].first, "The message of UIDL " + uidl);
    EXPECT_EQ(outcome.keptOnServer[0].second.rfind("the service died twice while handling it", 0),
              0u);
    EXPECT_EQ(pop.mailbox, std::vector<std::string>{ProjectReport("one")});
    for (const std::string& call : pop.calls) EXPECT_NE(call, "retr 1");
  }
  EXPECT_EQ(Log(), logged);  // named once, at the start that kept it aside
  EXPECT_EQ(intake::IntakeLedger(faults, store).Aside().size(), 1u);

  // A person releases it by the digest --status shows.
  testing_support::WriteAll(intake::ReleaseRequestPath(store, "1"), digest.substr(0, 12) + "\n");
  EXPECT_EQ(intake::ApplyReleaseRequests(faults, log, store).size(), 1u);
  EXPECT_FALSE(testing_support::IsFile(intake::ReleaseRequestPath(store, "1")));
  EXPECT_EQ(Drain().mailsHandled, 1);
  EXPECT_TRUE(pop.mailbox.empty());
  EXPECT_EQ(Count(ProjectHistory(), "<ProjectID>one"), 1);
  EXPECT_FALSE(testing_support::IsFile(datafolder::IntakeLedgerFile(store)));
}

// A request that is no list of digests releases nothing and stays, named
// once.
TEST_F(MailLoopTest, AReleaseRequestOfAnythingElseStays) {
  Append(datafolder::IntakeLedgerFile(store), "aside\tpop\tu1\t" + std::string(64, 'a') + "\n");
  testing_support::WriteAll(intake::ReleaseRequestPath(store, "x"), "rm -rf /\n");
  for (int tick = 0; tick < 2; ++tick)
    EXPECT_TRUE(intake::ApplyReleaseRequests(faults, log, store).empty());
  EXPECT_TRUE(testing_support::IsFile(intake::ReleaseRequestPath(store, "x")));
  EXPECT_EQ(Count(Log(), "Cannot release the reports kept aside as "), 1) << Log();
  EXPECT_EQ(intake::IntakeLedger(faults, store).Aside().size(), 1u);
}

}  // namespace
