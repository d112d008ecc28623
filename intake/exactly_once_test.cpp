// Reports are handled once across broken sessions and restarts: the intake
// ledger remembers a handled report until its server has deleted it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "datafolder/store_layout.h"
#include "intake/intake_fixture.h"
#include "intake/intake_ledger.h"
#include "intake/intake_service.h"
#include "intake/release.h"
#include "platform/digest.h"

namespace {

using namespace intake_testing;
using testing_support::WriteAll;

std::string SampleReport(int n) {
  return "From: field@acme.example\r\nSubject: Sample attached for Project P12\r\n\r\n"
         "Project ID: P12\r\n\r\nStation: MW-3\r\n\r\nSample Number: S" +
         std::to_string(n) +
         "\r\n\r\nSample Media: Soil\r\n\r\nCollected: No\r\n\r\nThis message was sent.\r\n";
}

class ExactlyOnceTest : public IntakeTest {
 protected:
  // Events wait two days, so each stays in the queue where it can be counted.
  ExactlyOnceTest() {
    tasks = {Task(7, "P12", "MW-3", "", {Rule("Sample Collected", "2 days after")})};
  }

  // The intake of a tick: the release requests, the FTP steps when the
  // FTP server is in use, then the mail loop; `outcome` is the tick's.
  void Tick() {
    outcome = {};
    intake::ApplyReleaseRequests(faults, serviceLog, store);
    if (withFtp) RunAllFtpSteps();
    DrainMailbox();
  }
  bool withFtp = false;

