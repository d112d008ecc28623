// The IMAP drain against a fake server that keeps folders of messages by
// UID, offers MOVE and UIDPLUS or not, and can fail a command.
#include "intake/imap_drain.h"
#include "datafolder/store_layout.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "intake/intake_ledger.h"
#include "platform/fault_file_system.h"
#include "stores/intake_journal.h"
#include "tests/test_support.h"

namespace {

using testing_support::Count;
using testing_support::ReadAll;

struct Stored {
  std::string raw;
  bool deleted = false;
};

class FakeImap : public net::ImapClient {
 public:
  using Folder = std::map<std::uint32_t, Stored>;

  void Configure(const net::ServerSettings&) override {}
  void Open(const std::string& name) override {
    Call("open");
    if (!folders.count(name)) throw net::NetError("no folder " + name);
    open = name;
  }
  void Greet() override {}
  net::ImapOffers Offers() override { return offers; }
  std::uint32_t UidValidity() override { return validity; }
  std::vector<net::ImapMessage> List() override {
    Call("list");
    std::vector<net::ImapMessage> listed;
    for (const auto& [uid, m] : folders[open])
      listed.push_back({uid, sizes ? static_cast<std::int64_t>(m.raw.size()) : -1, m.deleted});
    return listed;
  }
  std::string Fetch(std::uint32_t uid, std::int64_t maxBytes) override {
    Call("fetch");
    ++fetched;
    const std::string& raw = folders[open].at(uid).raw;
    if (static_cast<std::int64_t>(raw.size()) > maxBytes)
      throw net::NetError("too large", net::FailureKind::Permanent);
    return raw;
  }
  bool FolderExists(const std::string& name) override { return folders.count(name) != 0; }
  void CreateFolder(const std::string& name) override {
    Call("create " + name);
    folders[name];
  }
  void Move(const std::vector<std::uint32_t>& uids, const std::string& to) override {
    Call("move");
    EXPECT_TRUE(offers.move);
    CopyTo(uids, to);
    for (std::uint32_t uid : uids) folders[open].erase(uid);
  }
  void Copy(const std::vector<std::uint32_t>& uids, const std::string& to) override {
    Call("copy");
    CopyTo(uids, to);
  }
  void FlagDeleted(const std::vector<std::uint32_t>& uids) override {
    Call("flag");
    for (std::uint32_t uid : uids) folders[open].at(uid).deleted = true;
  }
  void Expunge(const std::vector<std::uint32_t>& uids) override {
    Call("expunge");
    EXPECT_TRUE(offers.uidplus);
    for (std::uint32_t uid : uids)
      if (folders[open].at(uid).deleted) folders[open].erase(uid);
  }
  void Close() override { open.clear(); }

  // Delivers a message under the next UID.
  void Deliver(const std::string& raw) { folders["INBOX"][next++] = {raw, false}; }
  // The mailbox rebuilt: a new UIDVALIDITY, every message under a new UID.
  void Renumber() {
    ++validity;
    Folder renumbered;
    for (auto& [uid, m] : folders["INBOX"]) renumbered[next++] = m;
    folders["INBOX"] = renumbered;
  }
  std::vector<std::string> Raws(const std::string& name, bool withDeleted = true) {
    std::vector<std::string> raws;
    for (const auto& [uid, m] : folders[name])
      if (withDeleted || !m.deleted) raws.push_back(m.raw);
    return raws;
  }

  std::map<std::string, Folder> folders = {{"INBOX", {}}};
  net::ImapOffers offers{true, true, true};
  std::uint32_t validity = 1000, next = 1;
  std::string open;
  bool sizes = true;  // the listing gives each message's size
  int fetched = 0;
  std::vector<std::string> calls;
  // Called before each command, with its name; may throw.
  std::function<void(const std::string&)> hook;

 private:
  void CopyTo(const std::vector<std::uint32_t>& uids, const std::string& to) {
    ASSERT_TRUE(folders.count(to)) << to;
    for (std::uint32_t uid : uids) folders[to][next++] = {folders[open].at(uid).raw, false};
  }
  void Call(const std::string& name) {
    calls.push_back(name);
    if (hook) hook(name);
  }
};

std::string Report(const std::string& subject, const std::string& id) {
  return "From: lab@acme.example\r\nMessage-Id: <" + id + "@acme.example>\r\nSubject: " + subject +
         "\r\n\r\nProject ID: " + id + "\r\n\r\nThis message was sent.\r\n";
}
// A report that writes one entry of the project history.
std::string ProjectReport(const std::string& id) { return Report("Project attached", id); }
std::string Unrecognised(const std::string& id) { return Report("Hello there", id); }

class ImapDrainTest : public ::testing::Test {
 protected:
  ImapDrainTest() : disk(dir.path()), faults(disk), log(faults, clock) {
    for (const std::string& folder : datafolder::StoreFolderPaths(store))
      std::filesystem::create_directories(folder);
    prefs.DatastoreDir = store;
    prefs.LabMailProtocol = "imap";
    paths = datafolder::StoreFilePaths(store);
    log.SetFile(dir / "log.xml");
  }

