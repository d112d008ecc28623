// The intake ledger's crash-loop rules: a report marked "being handled" that
// a start finds still marked killed the process; twice in a row, it is kept
// aside until a person releases it.
#include "intake/intake_ledger.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "datafolder/store_layout.h"
#include "tests/test_support.h"

namespace {

using intake::AsideReport;
using intake::IntakeLedger;
using testing_support::ReadAll;
using testing_support::WriteAll;

const std::string kMail = "pop\tu7\t" + std::string(64, 'a');
const std::string kFile =
    "ftp\t/Service/Uploads/Samples/P1_Sample_S1_Station_MW-1.xml\t9\t" + std::string(64, 'b');

class IntakeLedgerTest : public ::testing::Test {
 protected:
  IntakeLedgerTest() { std::filesystem::create_directories(dir / "Service"); }
  testing_support::TempDir dir;
  testing_support::DiskFiles files{dir.path()};
  std::string Path() const { return datafolder::IntakeLedgerFile(dir.path()); }
  // What a start makes of the ledger: the reports kept aside and those
  // tried once more.
  std::pair<std::vector<std::string>, std::vector<std::string>> Start() {
    IntakeLedger ledger(files, dir.path());
    std::vector<AsideReport> aside, once;
    EXPECT_TRUE(ledger.NoteDeaths(&aside, &once));
    std::pair<std::vector<std::string>, std::vector<std::string>> labels;
    for (const AsideReport& r : aside) labels.first.push_back(r.entry);
    for (const AsideReport& r : once) labels.second.push_back(r.entry);
    return labels;
  }
};

// Each run either dies while handling the report (K), ends its handling
// with the report left on its server (S) or handled (H), or stops cleanly
// without reaching it (C); every run begins with a start.
TEST_F(IntakeLedgerTest, TwoDeathsInARowKeepAReportAside) {
  const struct {
    const char* runs;
    bool aside;      // after the last run's start
    bool triedOnce;  // died once, tried again
  } cases[] = {
      {"", false, false},    {"S", false, false},   {"H", false, false},  {"K", false, true},
      {"KK", true, false},   {"KS", false, false},  {"KSK", false, true}, {"KCK", true, false},
      {"KCCK", true, false}, {"SKSK", false, true}, {"KKS", true, false}, {"KHK", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("runs: ") + c.runs);
    std::filesystem::remove(Path());
    for (const char* run = c.runs; *run; ++run) {
      Start();
      IntakeLedger ledger(files, dir.path());
      if (*run == 'C' || ledger.KeptAside(kMail)) continue;
      ASSERT_TRUE(ledger.MarkHandling(kMail));
      if (*run == 'S') ledger.Done(kMail);
      if (*run == 'H') ledger.Add(kMail);
      // 'K': the process ends here, the mark open.
    }
    const auto once = Start().second;
    EXPECT_EQ(IntakeLedger(files, dir.path()).KeptAside(kMail), c.aside) << ReadAll(Path());
    EXPECT_EQ(once, c.triedOnce ? std::vector<std::string>{kMail} : std::vector<std::string>{});
  }
}

// The mark ends however the handling ends: the report's entry, or a "done"
// line when the handling leaves it on its server or an exception leaves the
// handling; only a process that ends inside it leaves it open.
TEST_F(IntakeLedgerTest, AMarkEndsWithItsHandling) {
  {
    IntakeLedger ledger(files, dir.path());
    intake::HandlingMark handled(ledger, kMail);
    EXPECT_EQ(ReadAll(Path()), "handling\t" + kMail + "\n");
    EXPECT_TRUE(handled.Handled());
  }
  EXPECT_EQ(ReadAll(Path()), "handling\t" + kMail + "\n" + kMail + "\n");
  try {
    IntakeLedger ledger(files, dir.path());
    intake::HandlingMark mark(ledger, kFile);
    throw std::runtime_error("a handler failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(ReadAll(Path()), "handling\t" + kMail + "\n" + kMail + "\nhandling\t" + kFile +
                                 "\ndone\t" + kFile + "\n");
  EXPECT_EQ(Start(), (std::pair<std::vector<std::string>, std::vector<std::string>>{}));
  EXPECT_TRUE(IntakeLedger(files, dir.path()).Has(kMail));
}

// A person releases reports kept aside by the digest --status shows (its
// start, in either case), or all of them; a released report that kills the
// process again has died once.
TEST_F(IntakeLedgerTest, APersonReleasesReportsKeptAside) {
  WriteAll(Path(), "aside\t" + kMail + "\naside\t" + kFile + "\n");
  IntakeLedger ledger(files, dir.path());
  bool written = false;
  EXPECT_TRUE(ledger.Release({"cccc"}, &written).empty());
  EXPECT_TRUE(written);
  const std::vector<AsideReport> released = ledger.Release({"BBBBBBBBBBBB"}, &written);
  ASSERT_EQ(released.size(), 1u);
  EXPECT_EQ(released[0].label,
            "the FTP file /Service/Uploads/Samples/P1_Sample_S1_Station_MW-1.xml (9 bytes)");
  EXPECT_EQ(ReadAll(Path()), "aside\t" + kMail + "\n");
  EXPECT_EQ(ledger.Release({}, &written).size(), 1u);
  EXPECT_FALSE(testing_support::IsFile(Path()));

  IntakeLedger again(files, dir.path());
  again.MarkHandling(kMail);
  EXPECT_EQ(Start().second, std::vector<std::string>{kMail});
}

// What kept aside is matched by: the UIDL of a message before it is fetched
// (a message without one by its digest), an FTP file's name and size as
// listed (a listing without sizes by its name).
TEST_F(IntakeLedgerTest, AReportKeptAsideIsKnownBeforeItIsFetched) {
  WriteAll(Path(), "aside\t" + kMail + "\naside\t" + kFile + "\naside\tpop\t\t" +
                       std::string(64, 'c') + "\n");
  IntakeLedger ledger(files, dir.path());
  EXPECT_TRUE(ledger.MailKeptAside("u7"));
  EXPECT_FALSE(ledger.MailKeptAside("u70"));
  EXPECT_FALSE(ledger.MailKeptAside(""));
  EXPECT_TRUE(ledger.KeptAside("pop\t\t" + std::string(64, 'c')));
  const std::string folder = "/Service/Uploads/Samples/";
  EXPECT_TRUE(ledger.FtpKeptAside(folder, "P1_Sample_S1_Station_MW-1.xml", 9));
  EXPECT_TRUE(ledger.FtpKeptAside(folder, "P1_Sample_S1_Station_MW-1.xml", -1));
  EXPECT_FALSE(ledger.FtpKeptAside(folder, "P1_Sample_S1_Station_MW-1.xml", 10));
  EXPECT_FALSE(
      ledger.FtpKeptAside("/Service/Uploads/Projects/", "P1_Sample_S1_Station_MW-1.xml", 9));
}

// What the ledger knows of deaths goes with the report: a message the
// mailbox no longer holds, a file the server no longer lists.
TEST_F(IntakeLedgerTest, DeathsAreForgottenWithTheirReports) {
  WriteAll(Path(), "died\t" + kMail + "\naside\t" + kFile + "\n");
  IntakeLedger ledger(files, dir.path());
  EXPECT_EQ(ledger.ForgetUnseenMail({"u7"}), intake::Dropped::Nothing);
  EXPECT_EQ(ledger.ForgetUnseenMail({"u8"}), intake::Dropped::Rewritten);
  EXPECT_EQ(ReadAll(Path()), "aside\t" + kFile + "\n");
  EXPECT_EQ(
      ledger.ForgetUnlistedFtpFiles("/Service/Uploads/Samples/", {"P1_Sample_S1_Station_MW-1.xml"}),
      intake::Dropped::Nothing);
  EXPECT_EQ(ledger.ForgetUnlistedFtpFiles("/Service/Uploads/Samples/", {}),
            intake::Dropped::Rewritten);
  EXPECT_FALSE(testing_support::IsFile(Path()));
}

// The lines of earlier versions read as they always did, and lines of
// kinds this version does not know are kept as they are; the new kinds are
// lines of their own, which earlier versions keep without taking them for
// reports handled.
TEST_F(IntakeLedgerTest, OlderLinesAndUnknownKindsAreKept) {
  WriteAll(Path(), kMail + "\nsomething else\n" + kFile + "\ndied\t" + kFile + "\n");
  IntakeLedger ledger(files, dir.path());
  EXPECT_TRUE(ledger.Has(kMail));
  EXPECT_TRUE(ledger.Has(kFile));
  EXPECT_FALSE(ledger.Has("died\t" + kFile));
  EXPECT_EQ(ledger.Forget(intake::kMailEntries), intake::Dropped::Rewritten);
  EXPECT_EQ(ReadAll(Path()), "something else\n" + kFile + "\ndied\t" + kFile + "\n");
}

TEST_F(IntakeLedgerTest, StatusReadsTheReportsKeptAside) {
  const std::vector<AsideReport> aside = intake::AsideInLedger(
      kMail + "\naside\t" + kMail + "\naside\tpop\t\t" + std::string(64, 'c') + "\naside\t" +
      kMail + "\naside\t" + kFile);  // the last line torn
  ASSERT_EQ(aside.size(), 2u);
  EXPECT_EQ(aside[0].label, "the message of UIDL u7");
  EXPECT_EQ(aside[0].digest, std::string(64, 'a'));
  EXPECT_EQ(aside[1].label, "a message without UIDL");
}

}  // namespace

namespace {

// An IMAP message's entry says where the message goes, so that the move
// still due after a restart needs no second look at the message; its mark
// ends all the same.
TEST_F(IntakeLedgerTest, ImapEntriesSayWhereTheMessageGoes) {
  const std::string mark = intake::ImapEntry(1799057941, 17, "raw bytes");
  {
    IntakeLedger ledger(files, dir.path());
    intake::HandlingMark handling(ledger, mark);
    EXPECT_TRUE(handling.Handled("rejected"));
  }
  EXPECT_EQ(Start(), (std::pair<std::vector<std::string>, std::vector<std::string>>{}));
  IntakeLedger ledger(files, dir.path());
  const std::vector<std::string> entries = ledger.Entries(intake::kImapEntries);
  ASSERT_EQ(entries, std::vector<std::string>{mark + "\trejected"});
  const intake::ImapEntryFields f = intake::ReadImapEntry(entries[0]);
  EXPECT_EQ(f.uidValidity, 1799057941u);
  EXPECT_EQ(f.uid, 17u);
  EXPECT_EQ(f.digest.size(), 64u);
  EXPECT_EQ(f.handledAs, "rejected");
  EXPECT_EQ(intake::DescribeEntry(entries[0]).label,
            "the IMAP message of UID 17 (UIDVALIDITY 1799057941)");

  for (const char* notImap : {"pop\t1\t2\tabc", "imap\t1\tx\tabc", "imap\t1\t0\tabc",
                              "imap\t4294967296\t1\tabc", "imap\t1\t2", "imap\t1\t2\ta\tb\tc"})
    EXPECT_EQ(intake::ReadImapEntry(notImap).uid, 0u) << notImap;

  EXPECT_EQ(ledger.ForgetEntries(entries), intake::Dropped::Rewritten);
  EXPECT_TRUE(IntakeLedger(files, dir.path()).Entries(intake::kImapEntries).empty());
}

TEST_F(IntakeLedgerTest, ImapMessagesDiedOnAreKeptAsideByUidAndForgottenOnceUnlisted) {
  const std::string mark = intake::ImapEntry(5, 3, "raw");
  for (int death = 0; death < 2; ++death) {
    IntakeLedger ledger(files, dir.path());
    EXPECT_TRUE(ledger.MarkHandling(mark));
    Start();
  }
  IntakeLedger ledger(files, dir.path());
  EXPECT_TRUE(ledger.ImapKeptAside(5, 3));
  EXPECT_FALSE(ledger.ImapKeptAside(6, 3));
  EXPECT_FALSE(ledger.ImapKeptAside(5, 4));
  ledger.Add(intake::ImapEntry(5, 9, "other"), "processed");
  EXPECT_EQ(ledger.ForgetUnseenImap({intake::ImapKey(5, 3), intake::ImapKey(5, 9)}),
            intake::Dropped::Nothing);
  EXPECT_EQ(ledger.ForgetUnseenImap({}), intake::Dropped::Rewritten);
  IntakeLedger after(files, dir.path());
  EXPECT_FALSE(after.ImapKeptAside(5, 3));
  EXPECT_TRUE(after.Entries(intake::kImapEntries).empty());
}

}  // namespace
