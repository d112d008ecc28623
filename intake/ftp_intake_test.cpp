#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "datafolder/store_layout.h"
#include "intake/attachment_filing.h"
#include "intake/field_events.h"
#include "intake/intake_fixture.h"

namespace {

using namespace intake_testing;

class FtpIntakeTest : public IntakeTest {
 protected:
  FtpIntakeTest() {
    // The steps go from the login folder /home/field up and into Uploads.
    for (const char* kind : {"LabResults", "Samples", "Stations", "Boreholes", "Projects"})
      Remote(kind);
    ftp.folders["/home/Uploads"];
  }
  std::map<std::string, std::string>& Remote(const std::string& kind) {
    return ftp.folders["/home/Uploads/" + kind];
  }
  void RunAllSteps() {
    RunFtpStep("GetLabResultsByFtp");
    RunFtpStep("GetSamplesByFtp");
    RunFtpStep("GetStationsByFtp");
    RunFtpStep("GetBoreholesByFtp");
    RunFtpStep("GetProjectsByFtp");
  }
  std::vector<std::string>& Calls() { return ftp.calls; }
};

TEST_F(FtpIntakeTest, EmptyFoldersOpenAndCloseOnly) {
  RunAllSteps();
  std::vector<std::string> expected;
  for (int step = 0; step < 5; ++step) {
    expected.push_back("open");
    expected.push_back("close");
  }
  EXPECT_EQ(Calls(), expected);
  EXPECT_EQ(outcome.ftpFilesTaken, 0);
}

TEST_F(FtpIntakeTest, SampleFilesRaiseEventsByExactKeys) {
  tasks = {
      Task(7, "P12", "MW-3", "", {Rule("Sample Collected"), Rule("Sample Required")}),
      Task(8, "P1", "MW-3", "", {Rule("Sample Collected")}),  // mail would match, FTP not
  };
  Remote("Samples")["P12_Sample_S4_Station_MW-3.xml"] = "<Sample/>";
  Remote("Samples")["P12_Sample_S5_Station_MW-3.XML"] = "<Sample/>";  // no station key
  testing_support::WriteAll(Store("/Service/Uploads/Samples/P12_Sample_S4_Station_MW-3.xml"),
                            "an older copy");

  RunFtpStep("GetSamplesByFtp");

  EXPECT_EQ(ReadAll(Store("/Service/Uploads/Samples/P12_Sample_S4_Station_MW-3.xml")), "<Sample/>");
  EXPECT_TRUE(
      testing_support::IsFile(Store("/Service/Uploads/Samples/P12_Sample_S5_Station_MW-3.XML")));
  EXPECT_TRUE(Remote("Samples").empty());
  EXPECT_EQ(outcome.ftpFilesTaken, 2);
  ASSERT_EQ(Events().size(), 1u);
  const std::string confirmation = intake::SampleConfirmation("P12", "S4", "MW-3");
  EXPECT_EQ(Events()[0].ProjectID, "P12");
  EXPECT_EQ(Events()[0].ScheduleID, 7);
  EXPECT_EQ(Events()[0].Event, "Sample Collected");
  EXPECT_EQ(Events()[0].Message, confirmation);
  EXPECT_EQ(Events()[0].ExtendedMsg, confirmation + intake::kConfidentialityFooter);
  // No sample history for files from the FTP server.
  EXPECT_EQ(ReadAll(paths.SampleHistoryFile), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
  EXPECT_EQ(Count(ReadAll(QueueMirrorFile()), "\r\n<Event>\n"), 1);
}

TEST_F(FtpIntakeTest, BoreholeFileWritesHistoryThenRaisesEvents) {
  tasks = {Task(7, "P12", "", "BH7", {Rule("Boring or Well Completed")})};
  Remote("Boreholes")["Project_P12_Borehole_BH7.xml"] = "<Borehole/>";

  RunFtpStep("GetBoreholesByFtp");

  EXPECT_EQ(ReadAll(Store("/Service/Uploads/Boreholes/Project_P12_Borehole_BH7.xml")),
            "<Borehole/>");
  EXPECT_EQ(ReadAll(paths.BoreholeHistoryFile),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\r\n<BoreholeHistory>\n"
            "\r\n\t<ProjectID>P12</ProjectID>\n\r\n\t<BoreholeName>BH7</BoreholeName>\n"
            "\r\n\t<Status>Borehole received</Status>\n\r\n\t<Date>" +
                Today() + "</Date>\n\r\n</BoreholeHistory>\n");
  ASSERT_EQ(Events().size(), 1u);
  EXPECT_EQ(Events()[0].Event, "Boring or Well Completed");
  EXPECT_EQ(Events()[0].Message, intake::BoreholeConfirmation("P12", "P12:BH7", "BH7"));
}

TEST_F(FtpIntakeTest, ProjectFileWritesHistoryOnly) {
  tasks = {Task(7, "P12", "", "", {Rule("Project attached")})};
  Remote("Projects")["Project_P12.xml"] = "<Project/>";
  RunFtpStep("GetProjectsByFtp");
  EXPECT_EQ(ReadAll(paths.ProjectHistoryFile),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\r\n<ProjectHistory>\n"
            "\r\n\t<ProjectID>P12</ProjectID>\n\r\n\t<Date>" +
                Today() + "</Date>\n\r\n</ProjectHistory>\n");
  EXPECT_TRUE(Events().empty());
  EXPECT_TRUE(Remote("Projects").empty());
}

TEST_F(FtpIntakeTest, LabResultsFileXmlAndPdfInOneConnection) {
  Remote("LabResults")["r1.xml"] = "xml";
  Remote("LabResults")["coa.pdf"] = "pdf";
  Remote("LabResults")["notes.txt"] = "txt";
  RunFtpStep("GetLabResultsByFtp");
  EXPECT_EQ(ReadAll(Store("/Service/Uploads/Lab Results/r1.xml")), "xml");
  EXPECT_EQ(ReadAll(Store("/EDMS/COAs/coa.pdf")), "pdf");  // folder made on demand
  EXPECT_EQ(Remote("LabResults").size(), 1u);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"open", "get r1.xml", "dele r1.xml", "get coa.pdf",
                                               "dele coa.pdf", "close"}));
}

