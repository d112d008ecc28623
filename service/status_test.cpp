/*
 * Builds small data stores in temporary folders, runs the status reader on them and checks what a
 * caller of --status sees: the exit code, the text and the JSON. A StatusStore starts as a sound
 * store; a test then adds files or alters its in-memory state, and Read() writes that state to
 * disk before reading the store back. Tests that need a damaged or absent state file write the
 * state first, spoil the file and call ReadStoreStatus themselves, since Read() would put a good
 * one back. Times are reckoned from one fixed moment, so results do not depend on the clock.
 */
#include "service/status.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>

#include <nlohmann/json.hpp>

#include "datafolder/log.h"
#include "datafolder/store_layout.h"
#include "platform/datetime.h"
#include "platform/fault_file_system.h"
#include "platform/text_encoding.h"
#include "stores/delivery_ledger.h"
#include "stores/intake_journal.h"
#include "stores/queue_file.h"
#include "tests/test_support.h"

namespace {

using testing_support::TempDir;
using testing_support::WriteAll;

// Noon local time, as a count of days. It is passed to ReadStoreStatus as `now`, so ages such as
// "older than two periods" come out the same on each run.
const double kNow = platform::EncodeDateTime(2026, 12, 16, 12, 0, 0);
// Date-times count in days, so an hour is 1/24: kNow - kHour is 11:00 and kNow + kHour is 13:00.
constexpr double kHour = 1.0 / 24;

// The same arguments give an equal event, which lets a test compute the expected digest from a
// second call instead of keeping the first event. `personnel` is a list of recipients parted by
// semicolons, as in "3;5", and the event falls due at 13:00, an hour after kNow.
SAMPLESPACE::SEvent Event(int id, const std::string& personnel) {
  SAMPLESPACE::SEvent e;
  e.ProjectID = "P1";
  e.ScheduleID = 4;
  e.EventID = id;
  e.Event = "Sample Required";
  e.NotifyDate = kNow + kHour;
  e.Method = "Email";
  e.Personnel = personnel;
  return e;
}

// A dead letter as the service writes it: the queue layout, and why.
std::string DeadLetterFile(const SAMPLESPACE::SEvent& e, const std::string& reason) {
  // XML allows its declaration at the very start of a document and nowhere else, so it goes before
  // the record. The result is a complete file with one letter.
  return datafolder::kXmlDeclaration + stores::DeadLetterText(e, {reason, 5, ""});
}

// A store as the service leaves it after a sound tick an hour ago.
struct StatusStore {
  // The parent folder is made first, because mkdir creates one level at a time. The values below
  // are chosen so that an untouched store gives exit code 0, and a case's other result then comes
  // from what the case itself changed.
  StatusStore() {
    ::mkdir((dir / "Service").c_str(), 0755);
    ::mkdir((dir / "Service/Backups").c_str(), 0755);
    // Started at 07:00 and last ticked at 11:00, seen from noon.
    state.started = kNow - 5 * kHour;
    state.lastTick = kNow - kHour;
    // The period is in milliseconds, unlike the day-based times: 3600000 ms is one hour. The tick
    // is too old after two periods, here two hours, so the baseline's one hour passes, as does 1.9
    // hours in the cases below, while 2.1 hours does not.
    state.periodMs = 3600000;
    // The entries are POP3 and then FTP, the order in which the text prints them. SMTP is not
    // given here and keeps its default.
    state.servers = {"connected", "not configured"};
  }
  // Overwrites whatever a test put at the state file's path, so a test that spoils that file must
  // do so after this call.
  void WriteState() { WriteAll(datafolder::StateFile(dir.path()), service::StateText(state)); }
  // Saves the state and then reads the store from disk, so changes to `state` count when made
  // before the call. It may be called again after the store's files change; nothing is kept from
  // the earlier reading.
  service::StoreStatus Read() {
    WriteState();
    testing_support::DiskFiles files(dir.path());
    return service::ReadStoreStatus(files, dir.path(), kNow);
  }