  int Entries(const std::string& path, const std::string& value) {
    return Count(ReadAll(path), value);
  }
  int SampleEntries(int n) {
    return Entries(paths.SampleHistoryFile, "<SampleNumber>S" + std::to_string(n) + "<");
  }
  // Events of the sample; a queue file gives texts back without line feeds.
  int QueuedFor(const std::string& sample) {
    int n = 0;
    for (const SAMPLESPACE::SEvent& e : queue)
      n += Count(e.Message + "\n", "Sample: " + sample + "\n") +
           Count(e.Message + " ", "Sample: " + sample + " ");
    return n;
  }
  // The reports the ledger knows handled: its pop and ftp lines (the marks
  // of reports being handled name them too).
  std::string Ledger() {
    return testing_support::HandledLedgerLines(ReadAll(datafolder::IntakeLedgerFile(store)));
  }
};

TEST_F(ExactlyOnceTest, AMessageHandledBeforeAFailedQuitIsOnlyDeletedNextTime) {
  for (int n = 1; n <= 3; ++n) pop.mailbox.push_back(SampleReport(n));
  pop.failClose = true;  // QUIT never reaches the server
  Tick();
  EXPECT_EQ(pop.mailbox.size(), 3u);
  EXPECT_EQ(Count(Ledger(), "pop\t"), 3);

  pop.failClose = false;
  pop.mailbox.push_back(SampleReport(4));
  pop.calls.clear();
  Tick();
  EXPECT_TRUE(pop.mailbox.empty());
  for (int n = 1; n <= 4; ++n) EXPECT_EQ(SampleEntries(n), 1) << n;
  EXPECT_EQ(outcome.mailsHandled, 1);
  EXPECT_EQ(queue.size(), 4u);
  // Deleted on the server: nothing left to remember.
  EXPECT_FALSE(testing_support::IsFile(datafolder::IntakeLedgerFile(store)));
}

TEST_F(ExactlyOnceTest, AKillBeforeQuitHandlesNoMessageTwice) {
  for (int n = 1; n <= 3; ++n) pop.mailbox.push_back(SampleReport(n));
  pop.failRetrieveAt = 3;  // the session dies with two handled
  Tick();
  ASSERT_EQ(pop.mailbox.size(), 3u);

  Restart();
  Tick();
  EXPECT_TRUE(pop.mailbox.empty());
  for (int n = 1; n <= 3; ++n) EXPECT_EQ(SampleEntries(n), 1) << n;
  for (int n = 1; n <= 3; ++n) EXPECT_EQ(QueuedFor("S" + std::to_string(n)), 1) << n;
}

// The digest tells a new message from the handled one under a reused UIDL,
// and a server without UIDL is served by the digest alone.
TEST_F(ExactlyOnceTest, TheDigestDecidesWhatWasHandled) {
  pop.mailbox = {SampleReport(1)};
  pop.failClose = true;
  Tick();
  const std::string uidl = pop.uidls.at(0);
  // Message 1 gone some other way; message 2 comes under the same UIDL.
  pop.failClose = false;
  pop.mailbox = {SampleReport(2)};
  pop.uidls = {uidl};
  Tick();
  EXPECT_EQ(SampleEntries(1), 1);
  EXPECT_EQ(SampleEntries(2), 1);
  EXPECT_TRUE(pop.mailbox.empty());

  pop.noUidl = true;
  pop.mailbox = {SampleReport(3), SampleReport(4)};
  pop.failClose = true;
  Tick();
  pop.failClose = false;
  Tick();
  EXPECT_EQ(SampleEntries(3), 1);
  EXPECT_EQ(SampleEntries(4), 1);
  EXPECT_TRUE(pop.mailbox.empty());
}

// A report whose handling cannot write the store stays on its server, its
// events taken back, and is handled whole once the store takes writes.
TEST_F(ExactlyOnceTest, AReportThatCannotBeWrittenStaysOnItsServer) {
  pop.mailbox = {SampleReport(1), SampleReport(2)};
  std::filesystem::remove(paths.SampleHistoryFile);
  std::filesystem::create_directory(paths.SampleHistoryFile);  // fails even for root
  Tick();
  EXPECT_EQ(pop.mailbox.size(), 2u);
  EXPECT_TRUE(queue.empty());
  EXPECT_NE(Log().find("the report stays on its server"), std::string::npos) << Log();
  EXPECT_EQ(outcome.mailsHandled, 0);

  std::filesystem::remove(paths.SampleHistoryFile);
  Tick();
  EXPECT_TRUE(pop.mailbox.empty());
  EXPECT_EQ(SampleEntries(1), 1);
  EXPECT_EQ(SampleEntries(2), 1);
  EXPECT_EQ(QueuedFor("S1"), 1);
  EXPECT_EQ(QueuedFor("S2"), 1);
}

// What a report wrote before a later write failed is taken back with it,
// so handling it again later leaves one entry, not two.
TEST_F(ExactlyOnceTest, AReportIsTakenBackWholeWhenItsQueueCannotBeSaved) {
  pop.mailbox = {SampleReport(1)};
  const std::string before = ReadAll(paths.SampleHistoryFile);
  std::filesystem::create_directory(QueueMirrorFile());  // the mirror cannot be replaced
  Tick();
  EXPECT_EQ(pop.mailbox.size(), 1u);
  EXPECT_EQ(ReadAll(paths.SampleHistoryFile), before);
  EXPECT_TRUE(queue.empty());

  std::filesystem::remove(QueueMirrorFile());
  std::filesystem::remove(paths.SampleHistoryFile);  // and one that is created by the report
  Tick();
  EXPECT_TRUE(pop.mailbox.empty());
  EXPECT_EQ(SampleEntries(1), 1);
  EXPECT_EQ(QueuedFor("S1"), 1);
}

// A take-back that fails leaves the report's entry behind, to be written
// again when the report is handled again: that is logged.
TEST_F(ExactlyOnceTest, ATakeBackThatFailsIsLogged) {
  pop.mailbox = {SampleReport(1)};
  std::filesystem::create_directory(QueueMirrorFile());  // the mirror cannot be replaced
  // The report's append opens the history; the take-back's cut does not.
  faults.Fail(platform::FaultFileSystem::Op::OpenForWriting, EIO, "Sample_History.xml", 2);
  Tick();
  EXPECT_EQ(pop.mailbox.size(), 1u);
  EXPECT_NE(Log().find("<error> Cannot take back what a report wrote to " +
                       paths.SampleHistoryFile + " (Input/output error)"),
            std::string::npos)
      << Log();
}

// The notes of messages that QUIT removed stay when the ledger cannot be
// changed: logged once, however many sessions follow.
TEST_F(ExactlyOnceTest, ALedgerThatCannotDropItsNotesAfterQuitIsLogged) {
  faults.Fail(platform::FaultFileSystem::Op::Remove, EACCES, "Intake_Ledger.txt");
  for (int n = 1; n <= 2; ++n) {
    pop.mailbox = {SampleReport(n)};
    Tick();
    EXPECT_TRUE(pop.mailbox.empty());
  }
  EXPECT_EQ(Count(Log(), "<error> Cannot rewrite " + datafolder::IntakeLedgerFile(store)), 1)
      << Log();
}

class FtpExactlyOnceTest : public ExactlyOnceTest {
 protected:
  std::map<std::string, std::string>& Remote(const std::string& kind) {
    return ftp.folders["/home/Uploads/" + kind];
  }
  int ProjectEntries(const std::string& id) {
    return Entries(paths.ProjectHistoryFile, "<ProjectID>" + id + "<");
  }
};

// A file processed before the service died and before the server deleted
// it is deleted, not processed again; a new file under its name is.
TEST_F(FtpExactlyOnceTest, AFileProcessedBeforeItsDeletionIsOnlyDeletedNextTime) {
  Remote("Samples")["P12_Sample_S1_Station_MW-3.xml"] = "<Sample n='1'/>";
  Remote("Projects")["Project_P7.xml"] = "<Project/>";
  ftp.failDelete = "Project_P7.xml";
  RunFtpStep("GetProjectsByFtp");
  ftp.failDelete = "P12_Sample_S1_Station_MW-3.xml";
  RunFtpStep("GetSamplesByFtp");
  EXPECT_EQ(Remote("Samples").size(), 1u);
  EXPECT_EQ(Remote("Projects").size(), 1u);
  EXPECT_EQ(ProjectEntries("P7"), 1);
  EXPECT_EQ(QueuedFor("S1"), 1);

  Restart();
  RunFtpStep("GetSamplesByFtp");
  RunFtpStep("GetProjectsByFtp");
  EXPECT_TRUE(Remote("Samples").empty());
  EXPECT_TRUE(Remote("Projects").empty());
  EXPECT_EQ(ProjectEntries("P7"), 1);
  EXPECT_EQ(QueuedFor("S1"), 1);
  EXPECT_EQ(outcome.ftpFilesTaken, 0);
  EXPECT_FALSE(testing_support::IsFile(datafolder::IntakeLedgerFile(store)));

  Remote("Projects")["Project_P7.xml"] = "<Project version='2'/>";
  RunFtpStep("GetProjectsByFtp");
  EXPECT_EQ(ProjectEntries("P7"), 2);
}

// A record received twice is processed twice: the note of a deleted file
// goes with the pass that deleted it, also when a later file stops the pass.
TEST_F(FtpExactlyOnceTest, AFileUploadedAgainAfterItsDeletionIsProcessedAgain) {
  Remote("Projects")["Project_P7.xml"] = "<Project/>";
  Remote("Projects")["Project_P8.xml"] = "<Project/>";
  ftp.failDelete = "Project_P8.xml";  // stops the pass after P7 went
  RunFtpStep("GetProjectsByFtp");
  EXPECT_EQ(Remote("Projects").count("Project_P7.xml"), 0u);
  EXPECT_EQ(Count(Ledger(), "Project_P7.xml"), 0);
  EXPECT_EQ(Count(Ledger(), "Project_P8.xml"), 1);

  Remote("Projects")["Project_P7.xml"] = "<Project/>";  // the same name and bytes
  ftp.failDelete.clear();
  RunFtpStep("GetProjectsByFtp");
  EXPECT_TRUE(Remote("Projects").empty());
  EXPECT_EQ(ProjectEntries("P7"), 2);
  EXPECT_EQ(ProjectEntries("P8"), 1);
  EXPECT_FALSE(testing_support::IsFile(datafolder::IntakeLedgerFile(store)));
}

// A note whose file the server no longer lists is dropped at the next
// listing, even by passes that never get to their end.
TEST_F(FtpExactlyOnceTest, ANoteOfAFileNoLongerListedIsDroppedAtTheNextListing) {
  Remote("Projects")["Project_P7.xml"] = "<Project/>";
  ftp.failDelete = "Project_P7.xml";
  RunFtpStep("GetProjectsByFtp");
  EXPECT_EQ(Count(Ledger(), "Project_P7.xml"), 1);
  // Gone all the same (the deletion's reply was lost), while another file
  // keeps stopping every pass.
  Remote("Projects").erase("Project_P7.xml");
  Remote("Projects")["Project_P8.xml"] = "<Project/>";
  ftp.failDelete = "Project_P8.xml";
  RunFtpStep("GetProjectsByFtp");
  EXPECT_EQ(Count(Ledger(), "Project_P7.xml"), 0);

  Remote("Projects")["Project_P7.xml"] = "<Project/>";
  RunFtpStep("GetProjectsByFtp");
  EXPECT_EQ(ProjectEntries("P7"), 2);
  EXPECT_EQ(ProjectEntries("P8"), 1);
  EXPECT_EQ(Remote("Projects").count("Project_P7.xml"), 0u);
}

// Notes it cannot drop are logged once; they go once the ledger can be
// changed again.
TEST_F(FtpExactlyOnceTest, ALedgerThatCannotBeRewrittenIsLoggedOnce) {
  Remote("Projects")["Project_P7.xml"] = "<Project/>";
  ftp.failDelete = "Project_P7.xml";
  RunFtpStep("GetProjectsByFtp");
  ftp.failDelete.clear();
  faults.Fail(platform::FaultFileSystem::Op::Remove, EACCES, "Intake_Ledger.txt");
  for (int tick = 0; tick < 3; ++tick) RunFtpStep("GetProjectsByFtp");
  EXPECT_TRUE(Remote("Projects").empty());
  EXPECT_EQ(Count(Log(), "Cannot rewrite " + datafolder::IntakeLedgerFile(store)), 1) << Log();
  faults.Heal();
  RunFtpStep("GetProjectsByFtp");
  EXPECT_FALSE(testing_support::IsFile(datafolder::IntakeLedgerFile(store)));
}

TEST_F(FtpExactlyOnceTest, AFileThatCannotBeProcessedStaysOnTheServer) {
  Remote("Projects")["Project_P7.xml"] = "<Project/>";
  std::filesystem::remove(paths.ProjectHistoryFile);
  std::filesystem::create_directory(paths.ProjectHistoryFile);
  RunFtpStep("GetProjectsByFtp");
  EXPECT_EQ(Remote("Projects").size(), 1u);
  std::filesystem::remove(paths.ProjectHistoryFile);
  RunFtpStep("GetProjectsByFtp");
  EXPECT_TRUE(Remote("Projects").empty());
  EXPECT_EQ(ProjectEntries("P7"), 1);
}

// A file the service died on twice while processing it is kept aside: left
// on the server and not even downloaded, listed each tick, until a person's
// release lets the next tick take it.
TEST_F(FtpExactlyOnceTest, AFileTheServiceDiedOnTwiceIsKeptAsideUntilReleased) {
  Remote("Projects")["Project_P7.xml"] = "<Project/>";
  const std::string entry =
      "ftp\t/Service/Uploads/Projects/Project_P7.xml\t10\t" + platform::Sha256Hex("<Project/>");
  for (int death = 1; death <= 2; ++death) {
    std::ofstream(datafolder::IntakeLedgerFile(store), std::ios::app)
        << "handling\t" << entry << "\n";
    intake::NoteIntakeDeaths(faults, serviceLog, store);
  }
  withFtp = true;
  for (int tick = 0; tick < 2; ++tick) {
    Tick();
    EXPECT_EQ(Remote("Projects").size(), 1u);
    ASSERT_EQ(outcome.keptOnServer.size(), 1u);
    EXPECT_EQ(outcome.keptOnServer[0].first,
              "FTP file Project_P7.xml for " + store + "/Service/Uploads/Projects/");
    EXPECT_FALSE(std::filesystem::exists(store + "/Service/Uploads/Projects/Project_P7.xml"));
  }
  EXPECT_EQ(ProjectEntries("P7"), 0);

  WriteAll(intake::ReleaseRequestPath(store, "7"), "");  // every report kept aside
  Tick();
  EXPECT_TRUE(Remote("Projects").empty());
  EXPECT_EQ(ProjectEntries("P7"), 1);
  EXPECT_TRUE(outcome.keptOnServer.empty());
  EXPECT_NE(ReadAll(paths.LogFile)
                .find("<Service> Released the FTP file "
                      "/Service/Uploads/Projects/Project_P7.xml (10 "
                      "bytes) (digest "),
            std::string::npos)
      << ReadAll(paths.LogFile);
}

}  // namespace