TEST_F(FtpIntakeTest, FailedDownloadIsSkippedLoggedOnceAndRetriedNextTick) {
  Remote("Stations")["Station_A.xml"] = "a";
  Remote("Stations")["Station_B.xml"] = "b";
  ftp.failGet = "Station_A.xml";

  RunFtpStep("GetStationsByFtp");
  RunFtpStep("GetStationsByFtp");

  const std::string localA = Store("/Service/Uploads/Stations/Station_A.xml");
  EXPECT_FALSE(testing_support::IsFile(localA));
  EXPECT_TRUE(testing_support::TemporaryFilesIn(Store("/Service/Uploads/Stations")).empty());
  EXPECT_EQ(ReadAll(Store("/Service/Uploads/Stations/Station_B.xml")), "b");
  EXPECT_EQ(Remote("Stations").count("Station_A.xml"), 1u);
  EXPECT_EQ(Remote("Stations").count("Station_B.xml"), 0u);
  const std::string log = Log();
  // One station entry per file and try, written before the download.
  EXPECT_EQ(Count(log, "<Service>Get station by ftp " + localA + "</Service>"), 2) << log;
  EXPECT_EQ(Count(log, "<ftp> Download of Station_A.xml to " + localA + " failed: 426"), 1) << log;
  EXPECT_EQ(Count(log, "<error>"), 0) << log;

  ftp.failGet.clear();
  RunFtpStep("GetStationsByFtp");
  EXPECT_EQ(ReadAll(localA), "a");
  EXPECT_TRUE(Remote("Stations").empty());
}