  TempDir dir;
  service::ServiceState state;
};

// Gives a TEST_F a fresh store whose dir, state and Read() it can use by their bare names. The
// table-driven tests are plain TESTs that make one StatusStore per row, so rows cannot affect each
// other.
class StatusTest : public ::testing::Test, public StatusStore {};

// Each row makes one change to a sound store and states the exit code and a piece of the text.
// Code 1 means that something needs a person; waiting events and notes leave it at 0.
TEST(Status, EachCaseWithItsExitCode) {
  struct Case {
    const char* name;
    std::function<void(StatusStore&)> prepare;
    int exitCode;
    // Matched as a substring, so a row fixes its own wording and leaves the rest of the text free.
    // Where a row includes a newline, it also fixes where the line ends or begins.
    const char* shown;  // in the text
  };
  // Static, so that the lambdas below can name it with an empty capture list; a plain local
  // variable would have to be captured.
  static const std::string bad = "Service/Backups/Schedule.xml.bad-20261216-110000";
  const Case cases[] = {
      {"sound", [](StatusStore&) {}, 0, "nothing needs a person"},
      {"events waiting",
       [](StatusStore& t) {
         // An event still to be sent is normal work, so the exit code stays 0.
         WriteAll(t.dir / "Service/Backups/Queue.xml", stores::QueueFileText({Event(7, "3;5")}));
       },
       0, "Email to 3;5  Event 7 (Sample Required, ProjectID P1, ScheduleID 4)"},
      {"a dead letter",
       [](StatusStore& t) {
         // The reason holds quotation marks, which must come back unchanged from the XML into the
         // text.
         WriteAll(t.dir / "Service/Backups/DeadLetters.xml",
                  DeadLetterFile(Event(8, "5"), "E-mail to \"5\" (550 no such user)"));
       },
       1, "why: E-mail to \"5\" (550 no such user)"},
      {"a file set aside, its reason noted",
       [](StatusStore& t) {
         WriteAll(t.dir / bad, "<Schedule");
         // The reason comes from the state file, not from the set-aside file, and is found under
         // the file's full path. The key must therefore be spelled exactly like the path of the
         // file written above.
         t.state.setAside[t.dir / bad] = "line 812: the element is not closed";
       },
       1, "why: line 812: the element is not closed"},
      {"a file set aside by an older version",
       [](StatusStore& t) {
         // No entry is added to state.setAside, so the file is found by its name on disk and the
         // text points to the log for the reason. It lies in Service itself, while the row before
         // has its file in Service/Backups: both folders are searched.
         WriteAll(t.dir / "Service/Notification_History.xml.bad-20261216-110000", "x");
       },
       1, "the reason is in an older log"},
      {"the e-mail route failing",
       [](StatusStore& t) {
         // The key tells the kind of problem, and the kind decides the "clears when" wording. The
         // message itself is passed through as stored.
         t.state.problems["mail-route"] = {"smtp", "E-mail cannot be sent: 535"};
       },
       1, "E-mail cannot be sent: 535 (clears when the SMTP server takes a message)"},
      {"a drop-in the service may not read",
       [](StatusStore& t) {
         // In a key with a colon, the part before it is the kind, here "read". The path need not
         // exist: the problem is reported from the state file alone. "Permission denied" in the
         // message is what brings in the advice about the store's group.
         t.state.problems["read:/s/Service/Schedule.xml"] = {
             "error", "Cannot read /s/Service/Schedule.xml (Permission denied)"};
       },
       1,
       "(Permission denied); the service's account lacks a permission: the store's files and "
       "folders belong to its group, group-writable, as the README's \"A store that other "
       "accounts write into\" sets it up (clears when the service can read the file at a "
       "later cycle"},
      {"a history file the service may not append to",
       [](StatusStore& t) {
         // Another kind of problem with the same cause gets the same advice, so the advice follows
         // the message and not the kind.
         t.state.problems["append:/s/Service/Lab_History.xml"] = {
             "error", "Cannot append to /s/Service/Lab_History.xml (Permission denied)"};
       },
       1, "(Permission denied); the service's account lacks a permission: "},
      {"a history file on a full disk",
       [](StatusStore& t) {
         // Same kind as the row above, but a full disk is no matter of permissions: the clearing
         // condition follows the message directly, with no advice on groups in between.
         t.state.problems["append:/s/Service/Lab_History.xml"] = {
             "error", "Cannot append to /s/Service/Lab_History.xml (No space left on device)"};
       },
       1, "(No space left on device) (clears when the next append to that file succeeds)"},
      {"a task skipped for its rule",
       [](StatusStore& t) {
         // The rest of the key has a colon of its own, and the kind is still "rule". This kind
         // clears at a restart of the service, not at a later cycle.
         t.state.problems["rule:P1:4"] = {"error", "Recurrence rule of task T"};
       },
       1, "Recurrence rule of task T (clears when the service starts again after"},
      {"a note alone",
       [](StatusStore& t) {
         // Stored with the severity "error" and still exit code 0: the kind decides whether a
         // person is needed, not the severity, which is merely printed in brackets.
         t.state.problems["torn-tail:/s/Service/Lab_History.xml"] = {"error",
                                                                     "Lab_History.xml mended"};
       },
       0, "  [error] Lab_History.xml mended\n      note: the file was mended at start"},
      {"a problem of a kind this version does not know",
       [](StatusStore& t) {
         // A kind the reader does not know counts as needing a person, so a problem is not passed
         // over when the service knows more kinds than the reader. The kind's name is quoted from
         // the key.
         t.state.problems["newer-kind:x"] = {"error", "Something new"};
       },
       1, "Something new (a problem of the kind \"newer-kind\", which this version does not know)"},
      {"the SMTP server failing",
       [](StatusStore& t) {
         // The newline that ends the expected text shows that SMTP is last on the servers line and
         // that its state stands there bare, with the cause told under the problem.
         t.state.servers.smtp = "failing";
         t.state.problems["mail-route"] = {"smtp", "E-mail cannot be sent: 535"};
       },
       1, "servers:      POP3 connected, FTP not configured, SMTP failing\n"},
      {"a server unreachable at its last check",
       [](StatusStore& t) { t.state.servers.pop = "unreachable"; }, 1,
       "POP3 server did not answer at its last check: tried again at every poll cycle"},
      {"last tick older than two periods",
       [](StatusStore& t) { t.state.lastTick = kNow - 2.1 * kHour; }, 1,
       "older than two timer periods"},
      {"last tick late but within two periods",
       [](StatusStore& t) { t.state.lastTick = kNow - 1.9 * kHour; }, 0, "nothing needs a person"},
      {"only the tick at start, long ago",
       [](StatusStore& t) {
         // A period of 0 means that no timer runs, so there is no next tick to be late for: a last
         // tick 100 hours old is still sound.
         t.state.periodMs = 0;
         t.state.lastTick = kNow - 100 * kHour;
       },
       0, "only the cycle at start"},
      {"a report kept on its server",
       [](StatusStore& t) {
         t.state.tick.keptOnServer = {{"Message 3", "it cannot be read as a message"}};
       },
       1, "why: it cannot be read as a message"},
      {"a report kept on its server, and its problem a note",
       [](StatusStore& t) {
         // The report kept on the server and the problem describe the same message. The expected
         // text puts the report directly under the heading, and the problem of kind "too-large" is
         // a note that does not come before it.
         t.state.tick.keptOnServer = {{"Message 3", "it is larger than [Other] MaxReportMB"}};
         t.state.problems["too-large:U7"] = {"pop", "Message 3 is 60000000 bytes"};
       },
       1,
       "NEEDS A PERSON:\n  1 report kept on its server at the last cycle (tried again each "
       "cycle)\n"},
      {"a report kept aside, the service having died on it twice",
       [](StatusStore& t) {
         // Ledger lines are parted by tabs. The first is an ordinary entry and must not be
         // counted; the second begins with "aside" and is. Its digest is 12 + 52 = 64 characters,
         // of which the text shows the first 12.
         WriteAll(t.dir / "Service/Intake_Ledger.txt", "pop\tu1\t" + std::string(64, 'e') +
                                                           "\naside\tpop\tu9\t0123456789ab" +
                                                           std::string(52, 'f') + "\n");
       },
       1, "reports kept aside: 1\n  0123456789ab  the message of UIDL u9\n"},
      {"a report kept aside is one of what needs a person",
       [](StatusStore& t) {
         // The row above checks the list of reports kept aside; this one checks the line among
         // those that need a person, which gives their number.
         WriteAll(t.dir / "Service/Intake_Ledger.txt",
                  "aside\tpop\tu9\t" + std::string(64, 'f') + "\n");
       },
       1, "1 report kept aside: the service died twice while handling each"},
  };
  // A new store for each row, so files and state from one row are gone before the next. The row's
  // name is printed on failure, since the line number is the same for each.
  for (const Case& c : cases) {
    StatusStore t;
    c.prepare(t);
    const service::StoreStatus status = t.Read();
    EXPECT_EQ(service::StatusExitCode(status), c.exitCode) << c.name;
    const std::string text = service::StatusText(status);
    EXPECT_NE(text.find(c.shown), std::string::npos) << c.name << "\n" << text;
  }
}

// When the state, the queue mirror or the dead letters cannot be read, the exit code is 3 and not
// 1: the report is incomplete, so it cannot say whether a person is needed.
TEST(Status, WhatCannotBeReadGivesThree) {
  struct Case {
    const char* name;
    std::function<void(StatusStore&)> prepare;
    const char* why;
  };
  const Case cases[] = {
      {"no state file",
       [](StatusStore& t) { ::unlink(datafolder::StateFile(t.dir.path()).c_str()); },
       "the service has not run on this store yet"},
      {"a state file of another kind",
       [](StatusStore& t) { WriteAll(datafolder::StateFile(t.dir.path()), "{\"version\": 9}"); },
       "is not a state file this version reads"},
      {"no Service folder", [](StatusStore& t) { std::filesystem::remove_all(t.dir / "Service"); },
       "no data store"},
      {"a mirror that cannot be read",
       [](StatusStore& t) {
         // "seven" is not a number, so the record is well-formed XML that still fails to parse as
         // an event.
         WriteAll(t.dir / "Service/Backups/Queue.xml", "<Event><EventID>seven</EventID></Event>");
       },
       "cannot read"},
      {"dead letters that cannot be read",
       [](StatusStore& t) {
         WriteAll(t.dir / "Service/Backups/DeadLetters.xml",
                  "<Event><ScheduleID>x</ScheduleID></Event>");
       },
       "cannot read"},
      // Sparse: eight gigabytes without a byte on disk, never read.
      {"an inflated state file",
       [](StatusStore& t) {
         // truncate lengthens the file to 8 * 2^30 = 8589934592 bytes, past the limit of 16777216
         // (16 MiB). The LL suffix keeps the shift in 64 bits. A failed ASSERT_EQ here leaves only
         // the lambda; the row still goes on to its checks.
         ASSERT_EQ(::truncate(datafolder::StateFile(t.dir.path()).c_str(), 8LL << 30), 0);
       },
       "(8589934592 bytes, more than the 16777216 such a file may hold)"},
      {"inflated dead letters",
       [](StatusStore& t) {
         const std::string letters = t.dir / "Service/Backups/DeadLetters.xml";
         // The file has to exist first, as truncate does not create one. Dead letters have a
         // larger limit than the state file: 67108864 bytes, or 64 MiB.
         WriteAll(letters, "");
         ASSERT_EQ(::truncate(letters.c_str(), 8LL << 30), 0);
       },
       "DeadLetters.xml (8589934592 bytes, more than the 67108864 such a file may hold)"},
  };
  for (const Case& c : cases) {
    StatusStore t;
    // The state is written before prepare() so that a row can delete or spoil the file. Using
    // Read() further down would write it anew and undo the row.
    t.WriteState();
    c.prepare(t);
    testing_support::DiskFiles files(t.dir.path());
    const service::StoreStatus status = service::ReadStoreStatus(files, t.dir.path(), kNow);
    EXPECT_EQ(service::StatusExitCode(status), service::kStatusUnreadable) << c.name;
    EXPECT_NE(service::StatusText(status).find(c.why), std::string::npos)
        << c.name << "\n"
        << service::StatusText(status);
    // The JSON must stay well-formed when the status is unreadable, and carry the same code as the
    // process exit, so that a program can rely on either.
    EXPECT_EQ(nlohmann::json::parse(service::StatusJson(status))["exitCode"], 3) << c.name;
  }
}

// A store file that cannot be read is one line of the status, and the
// rest is still shown.
TEST(Status, AFileThatCannotBeReadIsOneLineAndTheRestIsShown) {
  StatusStore t;
  t.WriteState();
  WriteAll(t.dir / "Service/Backups/Queue.xml", "<Event><EventID>seven</EventID></Event>");
  // Plain queue layout with no reason given: a dead letter without one is still read and counted.
  WriteAll(t.dir / "Service/Backups/DeadLetters.xml", stores::QueueFileText({Event(7, "3;5")}));
  testing_support::DiskFiles files(t.dir.path());
  const service::StoreStatus status = service::ReadStoreStatus(files, t.dir.path(), kNow);
  const std::string text = service::StatusText(status);
  // The division binds tighter than the plus, so the path is joined first and then put after the
  // text. "cannot read" stands twice because the line's label is followed by the failure's own
  // wording. A count of exactly 1 also rules out a repeat elsewhere in the text.
  EXPECT_EQ(testing_support::Count(
                text, "cannot read:  cannot read " + t.dir / "Service/Backups/Queue.xml"),
            1)
      << text;
  EXPECT_NE(text.find("dead letters: 1"), std::string::npos) << text;
  const nlohmann::json j = nlohmann::json::parse(service::StatusJson(status));
  EXPECT_EQ(j["readFailures"].size(), 1u);
  EXPECT_EQ(j["deadLetters"].size(), 1u);
}

// A reader refused a store file is told so, with what to do; a missing state
// file says why it may be missing, and whether the service can write there.
TEST(Status, PermissionsAndAMissingStateFileAreToldWithWhatToDo) {
  struct Case {
    const char* name;
    const char* deniedFile;  // reading it fails with EACCES; null: none
    bool noStateFile;
    service::StoreAccess access;
    // A missing state file gives 3 while its cause is open. Once access.cannotWrite names a cause
    // it gives 1, since there is then a definite thing for a person to put right.
    int exitCode;
    // STORE stands for the temporary folder's path, which is not known until the row runs, and is
    // filled in below.
    std::string shown;
  };
  const std::string group =
      "an account that reads the status must be a member of the store's group (karr), as the "
      "README's \"A store that other accounts write into\" sets it up";
  const Case cases[] = {
      {"the state file",
       "Service_State.json",
       false,
       {"karr", "", ""},
       3,
       "status cannot be read: permission denied reading STORE/Service/Service_State.json: " +
           group + "\n"},
      {"the mirror",
       "Backups/Queue.xml",
       false,
       {"karr", "", ""},
       3,
       "permission denied reading STORE/Service/Backups/Queue.xml: " + group},
      {"the dead letters, the group not known",
       "DeadLetters.xml",
       false,
       {},
       3,
       "permission denied reading STORE/Service/Backups/DeadLetters.xml: an account that reads "
       "the status must be a member of the store's group, as"},
      {"no state file, the service may write",
       nullptr,
       true,
       {"karr", "karrowin", ""},
       3,
       "no state file STORE/Service/Service_State.json: the service has not run on this store "
       "yet, or cannot write there (under systemd the store must be in the unit's "
       "ReadWritePaths; --check-config tells)"},
      {"no state file, the service may not write",
       nullptr,
       true,
       {"karr", "karrowin", "owner root, group root, mode 0755"},
       1,
       "no state file STORE/Service/Service_State.json: the service's account karrowin cannot "
       "write STORE/Service (owner root, group root, mode 0755); give the store to its group as "
       "the README's \"A store that other accounts write into\" sets it up, then restart the "
       "service"},
      {"no state file, a read-only file system",
       nullptr,
       true,
       {"karr", "karrowin", "a read-only file system"},
       1,
       "the service's account karrowin cannot write STORE/Service (a read-only file system)"},
      {"no state file, the store outside the unit's ReadWritePaths",
       nullptr,
       true,
       {"karr", "", "the store is not in the ReadWritePaths of /lib/systemd/system/K.service",
        "add it with 'systemctl edit KarrowinDataManager' ([Service] ReadWritePaths=/srv/k), "
        "then restart the service"},
       1,
       "no state file STORE/Service/Service_State.json: the service cannot write STORE/Service "
       "(the store is not in the ReadWritePaths of /lib/systemd/system/K.service); add it with "
       "'systemctl edit KarrowinDataManager' ([Service] ReadWritePaths=/srv/k), then restart the "
       "service"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StatusStore t;
    t.WriteState();
    // Both files exist in every row, so a denied read fails with EACCES on a file that is there
    // and cannot be taken for an absent one.
    WriteAll(t.dir / "Service/Backups/Queue.xml", stores::QueueFileText({Event(7, "3")}));
    WriteAll(t.dir / "Service/Backups/DeadLetters.xml", DeadLetterFile(Event(8, "5"), "550"));
    if (c.noStateFile) ::unlink(datafolder::StateFile(t.dir.path()).c_str());
    testing_support::DiskFiles disk(t.dir.path());
    // Wraps the real disk and fails only the chosen open. Taking away mode bits would not stop a
    // test run as root, while this error comes whoever runs it.
    platform::FaultFileSystem files(disk);
    if (c.deniedFile)
      files.Fail(platform::FaultFileSystem::Op::OpenForReading, EACCES, c.deniedFile);
    const service::StoreStatus status =
        service::ReadStoreStatus(files, t.dir.path(), kNow, c.access);
    EXPECT_EQ(service::StatusExitCode(status), c.exitCode);
    std::string shown = c.shown;
    // Puts the real path in place of each STORE, as a message may name it more than once. Each
    // search starts again from the beginning, so the loop ends because the path put in does not
    // itself contain STORE.
    for (size_t at; (at = shown.find("STORE")) != std::string::npos;)
      shown.replace(at, 5, t.dir.path());
    EXPECT_NE(service::StatusText(status).find(shown), std::string::npos)
        << service::StatusText(status);
    EXPECT_EQ(nlohmann::json::parse(service::StatusJson(status))["exitCode"], c.exitCode);
  }
}

// Compares whole messages, as the function builds the text without touching the disk. A default
// Status means that the file was read but names no store; running as the service's user would then
// change nothing, so that message offers --datastore alone.
TEST(Status, ASettingsFileThatCannotBeReadSaysWhatToDoInstead) {
  const std::string instead =
      ": run --status as the service's user (sudo -u karrowin NetworkDataService --status), or "
      "name the data store with --datastore DIR";
  struct Case {
    platform::Status read;
    std::string shown;
  };
  const Case cases[] = {
      {platform::Status::FromErrno(EACCES),
       "permission denied reading the settings file /a/data_service.ini" + instead},
      {platform::Status::FromErrno(ENOENT), "no settings file /a/data_service.ini" + instead},
      {platform::Status::FromErrno(EIO), "cannot read the settings file /a/data_service.ini (" +
                                             std::string(std::strerror(EIO)) + ")" + instead},
      {platform::Status(),
       "no data store in the settings file /a/data_service.ini ([Other] DatastoreDir is empty): "
       "name the data store with --datastore DIR"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(service::SettingsUnreadable("/a/data_service.ini", c.read, "karrowin"), c.shown);
}

// The routes the delivery ledger shows served are not shown as waiting: an
// event waits for the recipients and routes left, or not at all.
TEST(Status, ServedRoutesAreNotShownAsWaiting) {
  struct Case {
    const char* name;
    const char* method;
    // Each entry is a ledger line: what happened, the event's digest, then the recipient and the
    // route where they apply. A served line without a route is read as e-mail.
    std::vector<std::string> ledger;  // entries, "DIGEST" for the event's digest
    size_t waiting;
    const char* recipients;
    std::vector<std::string> served;
  };
  // A recipient leaves the waiting list when no route is left for them. With "Email and SMS", 3
  // has had the e-mail but not the SMS, so the list stays "3;5" and the e-mail is shown as served.
  // A recipient set aside leaves the list without being shown as served, even for a method that
  // has no routes.
  const Case cases[] = {
      {"nothing served", "Email", {}, 1, "3;5", {}},
      {"one recipient served", "Email", {"served\tDIGEST\t3\temail"}, 1, "5", {"3 by email"}},
      {"as an earlier version noted it", "Email", {"served\tDIGEST\t3"}, 1, "5", {"3 by email"}},
      {"one of two routes served",
       "Email and SMS",
       {"served\tDIGEST\t3\temail"},
       1,
       "3;5",
       {"3 by email"}},
      {"every recipient served",
       "Email",
       {"served\tDIGEST\t3\temail", "served\tDIGEST\t5\temail"},
       0,
       "",
       {}},
      {"the event done", "Email", {"done\tDIGEST"}, 0, "", {}},
      {"one set aside, among the dead letters", "Email", {"aside\tDIGEST\t5"}, 1, "3", {}},
      {"another event's entries", "Email", {"served\t0123456789abcdef\t3\temail"}, 1, "3;5", {}},
      {"a method without routes, one set aside", "Fax", {"aside\tDIGEST\t5"}, 1, "3", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StatusStore t;
    SAMPLESPACE::SEvent e = Event(7, "3;5");
    // Set before the event is written and its digest taken, so that the queue and the ledger speak
    // of the same event.
    e.Method = c.method;
    WriteAll(t.dir / "Service/Backups/Queue.xml", stores::QueueFileText({e}));
    std::string ledger;
    // Taken by copy, because the table is const and the placeholder is replaced in place. The row
    // about another event has no placeholder and keeps its foreign digest.
    for (std::string entry : c.ledger) {
      if (size_t at = entry.find("DIGEST"); at != std::string::npos)
        entry.replace(at, 6, stores::EventDigest(e));
      ledger += entry + "\n";
    }
    WriteAll(datafolder::DeliveryLedgerFile(t.dir.path()), ledger);
    const service::StoreStatus status = t.Read();
    // An ASSERT, because the checks below index waiting[0], which must exist.
    ASSERT_EQ(status.waiting.size(), c.waiting) << service::StatusText(status);
    // An event with nothing left to send is dropped from the list altogether, so there is no entry
    // to look at.
    if (c.waiting == 0) continue;
    EXPECT_EQ(status.waiting[0].recipients, c.recipients);
    EXPECT_EQ(status.waiting[0].served, c.served);
    const std::string text = service::StatusText(status);
    EXPECT_NE(text.find(std::string(c.method) + " to " + c.recipients + "  Event 7"),
              std::string::npos)
        << text;
    if (!c.served.empty()) {
      EXPECT_NE(text.find("      served already: " + c.served[0] + "\n"), std::string::npos)
          << text;
    }
  }
}

// Each kind of event is named in its label: the lab status a lab report
// raised, a field report's event, a required sample.
TEST(Status, EventsAreNamedByTheirEvent) {
  // The three events share project and schedule, so their labels differ by number and event text
  // alone. The number 0 is an ordinary one and must be shown.
  StatusStore t;
  SAMPLESPACE::SEvent lab = Event(0, "3"), field = Event(1, "3"), required = Event(2, "3");
  lab.Event = "Received by Lab";
  field.Event = "Sample Collected";
  WriteAll(t.dir / "Service/Backups/Queue.xml", stores::QueueFileText({lab, field, required}));
  const std::string text = service::StatusText(t.Read());
  for (const char* label : {"Event 0 (Received by Lab, ProjectID P1, ScheduleID 4)",
                            "Event 1 (Sample Collected, ProjectID P1, ScheduleID 4)",
                            "Event 2 (Sample Required, ProjectID P1, ScheduleID 4)"})
    EXPECT_NE(text.find(label), std::string::npos) << text;
}

// A stopped service leaves its queue in Queue.xml, beside an older mirror.
TEST_F(StatusTest, TheQueueFileOfAStopComesBeforeTheMirror) {
  // The two files differ on purpose: two events here, one in the mirror. Finding two, the second
  // being event 2, proves which file was read, and queueFile must name that same file.
  WriteAll(dir / "Service/Queue.xml", stores::QueueFileText({Event(1, "3"), Event(2, "4")}));
  WriteAll(dir / "Service/Backups/Queue.xml", stores::QueueFileText({Event(1, "3")}));
  const service::StoreStatus status = Read();
  EXPECT_EQ(status.queueFile, dir / "Service/Queue.xml");
  ASSERT_EQ(status.waiting.size(), 2u);
  EXPECT_EQ(status.waiting[1].digest, stores::EventDigest(Event(2, "4")));
}

// Fills most parts of the status at once, then checks the JSON field by field against values
// worked out apart from it.
TEST_F(StatusTest, JsonCarriesTheSameAsTheText) {
  WriteAll(dir / "Service/Backups/Queue.xml", stores::QueueFileText({Event(7, "3;5")}));
  WriteAll(dir / "Service/Backups/DeadLetters.xml", DeadLetterFile(Event(8, "5"), "550"));
  state.problems["mail-route"] = {"smtp", "E-mail cannot be sent"};
  state.requeues.push_back({kNow - kHour, stores::EventDigest(Event(6, "2")), "Event 6"});
  WriteAll(dir / "Service/Intake_Ledger.txt", "aside\tpop\tu9\t" + std::string(64, 'f') + "\n");
  const nlohmann::json j = nlohmann::json::parse(service::StatusJson(Read()));
  // The number is written out instead of taken from kStatusJsonVersion, so raising the constant
  // fails here until the test is changed with it.
  EXPECT_EQ(j["version"], 2);
  EXPECT_EQ(j["exitCode"], 1);
  EXPECT_EQ(j["store"], dir.path());
  const std::string digest = stores::EventDigest(Event(7, "3;5"));
  // Compares the whole object, so a field added, dropped or renamed fails the test. The digest is
  // cut to its first 12 characters, and `served` is an empty array rather than left out.
  EXPECT_EQ(j["waiting"][0],
            nlohmann::json({{"digest", digest.substr(0, 12)},
                            {"due", platform::IsoDateTimeText(kNow + kHour)},
                            {"method", "Email"},
                            {"recipients", "3;5"},
                            {"event", "Event 7 (Sample Required, ProjectID P1, ScheduleID 4)"},
                            {"served", nlohmann::json::array()}}));
  EXPECT_EQ(j["deadLetters"][0]["reason"], "550");
  // Date-times in ISO 8601 with the local offset.
  const std::regex iso(R"(2026-12-16T\d\d:00:00[+-]\d\d:\d\d)");
  for (const std::string time : {j["service"]["lastTick"], j["service"]["started"],
                                 j["service"]["requeues"][0]["time"], j["waiting"][0]["due"]})
    EXPECT_TRUE(std::regex_match(time, iso)) << time;
  EXPECT_EQ(j["service"]["lastTick"], platform::IsoDateTimeText(kNow - kHour));
  // The first 19 characters are the date and time without the offset. They read 11:00 in any zone,
  // because kNow was given as local time.
  EXPECT_EQ(j["service"]["lastTick"].get<std::string>().substr(0, 19), "2026-12-16T11:00:00");
  EXPECT_EQ(j["service"]["stopped"], "");
  EXPECT_EQ(j["service"]["problems"][0]["needsPerson"], true);
  EXPECT_EQ(j["service"]["problems"][0]["clearedWhen"], "the SMTP server takes a message");
  EXPECT_EQ(j["service"]["problems"][0]["key"], "mail-route");
  EXPECT_EQ(j["service"]["requeues"][0]["label"], "Event 6");
  EXPECT_EQ(j["keptAside"][0], nlohmann::json({{"digest", std::string(12, 'f')},
                                               {"report", "the message of UIDL u9"}}));
  EXPECT_EQ(j["attention"].size(), 3u);  // the dead letter, the report kept aside, the route
  for (const char* key : {"setAside", "queueFile"}) EXPECT_TRUE(j.contains(key)) << key;
}

// What came in and found no handler or pattern in the last day is a note:
// spam alone would keep a person's attention there.
TEST_F(StatusTest, UnrecognisedMailsAndUnmatchedFilesOfTheLastDayAreNotes) {
  std::filesystem::create_directories(dir / "Service/Journal");
  // Makes one journal line. The id is taken from the time, so records with different times have
  // different ids.
  auto record = [](double when, const char* source, const char* outcome, const char* why) {
    stores::JournalRecord r;
    r.time = when;
    r.source = source;
    r.id = std::to_string(when);
    r.outcome = outcome;
    r.why = why;
    return stores::JournalLine(r);
  };
  // An FTP file counts as unmatched when its reason begins with this constant; the pattern in
  // brackets after it does not matter. The last record below, kept for another reason, is not
  // counted.
  const std::string why = std::string(stores::kMatchesNoPattern) + " (*.xml)";
  // The records reach back to 14 December, so one month's file holds them all. Two mails count, at
  // 0.5 and 0.4 days; the one two days old is outside the day and the one at 0.3 was handled. Of
  // the two FTP files the one at 0.2 counts.
  WriteAll(stores::JournalMonthFile(dir.path(), kNow),
           record(kNow - 2, "mail", "recognised by no handler", "") +  // older than a day
               record(kNow - 0.5, "mail", "recognised by no handler", "") +
               record(kNow - 0.4, "mail", "recognised by no handler", "") +
               record(kNow - 0.3, "mail", "handled", "") +
               record(kNow - 0.2, "ftp", "kept on server", why.c_str()) +
               record(kNow - 0.1, "ftp", "kept on server", "its name is unsafe"));
  const service::StoreStatus status = Read();
  EXPECT_EQ(status.lastDay.unrecognisedMails, 2);
  EXPECT_EQ(status.lastDay.unmatchedFiles, 1);
  EXPECT_EQ(service::StatusExitCode(status), service::kStatusOk);
  const std::string text = service::StatusText(status);
  EXPECT_NE(text.find("note: 2 mails in the last day recognised by no handler, kept in "
                      "Service/Journal/Kept (NetworkDataService --reports --days 1)\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("note: 1 FTP file in the last day matching no pattern of its folder"),
            std::string::npos)
      << text;
  const nlohmann::json j = nlohmann::json::parse(service::StatusJson(status));
  EXPECT_EQ(j["lastDay"]["unrecognisedMails"], 2);
  // One note for each kind, with the number inside it, not one for each mail or file.
  EXPECT_EQ(j["notes"].size(), 2u);
  // Without a journal: no note.
  std::filesystem::remove_all(dir / "Service/Journal");
  EXPECT_TRUE(Read().notes.empty());
}

// Texts from the store reach a terminal: no control character passes, in
// any field the state file or the queue files give, as text or as JSON.
TEST_F(StatusTest, StoreTextsReachTheTerminalWithoutControlCharacters) {
  // Literals split only to end a hex escape.
  // NOLINTBEGIN(bugprone-suspicious-missing-comma)
  const std::string hostile[] = {
      "\x1b[2J\x1b]0;owned\x07",                     // clear the screen, set the title
      "line\nDec 16 12:00:00 host sshd[1]: forged",  // a line of its own
      "csi \xc2\x9b"
      "2J nel \xc2\x85",  // C1 controls in UTF-8
      "not utf-8 \x9b"
      "2J \x9d",  // read as Windows-1252
      "del\x7f cr\r tab\t",
  };
  // NOLINTEND(bugprone-suspicious-missing-comma)
  for (const std::string& bad : hostile) {
    SCOPED_TRACE(bad);
    // Hides nothing of the fixture's own: each hostile text gets a store to itself, so a failure
    // can be laid to that one text.
    StatusStore t;
    SAMPLESPACE::SEvent e = Event(7, "3" + bad + ";5");
    e.Event = "Sample " + bad;
    WriteAll(t.dir / "Service/Backups/Queue.xml", stores::QueueFileText({e}));
    WriteAll(t.dir / "Service/Backups/DeadLetters.xml",
             DeadLetterFile(Event(8, "5"), "550 " + bad));
    WriteAll(t.dir / "Service/Backups/Schedule.xml.bad-20261216-060003", "x");
    t.state.setAside[t.dir / "Service/Backups/Schedule.xml.bad-20261216-060003"] = "why " + bad;
    t.state.problems["mail-route"] = {"smtp" + bad, "E-mail cannot be sent: " + bad};
    t.state.tick.keptOnServer.push_back({"report " + bad, "why " + bad});
    t.state.requeues.push_back({kNow - kHour, stores::EventDigest(Event(6, "2")), "Event " + bad});
    // Server states are normally fixed words, but they too are read from a file, so they are
    // tested like free text.
    t.state.servers = {"connected" + bad, bad};
    const service::StoreStatus status = t.Read();
    for (const std::string& out : {service::StatusText(status), service::StatusJson(status)}) {
      size_t lines = 0;
      for (size_t i = 0; i < out.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(out[i]);
        if (c == '\n') ++lines;
        // Newline is the one control character let through, as the output is made of lines. The
        // offset is printed with the byte so that its field can be found.
        EXPECT_FALSE((c < 0x20 && c != '\n') || c == 0x7F)
            << "byte " << int(c) << " at " << i << "\n"
            << out;
        // In UTF-8 the controls U+0080 to U+009F are the byte C2 followed by 80 to 9F. C2 A0 and
        // above are printable and pass. The length is checked first, so a C2 at the very end does
        // not read past the text.
        EXPECT_FALSE(c == 0xC2 && i + 1 < out.size() &&
                     static_cast<unsigned char>(out[i + 1]) <= 0x9F)
            << "C1 at " << i << "\n"
            << out;
      }
      // Catches what the byte checks cannot: a lone 9B, which some terminals take as a control, is
      // not valid UTF-8.
      EXPECT_TRUE(platform::IsValidUtf8(out)) << out;
    }
    const std::string text = service::StatusText(status);
    // The words around the control characters must still be there; dropping the whole field would
    // pass the checks above.
    EXPECT_NE(text.find("Sample "), std::string::npos);
    // The JSON still carries the texts, escaped (what is not UTF-8 it
    // cannot carry).
    const nlohmann::json j = nlohmann::json::parse(service::StatusJson(status));
    if (platform::IsValidUtf8(bad)) {
      EXPECT_EQ(j["service"]["requeues"][0]["label"], "Event " + bad);
    }
  }
}

}  // namespace
