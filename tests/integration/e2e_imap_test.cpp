// The lab mailbox over IMAP, end to end: the built NetworkDataService drains
// the test dovecot's INBOX, files every kind of report as over POP3, and
// moves each message to its folder; the fallback server without MOVE and
// UIDPLUS; a folder that cannot be made, and a rebuilt mailbox.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "net/imap_client.h"
#include "tests/integration/e2e_fixture.h"

namespace fs = std::filesystem;
using integration::DeliverToMailbox;
using integration::Env;
using integration::ImapFolderSize;
using integration::MailboxSize;
using testing_support::ReadAll;

namespace e2e {
namespace {

// Jane is the only person on file in the first test, whose rule addresses her as "Jane, Doe*1";
// change the names here and in that rule together.
const Person kJane{
    1, "Jane", "Doe", "jane.doe@karrowin.test", "jane.field@karrowin.test", "170 555-2000", "+49"};

// Both lab bodies begin with these fields. The blank before some line ends is deliberate: the
// history entry checked later expects "P12 ", "S4 " and "LR-9 " with it, but "pH, Lead" without.
const std::string kLabKeys =
    "Project ID: P12 \r\n\r\nSample Number: S4 \r\n\r\nLab Reference ID: LR-9 \r\n\r\n"
    "Parameters: pH, Lead\r\n\r\n";
// Built at start-up from kLabKeys, which must stay defined above it, since objects at namespace
// scope in one file are initialised in order of definition.
const std::string kLabReceived = kLabKeys +
                                 "Date Received: 01/06/2026\r\n\r\n"
                                 "Laboratory: Northfield Analytical\r\n\r\nCOC: 4471\r\n";
// Carries the same keys as the receipt but a different date field and a contact, and travels with
// the result and PDF attachments.
const std::string kLabAttached = kLabKeys +
                                 "Date Analysed: 02/06/2026\r\n\r\nProvided by: K. Roe\r\n\r\n"
                                 "Laboratory: Northfield Analytical\r\n\r\n"
                                 "Contact Name: K. Roe\r\n";
const std::string kSampleReport =
    "Project ID: P12\r\n\r\nStation: MW-3\r\n\r\nSample Number: S4\r\n\r\n"
    "Sample Media: Groundwater\r\n\r\nCollected: Yes\r\n\r\n"
    "Date Collected: 10/05/2026\r\n\r\nThis message was sent by Karrowin Field.\r\n";
const std::string kStationReport =
    "Project ID: P12\r\n\r\nStation Name: MW-3\r\n\r\nStation Type: Well\r\n\r\n"
    "Date Created: 09/05/2026\r\n\r\nThis message was sent by Karrowin Field.\r\n";
const std::string kBoreholeReport =
    "Project ID: P12 \r\n\r\nBorehole ID: P12:BH7 \r\n\r\nBorehole Name: BH7\r\n"
    " This message was sent by Karrowin Field.\r\n";

// The closing line of a run. "tick: " in front keeps an expected 2 from matching inside 12, and
// the line break at the end pins the failure count as the last thing on the line. Nouns stay
// plural for one, as in "1 events raised".
std::string TickLine(int mails, int raised, int sent, int failures = 0) {
  return "tick: " + std::to_string(mails) + " mails handled, 0 FTP files taken, " +
         std::to_string(raised) + " events raised, " + std::to_string(sent) +
         " notifications sent, " + std::to_string(failures) + " failures\n";
}

// The ID is the only part that varies, so P1 and P2 give two separate reports without attachments.
std::string ProjectReport(const std::string& id) {
  return RawMail("field@karrowin.test", "Project attached",
                 "Project ID: " + id + "\r\n\r\nThis message was sent by Karrowin Field.\r\n");
}

class E2EImap : public E2ETest {
 protected:
  // The folders live on a mail server shared by the tests, so they are removed before and after
  // each one; leftovers would spoil the folder counts and the check that a folder was created.
  void SetUp() override {
    E2ETest::SetUp();
    // A skip in the base SetUp returns only from that function, so this one has to stop by itself
    // before it talks to a server.
    if (IsSkipped()) return;
    integration::RemoveImapFolders();
  }
  // GoogleTest calls this after a skipped test too, hence the check for servers before the folders
  // are removed.
  void TearDown() override {
    E2ETest::TearDown();
    if (integration::ServersAvailable()) integration::RemoveImapFolders();
  }
  // The lab mailbox over IMAP on the server of `portVariable`.
  void UseImap(std::map<std::string, std::string> settings,
               const char* portVariable = "TEST_IMAP_PORT") {
    // Protocol and port are set last and win over the caller's values. The map is a copy, so the
    // caller's own stays as it was.
    settings["LabMail/Protocol"] = "imap";
    settings["LabMail/Port"] = Env(portVariable);
    WriteSettings(settings);
  }
  // The ASSERT leaves only this helper: after a non-zero exit code the calling test is marked
  // failed but carries on with its next line.
  void RunExpecting(const std::string& tickLine) {
    const RunResult run = RunOnce();
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_NE(run.out.find(tickLine), std::string::npos) << run.out << Log();
  }
  // Counts opening tags with both brackets, so a longer element name that merely starts the same
  // is not counted.
  int Entries(const std::string& history, const std::string& element) {
    return Count(Read(history), "<" + element + ">");
  }
};

// Every kind of report a mailbox brings, taken over IMAP: filed and
// recorded as the POP3 drain does, each message then in the folder for its
// kind, and a second run finds nothing to do.
TEST_F(E2EImap, EveryKindOfReportIsHandledAndMovedToItsFolder) {
  UseImap({{"LabMail/ProcessedFolder", "Processed"},
           {"LabMail/RejectedFolder", "Rejected"},
           {"LabMail/AllowedSenders", "@northfield.test,@karrowin.test"}});
  Drop("Personnel.xml", PersonnelXml({kJane}));
  Task task;
  // Project and schedule ID must equal those in the rule below, "P12" and 1, as they tie the rule
  // to this task.
  task.project = "P12";
  task.scheduleID = 1;
  task.name = "Weekly groundwater sampling";
  // Midnight thirty days ahead, as whole numbers are days.
  task.startDate = std::floor(Now()) + 30;
  Drop("Schedule.xml", ScheduleXml({task}));
  Drop("ScheduleNotifications.xml",
       NotificationsXml({{"P12", 1, 1, "Received by Lab", "Email", "Jane, Doe*1", ""}}));
  // The length is given because the text holds a zero byte: 8 characters, CR LF, the two raw bytes
  // and " binary" make 19. Without it the string would end after 10, and the test would not show
  // that binary attachments survive.
  const std::string pdf = std::string("%PDF-1.4\r\n\x00\xff binary", 19) + "\n%%EOF\n";
  const std::string results = "<LabResults><Sample>S4</Sample></LabResults>\n";
  const std::string sampleXml = "<Sample><ID>S4</ID><Station>MW-3</Station></Sample>\r\n";
  const std::string lab = "Northfield Lab <lab@northfield.test>";
  for (const std::string& raw :
       {RawMail(lab, "Lab sample received", kLabReceived),
        RawMail(lab, "Lab analysis attached", kLabAttached,
                {{"LR-9.xml", results}, {"COA_LR-9.pdf", pdf}}),
        RawMail("field@karrowin.test", "Sample attached for Project P12", kSampleReport,
                {{"P12_Sample_S4_Station_MW-3.xml", sampleXml}}),
        RawMail("field@karrowin.test", "Station attached for Project P12", kStationReport),
        RawMail("field@karrowin.test", "Borehole attached for Project P12", kBoreholeReport),
        ProjectReport("P12"), RawMail(lab, "Our newsletter", "Hello.\r\n"),
        RawMail("someone@else.test", "Project attached", "Project ID: P99\r\n")})
    DeliverToMailbox(raw);

  // Rejected messages count as handled, so all eight appear here. Only the lab receipt matches the
  // rule, giving one event and one notification.
  RunExpecting(TickLine(8, 1, 1));
  EXPECT_EQ(MailboxSize(), 0);
  // Two lab mails, a sample, a station, a borehole and a project make six; the newsletter and the
  // unlisted sender make the two rejected.
  EXPECT_EQ(ImapFolderSize("Processed"), 6);
  EXPECT_EQ(ImapFolderSize("Rejected"), 2);
  EXPECT_EQ(Read("Uploads/Lab Results/LR-9.xml"), results);
  EXPECT_EQ(ReadAll(store + "/EDMS/COAs/COA_LR-9.pdf"), pdf);
  EXPECT_EQ(Read("Uploads/Samples/P12_Sample_S4_Station_MW-3.xml"), sampleXml);
  EXPECT_EQ(Entries("Lab_History.xml", "LabHistory"), 2);
  EXPECT_NE(Read("Lab_History.xml")
                .find(Entry("LabHistory", {{"ProjectID", "P12 "},
                                           {"SampleNumber", "S4 "},
                                           {"Lab", "Northfield Analytical"},
                                           {"Reference", "LR-9 "},
                                           {"Parameters", "pH, Lead"},
                                           {"EventDate", "01/06/2026"},
                                           {"Status", "Lab sample received"},
                                           {"Date", DateText(Now())}})),
            std::string::npos)
      << Read("Lab_History.xml");
  EXPECT_EQ(Entries("Sample_History.xml", "SampleHistory"), 1);
  EXPECT_EQ(Entries("Station_History.xml", "StationHistory"), 1);
  EXPECT_EQ(Entries("Borehole_History.xml", "BoreholeHistory"), 1);
  // One entry, for P12: the P99 report from the unlisted sender leaves no trace in the history.
  EXPECT_EQ(Entries("Project_History.xml", "ProjectHistory"), 1);
  // Two mails arrive although the tick counts one notification. They are sorted because their
  // order of arrival is not part of the check.
  std::vector<std::string> subjects;
  for (const SentMail& m : SinkMails()) subjects.push_back(m.subject);
  std::sort(subjects.begin(), subjects.end());
  EXPECT_EQ(subjects, (std::vector<std::string>{"Karrowin Message Received by Lab",
                                                "Lab Analysis Received by Client"}));
  for (const char* folder : {"Processed", "Rejected"})
    EXPECT_EQ(Count(Log(), std::string("<imap> Created the IMAP folder \"") + folder + "\""), 1)
        << Log();
  EXPECT_NE(Log().find("<pop> Imap server connected successfully,"), std::string::npos) << Log();

  // The sink and the folders keep what the first run left, so unchanged totals prove that nothing
  // was mailed or moved twice.
  RunExpecting(TickLine(0, 0, 0));
  EXPECT_EQ(ImapFolderSize("Processed"), 6);
  EXPECT_EQ(ImapFolderSize("Rejected"), 2);
  EXPECT_EQ(SinkMails().size(), 2u);
  EXPECT_EQ(Count(Log(), "Created the IMAP folder"), 0) << "each start begins a fresh log";
}

// Without MOVE and UIDPLUS the service copies, flags its own and never
// expunges; it says so, and the flagged messages are not taken again.
TEST_F(E2EImap, WithoutMoveAndUidplusMessagesAreCopiedFlaggedAndNotTakenAgain) {
  UseImap({{"LabMail/ProcessedFolder", "Processed"}}, "TEST_IMAP_BASIC_PORT");
  DeliverToMailbox(ProjectReport("P1"));
  DeliverToMailbox(ProjectReport("P2"));

  // Runs before the first tick, while the folder is still missing. The two messages must survive
  // it, as the next run expects to handle both.
  const RunResult check = Run({"--check-config"});
  EXPECT_EQ(check.exitCode, 0) << check.out;
  EXPECT_EQ(Count(check.out, "POP3 "), 0) << check.out;
  EXPECT_NE(check.out.find("IMAP  folder \"INBOX\" selected; offers MOVE: no, UIDPLUS: no, IDLE: "
                           "yes"),
            std::string::npos)
      << check.out;
  EXPECT_NE(check.out.find("IMAP  [LabMail] ProcessedFolder \"Processed\": missing"),
            std::string::npos)
      << check.out;
  EXPECT_NE(check.out.find("warning: [LabMail] the server offers no UIDPLUS"), std::string::npos)
      << check.out;

  RunExpecting(TickLine(2, 0, 0));
  RunExpecting(TickLine(0, 0, 0));
  // Copies are in Processed while the originals remain in INBOX, so both counts are 2; the second
  // run's zero comes from the flags, not from an empty mailbox.
  EXPECT_EQ(MailboxSize(), 2);
  EXPECT_EQ(ImapFolderSize("Processed"), 2);
  EXPECT_EQ(Entries("Project_History.xml", "ProjectHistory"), 2);
  EXPECT_EQ(Count(Log(), "the server offers no UIDPLUS"), 1) << "once at the start";
  // A separate client reads the flags straight from the server, independently of what the service
  // reports.
  net::CurlImapClient imap;
  imap.Configure(integration::ImapBasicSettings());
  imap.Open("INBOX");
  for (const net::ImapMessage& m : imap.List()) EXPECT_TRUE(m.deleted) << m.uid;
  imap.Close();
}

// A rejected message whose folder cannot be made stays in INBOX, handled;
// the mailbox is rebuilt meanwhile (a new UIDVALIDITY, new UIDs); once the
// setting is mended the message moves, handled once.
TEST_F(E2EImap, AMessageThatCannotMoveStaysAndIsNotHandledAgainAfterARebuild) {
  UseImap({{"LabMail/ProcessedFolder", "Processed"}, {"LabMail/RejectedFolder", "no/such"}});
  DeliverToMailbox(ProjectReport("P1"));
  DeliverToMailbox(RawMail("field@karrowin.test", "Hello", "Not a report.\r\n"));

  // Both messages count as handled and the folder adds one failure: P1 moves to Processed, the
  // other stays behind.
  RunExpecting(TickLine(2, 0, 0, 1));  // the folder that cannot be made
  EXPECT_EQ(MailboxSize(), 1);
  EXPECT_EQ(ImapFolderSize("Processed"), 1);
  EXPECT_EQ(Count(Log(),
                  "The IMAP folder \"no/such\" of [LabMail] RejectedFolder cannot be "
                  "created"),
            1)
      << Log();

  // Must come between the two runs: with new UIDs, the message left in INBOX can't be recognised
  // by its old number.
  integration::RenewUidValidity();
  UseImap({{"LabMail/ProcessedFolder", "Processed"}, {"LabMail/RejectedFolder", "Rejected"}});
  // The move alone doesn't count as handling, so the tick reports zero while the message still
  // leaves INBOX for Rejected.
  RunExpecting(TickLine(0, 0, 0));
  EXPECT_EQ(MailboxSize(), 0);
  EXPECT_EQ(ImapFolderSize("Rejected"), 1);
  EXPECT_EQ(Entries("Project_History.xml", "ProjectHistory"), 1);
  EXPECT_FALSE(ReadAll(store + "/Service/Intake_Ledger.txt").find("imap\t") != std::string::npos)
      << "the ledger's notes go once the messages left the folder";
}

}  // namespace
}  // namespace e2e