// A download that breaks off, or that the disk cannot take, leaves the
// copy of an earlier download as it was: it is replaced only when whole.
TEST_F(FtpIntakeTest, ABrokenDownloadLeavesTheEarlierCopy) {
  const std::string local = Store("/Service/Uploads/Stations/Station_A.xml");
  testing_support::WriteAll(local, "earlier");
  Remote("Stations")["Station_A.xml"] = "later";
  faults.Fail(platform::FaultFileSystem::Op::Write, ENOSPC, "Station_A.xml");
  RunFtpStep("GetStationsByFtp");
  EXPECT_EQ(ReadAll(local), "earlier");
  EXPECT_TRUE(testing_support::TemporaryFilesIn(Store("/Service/Uploads/Stations")).empty());
  EXPECT_EQ(Remote("Stations").count("Station_A.xml"), 1u);
  EXPECT_NE(Log().find("failed: cannot write"), std::string::npos) << Log();
  EXPECT_NE(Log().find("No space left on device"), std::string::npos) << Log();

  faults.Heal();
  RunFtpStep("GetStationsByFtp");
  EXPECT_EQ(ReadAll(local), "later");
  EXPECT_TRUE(Remote("Stations").empty());
}

TEST_F(FtpIntakeTest, UnsafeRemoteNamesStayOnTheServerLoggedOnce) {
  Remote("Projects")["bad\tProject_Y.xml"] = "y";
  Remote("Projects")["a\\Project_X.xml"] = "x";
  Remote("Projects")["Project_P12.xml"] = "p";
  // A line break in a name would add a line to what reads the listing.
  Remote("Projects")["z\r\nProject_Z.xml"] = "z";
  Remote("Projects")["w\nProject_W.xml"] = "w";
  RunFtpStep("GetProjectsByFtp");
  RunFtpStep("GetProjectsByFtp");
  EXPECT_EQ(Remote("Projects").size(), 4u);
  EXPECT_EQ(ReadAll(Store("/Service/Uploads/Projects/Project_P12.xml")), "p");
  const std::string log = Log();
  EXPECT_EQ(Count(log, "<ftp> Remote file name \"a\\Project_X.xml\""), 1) << log;
  EXPECT_EQ(Count(log, "<ftp> Remote file name \"bad Project_Y.xml\""), 1) << log;
  EXPECT_EQ(Count(log, "<ftp> Remote file name \"z  Project_Z.xml\""), 1) << log;
  EXPECT_EQ(Count(log, "<ftp> Remote file name \"w Project_W.xml\""), 1) << log;
  EXPECT_EQ(Count(log, " is unsafe; the file stays on the server"), 4) << log;
  int listed = 0;
  for (const auto& [report, why] : outcome.keptOnServer) listed += why == "its name is unsafe";
  EXPECT_EQ(listed, 8);  // each of the two passes lists the four
}

// A remote name too long for the store, or like the service's temporary
// files, is taken under a substitute name and deleted on the server; the
// record's keys still come from its own name.
TEST_F(FtpIntakeTest, NamesTheStoreCannotHoldAreTakenUnderASubstitute) {
  const std::string longName = "Project_P12_Borehole_" + std::string(300, 'B') + ".xml";
  const std::string temporary = ".karrowin-tmp-Project_P13.xml";
  Remote("Boreholes")[longName] = "long";
  Remote("Projects")[temporary] = "temporary";
  RunAllSteps();
  RunAllSteps();
  EXPECT_TRUE(Remote("Boreholes").empty());
  EXPECT_TRUE(Remote("Projects").empty());
  EXPECT_EQ(ReadAll(Store("/Service/Uploads/Boreholes/" + intake::SubstituteName(longName))),
            "long");
  EXPECT_EQ(ReadAll(Store("/Service/Uploads/Projects/" + intake::SubstituteName(temporary))),
            "temporary");
  const std::string history = ReadAll(paths.BoreholeHistoryFile);
  EXPECT_NE(history.find("<BoreholeName>" + std::string(300, 'B') + "</BoreholeName>"),
            std::string::npos)
      << history;
  const std::string log = Log();
  EXPECT_EQ(Count(log, "<ftp> The name \"" + longName + "\" is 325 bytes long"), 1) << log;
  EXPECT_EQ(Count(log, "<ftp> The name \"" + temporary + "\" begins with .karrowin-tmp-"), 1)
      << log;
}