  intake::Outcome Drain() {
    intake::Context ctx{
        {prefs, paths, clock, faults, log}, progress, tasks, queue, [](platform::Durability) {
          return true;
        }};
    ctx.journal = &journal;
    return intake::DrainImapFolder(
        ctx, imap, [](const intake::LabReceipt&) { return intake::Outcome(); }, refused);
  }
  // A new process: nothing kept in memory.
  void Restart() {
    refused.clear();
    imap.hook = nullptr;
  }
  std::string Log() { return ReadAll(dir / "log.xml"); }
  int Handled(const std::string& id) {
    return Count(ReadAll(paths.ProjectHistoryFile), "<ProjectID>" + id + "</ProjectID>");
  }
  std::string Ledger() { return ReadAll(datafolder::IntakeLedgerFile(store)); }
  std::vector<std::string> HandledEntries() {
    return intake::IntakeLedger(faults, store).Entries(intake::kImapEntries);
  }

  testing_support::TempDir dir;
  const std::string store = dir / "store";
  testing_support::FakeClock clock;
  testing_support::DiskFiles disk;
  platform::FaultFileSystem faults;
  datafolder::ServiceLog log;
  config::SPrefs prefs;
  datafolder::StorePaths paths;
  platform::Progress progress;
  std::vector<SAMPLESPACE::TTaskData> tasks;
  std::vector<SAMPLESPACE::SEvent> queue;
  intake::RefusedMails refused;
  FakeImap imap;
  stores::IntakeJournal journal{faults, log};
};

// Where each message ends, by the folders named and what the server offers.
TEST_F(ImapDrainTest, HandledMessagesGoWhereTheSettingsAndTheServerAllow) {
  const struct {
    const char* name;
    const char* processed;
    const char* rejected;
    net::ImapOffers offers;
    std::vector<std::string> inbox, processedFolder, rejectedFolder;  // afterwards
    std::vector<std::string> commands;                                // after the fetches
  } cases[] = {
      {"deleted", "", "", {true, true, true}, {}, {}, {}, {"flag", "expunge"}},
      {"deleted without UIDPLUS: only flagged",
       "",
       "",
       {true, false, true},
       {ProjectReport("P1"), Unrecognised("U1")},
       {},
       {},
       {"flag"}},
      {"moved, the rejected one apart",
       "Processed",
       "Rejected",
       {true, true, true},
       {},
       {ProjectReport("P1")},
       {Unrecognised("U1")},
       {"create Processed", "move", "create Rejected", "move"}},
      {"both to the processed folder",
       "Processed",
       "",
       {true, true, true},
       {},
       {ProjectReport("P1"), Unrecognised("U1")},
       {},
       {"create Processed", "move"}},
      {"copied and expunged without MOVE",
       "Processed",
       "Rejected",
       {false, true, false},
       {},
       {ProjectReport("P1")},
       {Unrecognised("U1")},
       {"create Processed", "copy", "flag", "expunge", "create Rejected", "copy", "flag",
        "expunge"}},
      {"copied and flagged with neither",
       "Processed",
       "",
       {false, false, false},
       {ProjectReport("P1"), Unrecognised("U1")},
       {ProjectReport("P1"), Unrecognised("U1")},
       {},
       {"create Processed", "copy", "flag"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(paths.ProjectHistoryFile);
    std::filesystem::remove(datafolder::IntakeLedgerFile(store));
    imap = FakeImap();
    imap.offers = c.offers;
    prefs.ProcessedFolder = c.processed;
    prefs.RejectedFolder = c.rejected;
    imap.Deliver(ProjectReport("P1"));
    imap.Deliver(Unrecognised("U1"));
    const intake::Outcome outcome = Drain();
    EXPECT_EQ(outcome.mailsHandled, 2);
    EXPECT_EQ(outcome.failures, 0);
    EXPECT_EQ(imap.Raws("INBOX"), c.inbox);
    if (*c.processed) {
      EXPECT_EQ(imap.Raws(c.processed), c.processedFolder);
    }
    if (*c.rejected) {
      EXPECT_EQ(imap.Raws(c.rejected), c.rejectedFolder);
    }
    const std::vector<std::string> expected = [&] {
      std::vector<std::string> all = {"open", "list", "fetch", "fetch"};
      all.insert(all.end(), c.commands.begin(), c.commands.end());
      return all;
    }();
    EXPECT_EQ(imap.calls, expected);
    EXPECT_TRUE(HandledEntries().empty()) << Ledger();

    // The next session finds nothing to do: what it flagged is passed over.
    imap.calls.clear();
    EXPECT_EQ(Drain().mailsHandled, 0);
    EXPECT_EQ(imap.calls, (std::vector<std::string>{"open", "list"}));
    EXPECT_EQ(Handled("P1"), 1);
  }
}

// A refused sender's message is rejected like one no handler knows: moved
// aside unread, and the log says where it went.
TEST_F(ImapDrainTest, ARefusedSendersMessageGoesToTheRejectedFolder) {
  prefs.AllowedSenders = "@lab.example";
  prefs.ProcessedFolder = "Processed";
  prefs.RejectedFolder = "Rejected";
  imap.Deliver(ProjectReport("P1"));
  EXPECT_EQ(Drain().mailsHandled, 1);
  EXPECT_EQ(Handled("P1"), 0);
  EXPECT_EQ(imap.Raws("Rejected"), std::vector<std::string>{ProjectReport("P1")});
  EXPECT_NE(Log().find("<imap> Message \"Project attached\" from lab@acme.example refused: the "
                       "sender is not in [LabMail] AllowedSenders; moved to [LabMail] "
                       "RejectedFolder without filing or processing"),
            std::string::npos)
      << Log();
  // Journalled under its UIDVALIDITY and UID, its bytes kept.
  const std::vector<stores::JournalRecord> records = stores::ReadJournal(faults, store, 0).records;
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].id, "1000/1");
  EXPECT_EQ(records[0].outcome, stores::outcome::kRefused);
  EXPECT_EQ(ReadAll(store + stores::kJournalKeptFolder + "/" + records[0].kept),
            ProjectReport("P1"));
}

// The move waits for the durable record: a session that dies before it (a
// kill, the connection lost) leaves the messages in the folder, and the
// next takes them out without handling them again, even when the folder's
// UIDVALIDITY changed meanwhile.
TEST_F(ImapDrainTest, ASessionThatDiesBeforeTheMoveHandlesNothingTwice) {
  prefs.ProcessedFolder = "Processed";
  prefs.RejectedFolder = "Rejected";
  for (bool renumbered : {false, true}) {
    SCOPED_TRACE(renumbered ? "UIDVALIDITY changed" : "same UIDVALIDITY");
    std::filesystem::remove(paths.ProjectHistoryFile);
    imap = FakeImap();
    imap.folders["Processed"];
    imap.folders["Rejected"];
    imap.Deliver(ProjectReport("P1"));
    imap.Deliver(Unrecognised("U1"));
    imap.Deliver(ProjectReport("P2"));
    imap.hook = [this](const std::string& command) {
      if (command == "move") {
        // What the messages became is on disk before anything moves.
        EXPECT_EQ(HandledEntries().size(), 3u) << Ledger();
        throw net::NetError("connection lost");
      }
    };
    EXPECT_EQ(Drain().failures, 1);
    EXPECT_EQ(imap.Raws("INBOX").size(), 3u);
    EXPECT_NE(Log().find("Mail server failed (move): connection lost"), std::string::npos);

    Restart();
    if (renumbered) imap.Renumber();
    imap.fetched = 0;
    const intake::Outcome outcome = Drain();
    EXPECT_EQ(outcome.mailsHandled, 0);
    EXPECT_EQ(outcome.failures, 0);
    EXPECT_EQ(imap.fetched, renumbered ? 3 : 0) << "only a new UIDVALIDITY needs the digests";
    EXPECT_TRUE(imap.Raws("INBOX").empty());
    EXPECT_EQ(imap.Raws("Processed"),
              (std::vector<std::string>{ProjectReport("P1"), ProjectReport("P2")}));
    EXPECT_EQ(imap.Raws("Rejected"), std::vector<std::string>{Unrecognised("U1")});
    EXPECT_EQ(Handled("P1"), 1);
    EXPECT_EQ(Handled("P2"), 1);
    EXPECT_TRUE(HandledEntries().empty()) << Ledger();
  }
}

// Copied and flagged, then killed before UID EXPUNGE: only the expunge is
// due, and no second copy is made.
TEST_F(ImapDrainTest, AMessageCopiedAndFlaggedBeforeADeathIsOnlyExpunged) {
  prefs.ProcessedFolder = "Processed";
  imap.offers = {false, true, false};
  imap.folders["Processed"];
  imap.Deliver(ProjectReport("P1"));
  imap.hook = [](const std::string& command) {
    if (command == "expunge") throw net::NetError("killed");
  };
  Drain();
  Restart();
  imap.calls.clear();
  EXPECT_EQ(Drain().mailsHandled, 0);
  EXPECT_EQ(imap.calls, (std::vector<std::string>{"open", "list", "expunge"}));
  EXPECT_TRUE(imap.Raws("INBOX").empty());
  EXPECT_EQ(imap.Raws("Processed").size(), 1u);
  EXPECT_TRUE(HandledEntries().empty());
}

// A folder that cannot be made keeps its messages in place, never deleted,
// named once; the others go on, and once it can be made they follow
// without being handled again.
TEST_F(ImapDrainTest, AFolderThatCannotBeCreatedLeavesItsMessagesInPlace) {
  prefs.ProcessedFolder = "Processed";
  prefs.RejectedFolder = "Rejected";
  imap.folders["Processed"];
  imap.hook = [](const std::string& command) {
    if (command == "create Rejected") throw net::NetError("NO [NOPERM] Permission denied");
  };
  for (int session = 0; session < 2; ++session) {
    imap.Deliver(ProjectReport("P" + std::to_string(session)));
    imap.Deliver(Unrecognised("U" + std::to_string(session)));
    const intake::Outcome outcome = Drain();
    EXPECT_EQ(outcome.mailsHandled, 2);
    ASSERT_EQ(outcome.keptOnServer.size(), session + 1u);
    EXPECT_EQ(outcome.keptOnServer.back().second, "its folder \"Rejected\" cannot be created");
  }
  EXPECT_EQ(imap.Raws("INBOX"), (std::vector<std::string>{Unrecognised("U0"), Unrecognised("U1")}));
  EXPECT_EQ(imap.Raws("Processed").size(), 2u);
  EXPECT_EQ(Count(Log(), "cannot be created (NO [NOPERM] Permission denied)"), 1);

  imap.hook = nullptr;
  EXPECT_EQ(Drain().mailsHandled, 0);
  EXPECT_TRUE(imap.Raws("INBOX").empty());
  EXPECT_EQ(imap.Raws("Rejected").size(), 2u);
  EXPECT_EQ(Count(Log(), "Created the IMAP folder \"Rejected\" for [LabMail] RejectedFolder"), 1);
  EXPECT_TRUE(HandledEntries().empty());
}

// A message above the size limit stays, fetched not at all when the
// listing says so, and once only when it does not.
TEST_F(ImapDrainTest, AMessageAboveTheLimitStaysInTheFolder) {
  prefs.MaxReportMB = 1;
  imap.Deliver(ProjectReport("big") + std::string(1 << 20, 'x'));
  imap.Deliver(ProjectReport("P1"));
  intake::Outcome outcome = Drain();
  EXPECT_EQ(outcome.mailsHandled, 1);
  EXPECT_EQ(imap.fetched, 1);
  ASSERT_EQ(outcome.keptOnServer.size(), 1u);
  EXPECT_EQ(outcome.keptOnServer[0].second, "it is larger than [Other] MaxReportMB");
  EXPECT_EQ(imap.Raws("INBOX").size(), 1u);

  // A listing without sizes: the fetch runs past the limit, which ends the
  // session; the next passes over the message.
  imap.sizes = false;
  imap.Deliver(ProjectReport("P2"));
  imap.fetched = 0;
  outcome = Drain();
  EXPECT_EQ(outcome.mailsHandled, 0);
  EXPECT_EQ(imap.fetched, 1);
  outcome = Drain();
  EXPECT_EQ(outcome.mailsHandled, 1);
  EXPECT_EQ(imap.fetched, 2);
  ASSERT_EQ(outcome.keptOnServer.size(), 1u);
  EXPECT_EQ(outcome.keptOnServer[0].second, "it is larger than [Other] MaxReportMB");
  EXPECT_EQ(imap.Raws("INBOX").size(), 1u);
  EXPECT_EQ(Count(Log(), "runs past [Other] MaxReportMB=1 bytes"), 1);
}

}  // namespace