TEST_F(FtpIntakeTest, FailedStepIsLoggedOnceAndTheNextStepRuns) {
  ftp.folders.erase("/home/Uploads/Samples");
  Remote("Stations")["Station_A.xml"] = "a";
  for (int tick = 0; tick < 2; ++tick) {
    RunFtpStep("GetSamplesByFtp");
    RunFtpStep("GetStationsByFtp");
  }
  EXPECT_TRUE(Remote("Stations").empty());
  const std::string log = Log();
  EXPECT_EQ(Count(log, "<error> GetSamplesByFtp failed: 550 no such folder"), 1) << log;
  EXPECT_FALSE(ftp.open);  // the failed step's connection is closed

  // Healed, then failing again the same way: said again.
  Remote("Samples");
  RunFtpStep("GetSamplesByFtp");
  ftp.folders.erase("/home/Uploads/Samples");
  RunFtpStep("GetSamplesByFtp");
  EXPECT_EQ(Count(Log(), "<error> GetSamplesByFtp failed: 550 no such folder"), 2);
}

TEST_F(FtpIntakeTest, BadTimingSkipsTheRuleNotTheRemainingFiles) {
  tasks = {Task(7, "P12", "MW-3", "",
                {Rule("Sample Collected", "x hrs"), Rule("Sample Collected", "")})};
  Remote("Samples")["P12_Sample_S4_Station_MW-3.xml"] = "1";
  Remote("Samples")["P12_Sample_S5_Station_MW-3.xml"] = "2";
  RunFtpStep("GetSamplesByFtp");
  EXPECT_TRUE(Remote("Samples").empty());
  ASSERT_EQ(Events().size(), 2u);
  EXPECT_EQ(Events()[1].Message, intake::SampleConfirmation("P12", "S5", "MW-3"));
  EXPECT_EQ(outcome.eventsRaised, 2);
}

}  // namespace

namespace {

// Files above [Other] MaxReportMB stay on the server, named once in the log;
// the size comes from the listing, or, where the listing has none, the
// download stops at the limit.
TEST_F(FtpIntakeTest, FilesAboveTheSizeLimitStayOnTheServer) {
  prefs.MaxReportMB = 1;
  const std::string atLimit(1 << 20, 'a'), above((1 << 20) + 1, 'b');
  for (bool listedSizes : {true, false}) {
    SCOPED_TRACE(listedSizes ? "sizes from the listing" : "a listing without sizes");
    ftp.unlistedSizes = !listedSizes;
    Calls().clear();
    Remote("Projects") = {{"Project_P1.xml", atLimit}, {"Project_P2.xml", above}};
    RunFtpStep("GetProjectsByFtp");
    RunFtpStep("GetProjectsByFtp");  // the next tick: not logged again
    EXPECT_EQ(Remote("Projects").size(), 1u);
    EXPECT_EQ(Remote("Projects").count("Project_P2.xml"), 1u);
    EXPECT_EQ(ReadAll(Store("/Service/Uploads/Projects/Project_P1.xml")), atLimit);
    EXPECT_FALSE(testing_support::IsFile(Store("/Service/Uploads/Projects/Project_P2.xml")));
    EXPECT_EQ(testing_support::TemporaryFilesIn(Store("/Service/Uploads/Projects")).size(), 0u);
    const int gets =
        static_cast<int>(std::count(Calls().begin(), Calls().end(), "get Project_P2.xml"));
    EXPECT_EQ(gets, listedSizes ? 0 : 2);
    Remote("Projects").clear();
  }
  const std::string log = Log();
  EXPECT_EQ(Count(log,
                  "is 1048577 bytes, more than [Other] MaxReportMB=1; it stays on the "
                  "server"),
            1)
      << log;
  EXPECT_EQ(Count(log,
                  "failed: the file is larger than [Other] MaxReportMB=1; the file stays "
                  "on the server"),
            1)
      << log;
}

}  // namespace

// The settle rule: a file that changed within [FTP] SettleSeconds of the
// service's clock stays on the server, unlogged, until a later cycle finds
// it settled.
class FtpSettleTest : public FtpIntakeTest {
 protected:
  std::int64_t Now() { return clock.UnixNow(); }
  void Upload(const std::string& name, const std::string& bytes, std::int64_t modified) {
    Remote("Projects")[name] = bytes;
    ftp.times["/home/Uploads/Projects"][name] = modified;
  }
  bool Taken(const std::string& name) { return Remote("Projects").count(name) == 0; }
  std::string Local(const std::string& name) { return Store("/Service/Uploads/Projects/" + name); }
};

TEST_F(FtpSettleTest, AFileChangedWithinTheSettleTimeIsTakenAtALaterCycle) {
  const struct {
    const char* label;
    int settleSeconds;
    std::int64_t age;  // seconds before now at the first cycle
    bool takenAtOnce;
  } cases[] = {
      {"old", 60, 3600, true},
      {"just settled", 60, 60, true},
      {"still written", 60, 5, false},
      {"a little ahead of our clock", 60, -30, false},
      {"longer settle time", 300, 200, false},
      {"rule off", 0, 0, true},
      {"rule off, ahead", 0, -30, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    prefs.SettleSeconds = c.settleSeconds;
    Upload("Project_P12.xml", "p", Now() - c.age);
    const std::string before = Log();
    RunFtpStep("GetProjectsByFtp");
    EXPECT_EQ(Taken("Project_P12.xml"), c.takenAtOnce);
    EXPECT_EQ(testing_support::IsFile(Local("Project_P12.xml")), c.takenAtOnce);
    // Left without a word in the log, nor under the reports kept on their
    // servers.
    if (!c.takenAtOnce) {
      EXPECT_EQ(Log(), before);
    }
    EXPECT_TRUE(outcome.keptOnServer.empty());
    clock.Advance(static_cast<double>(c.settleSeconds + std::max<std::int64_t>(0, -c.age)));
    RunFtpStep("GetProjectsByFtp");
    EXPECT_TRUE(Taken("Project_P12.xml"));
    EXPECT_EQ(Count(ReadAll(paths.ProjectHistoryFile), "<ProjectID>P12</ProjectID>"), 1);
    testing_support::WriteAll(paths.ProjectHistoryFile, "");
    std::filesystem::remove(Local("Project_P12.xml"));
  }
}

// A listing without times (NLST) asks the file's time alone (MDTM), once a
// candidate; a server that gives none at all is judged by the size two
// cycles at least SettleSeconds apart saw, which the intake ledger keeps.
TEST_F(FtpSettleTest, WithoutATimeInTheListingOneLookOrTwoSizesDecide) {
  ftp.unlistedTimes = true;
  Upload("Project_P1.xml", "p1", Now() - 3600);
  Upload("Project_P2.xml", "p2", Now() - 5);
  RunFtpStep("GetProjectsByFtp");
  EXPECT_TRUE(Taken("Project_P1.xml"));
  EXPECT_FALSE(Taken("Project_P2.xml"));
  // One look at each before, and one at the file taken after its download.
  EXPECT_EQ(ftp.looks,
            (std::vector<std::string>{"Project_P1.xml", "Project_P1.xml", "Project_P2.xml"}));

  ftp.noLookTimes = true;
  ftp.unlistedSizes = true;
  Upload("Project_P3.xml", "p3", Now());
  RunFtpStep("GetProjectsByFtp");  // the first look at P2 and P3
  EXPECT_FALSE(Taken("Project_P2.xml"));
  EXPECT_FALSE(Taken("Project_P3.xml"));
  clock.Advance(40);
  Remote("Projects")["Project_P3.xml"] = "p3, grown";
  RunFtpStep("GetProjectsByFtp");  // too soon for P2; P3 changed size
  EXPECT_FALSE(Taken("Project_P2.xml"));
  clock.Advance(20);
  RunFtpStep("GetProjectsByFtp");  // P2 the same for 60 s; P3 for 20
  EXPECT_TRUE(Taken("Project_P2.xml"));
  EXPECT_FALSE(Taken("Project_P3.xml"));
  clock.Advance(60);
  RunFtpStep("GetProjectsByFtp");
  EXPECT_TRUE(Taken("Project_P3.xml"));
  EXPECT_EQ(ReadAll(Local("Project_P3.xml")), "p3, grown");
  // The sizes seen are dropped with the files.
  EXPECT_EQ(Count(ReadAll(datafolder::IntakeLedgerFile(prefs.DatastoreDir)), "seen\t"), 0);
  EXPECT_EQ(Count(Log(), "<ftp>"), 0) << Log();
}

// What a cycle saw of a file without times outlives the service: a
// restart in between still takes the file once its size has stood long
// enough, and the sizes of a file no longer listed are forgotten.
TEST_F(FtpSettleTest, SizesSeenAreKeptAcrossRestartsAndDroppedWithTheFile) {
  ftp.unlistedTimes = ftp.noLookTimes = true;
  Upload("Project_P1.xml", "p1", Now());
  Upload("Project_P2.xml", "p2", Now());
  RunFtpStep("GetProjectsByFtp");
  const std::string ledgerFile = datafolder::IntakeLedgerFile(prefs.DatastoreDir);
  EXPECT_EQ(Count(ReadAll(ledgerFile), "seen\t/Service/Uploads/Projects/Project_P"), 2);
  Remote("Projects").erase("Project_P2.xml");  // the uploader took it back
  clock.Advance(60);
  RunFtpStep("GetProjectsByFtp");  // a new ledger is read, as after a restart
  EXPECT_TRUE(Taken("Project_P1.xml"));
  EXPECT_EQ(Count(ReadAll(ledgerFile), "seen\t"), 0);
}

// A file stamped more than a minute ahead of the service's clock is a
// clock problem, named once for its folder; it is taken once its time has
// passed by the settle time.
TEST_F(FtpSettleTest, AFileFarAheadOfOurClockIsAClockProblemLoggedOnce) {
  Upload("Project_P1.xml", "p1", Now() + 3600);
  RunFtpStep("GetProjectsByFtp");
  RunFtpStep("GetProjectsByFtp");
  EXPECT_FALSE(Taken("Project_P1.xml"));
  EXPECT_EQ(
      Count(Log(), "<ftp> FTP file Project_P1.xml for " + Store("/Service/Uploads/Projects/") +
                       " was changed 3600 s ahead of this machine's clock"),
      1)
      << Log();
  clock.Advance(3600 + 60);
  RunFtpStep("GetProjectsByFtp");
  EXPECT_TRUE(Taken("Project_P1.xml"));
}

// A file that changes while it is downloaded is not kept: the download is
// thrown away and the file taken, whole, at a later cycle.
TEST_F(FtpSettleTest, AFileThatChangesWhileItIsDownloadedIsNotKept) {
  const struct {
    const char* label;
    std::string bytes;
    std::int64_t modified;  // 0: as listed
  } cases[] = {
      {"grown", "p1 and more", 0},
      {"rewritten at the same size", "P1", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Upload("Project_P1.xml", "p1", Now() - 3600);
    ftp.onCall = [&](const std::string& call) {
      if (call != "get Project_P1.xml") return;
      Remote("Projects")["Project_P1.xml"] = c.bytes;
      if (c.modified) ftp.times["/home/Uploads/Projects"]["Project_P1.xml"] = Now();
    };
    RunFtpStep("GetProjectsByFtp");
    ftp.onCall = nullptr;
    EXPECT_FALSE(Taken("Project_P1.xml"));
    EXPECT_FALSE(testing_support::IsFile(Local("Project_P1.xml")));
    EXPECT_TRUE(testing_support::TemporaryFilesIn(Store("/Service/Uploads/Projects")).empty());
    EXPECT_EQ(outcome.ftpFilesTaken, 0);
    clock.Advance(3600);
    RunFtpStep("GetProjectsByFtp");
    EXPECT_TRUE(Taken("Project_P1.xml"));
    EXPECT_EQ(ReadAll(Local("Project_P1.xml")), c.bytes);
    std::filesystem::remove(Local("Project_P1.xml"));
    outcome = {};
  }
}
