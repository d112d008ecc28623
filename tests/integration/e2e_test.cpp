// The whole job, end to end: the built NetworkDataService runs against the
// real test servers on a fresh data store, and the tests look only at what a
// user can see afterwards: the store's files, the mailbox, the FTP folders,
// the mail and text messages that went out, the log and the summary lines.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <regex>
#include <thread>

#include "tests/integration/e2e_fixture.h"

namespace fs = std::filesystem;
using integration::DeliverToMailbox;
using integration::Env;
using integration::MailboxSize;
using testing_support::ReadAll;
using testing_support::WriteAll;

namespace e2e {
namespace {

const Person kJane{
    1, "Jane", "Doe", "jane.doe@karrowin.test", "jane.field@karrowin.test", "170 555-2000", "+49"};
const Person kJohn{
    2, "John", "Roe", "john.roe@karrowin.test", "john.field@karrowin.test", "555-010 3000", "1"};
const Person kAda{
    7, "Ada", "Field", "ada.field@karrowin.test", "ada.crew@karrowin.test", "555-010 7000", "1"};

const char* const kFooter =
    "\n\n\nThis message contains confidential information intended for a specific individual "
    "and purpose. If you are not the intended recipient, you should delete this message and "
    "are hereby notified that any disclosure, copying, or distribution of this message, or the "
    "taking of any action based on it, is strictly prohibited.";

// The laboratory's reports pad the key values with one blank; the handler
// leaves it out, the lab history keeps it.
const std::string kLabKeys =
    "Project ID: P12 \r\n\r\nSample Number: S4 \r\n\r\nLab Reference ID: LR-9 \r\n\r\n"
    "Parameters: pH, Lead\r\n\r\n";
const std::string kLabReceived = kLabKeys +
                                 "Date Received: 01/06/2026\r\n\r\n"
                                 "Laboratory: Northfield Analytical\r\n\r\nCOC: 4471\r\n";
const std::string kLabAnalysed = kLabKeys +
                                 "Date Analysed: 02/06/2026\r\n\r\n"
                                 "Laboratory: Northfield Analytical\r\n";
const std::string kLabAttached = kLabKeys +
                                 "Date Analysed: 02/06/2026\r\n\r\nProvided by: K. Roe\r\n\r\n"
                                 "Laboratory: Northfield Analytical\r\n\r\n"
                                 "Contact Name: K. Roe\r\n";

// The field application's sample report: a blank line between the lines.
const std::string kSampleReport =
    "Project ID: P12\r\n\r\nStation: MW-3\r\n\r\nSample Number: S4\r\n\r\n"
    "Sample Media: Groundwater\r\n\r\nCollected: Yes\r\n\r\n"
    "Date Collected: 10/05/2026\r\n\r\nThis message was sent by Karrowin Field.\r\n";

const char* const kTickPrefix = "tick: ";

std::string TickLine(int mails, int ftp, int raised, int sent, int failures) {
  return std::to_string(mails) + " mails handled, " + std::to_string(ftp) + " FTP files taken, " +
         std::to_string(raised) + " events raised, " + std::to_string(sent) +
         " notifications sent, " + std::to_string(failures) + " failures";
}

// Midnight of today.
double TodayStart() { return std::floor(Now()); }

Task NewTask(const std::string& project, int scheduleID, const std::string& name,
             double startDate) {
  Task task;
  task.project = project;
  task.scheduleID = scheduleID;
  task.name = name;
  task.startDate = startDate;
  return task;
}

// A clean run's log: start, both server checks, stop, and nothing else.
const std::regex kRoutineLog(
    "<\\?xml version=\"1.0\" encoding=\"UTF-8\"\\?>\n"
    "\r\n<Service> Karrowin 4.00 Network Data Manager Service started, "
    "Date: \\d\\d/\\d\\d/\\d\\d Time: \\d\\d:\\d\\d:\\d\\d</Service>\n"
    "\r\n<pop> Pop server connected successfully, Date: \\S+ Time: \\S+</pop>\n"
    "\r\n<ftp> FTP server connected successfully, Date: \\S+ Time: \\S+</ftp>\n"
    "\r\n<Service> Service stopped, Date: \\S+ Time: \\S+</Service>\n");

// A notification history record; the moment of delivery is given as the
// file wrote it, once the test has checked it.
std::string HistoryRecord(int number, const std::string& project, int scheduleID,
                          const std::string& task, int eventID, const std::string& event,
                          const std::string& moment, const std::string& method,
                          const std::string& personnel, const std::string& message,
                          const std::string& result) {
  return Entry("History", {{"HistoryID", std::to_string(number)},
                           {"ProjectID", project},
                           {"ScheduleID", std::to_string(scheduleID)},
                           {"TaskName", task},
                           {"EventID", std::to_string(eventID)},
                           {"Event", event},
                           {"EventDate", moment},
                           {"Method", method},
                           {"Personnel", personnel},
                           {"Message", message},
                           {"Result", result}});
}

// The moments written in <name> elements, each checked to lie in [from, to].
std::vector<std::string> Moments(const std::string& text, const std::string& name, double from,
                                 double to) {
  std::vector<std::string> moments = ElementValues(text, name);
  for (const std::string& m : moments) {
    double value = ParseFloat(m);
    EXPECT_GE(value, from - 1e-8) << name << " " << m;
    EXPECT_LE(value, to + 1e-8) << name << " " << m;
  }
  return moments;
}

std::string NotificationBody(const std::string& project, const std::string& task,
                             const std::string& event, const std::string& extended) {
  return "Message automatically generated.\r\r Project ID: " + project + "\r Task: " + task +
         "\r Status: " + event + "\r " + extended;
}

class E2E : public E2ETest {
 protected:
  // Runs --once and expects a clean exit with this summary line.
  void RunExpecting(const std::string& tickLine) {
    RunResult run = RunOnce();
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_NE(run.out.find(kTickPrefix + tickLine + "\n"), std::string::npos) << run.out;
  }
  void DropSchedule(const std::vector<Task>& tasks, const std::vector<Rule>& rules) {
    Drop("Schedule.xml", ScheduleXml(tasks));
    Drop("ScheduleNotifications.xml", NotificationsXml(rules));
  }
  static std::string TodayText() { return DateText(Now()); }
};

// ---------------------------------------------------------------------------
// A laboratory mails "Lab sample received"; the next cycle takes it from the
// mailbox, records it, and the person the rule names gets an e-mail, which
// the notification history records. A restart repeats nothing.
TEST_F(E2E, LabReportTravelsFromTheMailboxToTheRecipientAndTheHistory) {
  const std::string personnel = PersonnelXml({kJane, kJohn});
  Drop("Personnel.xml", personnel);
  Task task = NewTask("P12", 1, "Weekly groundwater sampling", TodayStart() + 30);
  DropSchedule({task}, {{"P12", 1, 1, "Received by Lab", "Email", "Jane, Doe*1", ""},
                        {"P12", 1, 2, "Lab Analysis Complete", "Email", "John, Roe*2", ""}});
  DeliverToMailbox(
      RawMail("Northfield Lab <lab@northfield.test>", "Lab sample received", kLabReceived));

  const double before = Now();
  RunExpecting(TickLine(1, 0, 1, 1, 0));
  const double after = Now();

  EXPECT_EQ(MailboxSize(), 0);
  EXPECT_EQ(Read("Lab_History.xml"),
            kDeclaration + Entry("LabHistory", {{"ProjectID", "P12 "},
                                                {"SampleNumber", "S4 "},
                                                {"Lab", "Northfield Analytical"},
                                                {"Reference", "LR-9 "},
                                                {"Parameters", "pH, Lead"},
                                                {"EventDate", "01/06/2026"},
                                                {"Status", "Lab sample received"},
                                                {"Date", TodayText()}}));

  std::vector<SentMail> mails = SinkMails();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].envelopeFrom, Env("TEST_SMTP_USER"));
  EXPECT_EQ(mails[0].envelopeTo, std::vector<std::string>{"jane.doe@karrowin.test"});
  EXPECT_EQ(mails[0].subject, "Karrowin Message Received by Lab");
  EXPECT_EQ(mails[0].text, AsMailText(NotificationBody("P12", "Weekly groundwater sampling",
                                                       "Received by Lab", kLabReceived)));

  const std::string history = Read("Notification_History.xml");
  std::vector<std::string> moments = Moments(history, "EventDate", before, after);
  ASSERT_EQ(moments.size(), 1u);
  EXPECT_EQ(history, kDeclaration + HistoryRecord(1, "P12", 1, "Weekly groundwater sampling", 1,
                                                  "Received by Lab", moments[0], "Email",
                                                  "Jane, Doe*1", kLabReceived, "Email sent"));

  // The queue mirror shows nothing waiting; nothing was left for a restart.
  EXPECT_EQ(Read("Backups/Queue.xml"), kDeclaration);
  EXPECT_FALSE(Exists("Queue.xml"));
  EXPECT_FALSE(Exists("Notifications.xml"));
  EXPECT_FALSE(Exists("Personnel.xml"));
  EXPECT_EQ(Read("Backups/Personnel.xml"), personnel);
  EXPECT_TRUE(std::regex_match(Log(), kRoutineLog)) << Log();

  // A restart reads the backups again and repeats nothing.
  RunExpecting(TickLine(0, 0, 0, 0, 0));
  EXPECT_EQ(SinkMails().size(), 1u);
  EXPECT_EQ(Read("Notification_History.xml"), history);
  EXPECT_EQ(Count(Read("Lab_History.xml"), "<LabHistory>"), 1);
}

// A sample report by mail and a borehole file on the FTP server raise their
// events; the rules deliver them by e-mail and by SMS through the gateway,
// and the task's schedule goes to the sampler's field address.
TEST_F(E2E, MailedSampleAndFtpBoreholeReachPeopleByEmailAndSms) {
  Drop("Personnel.xml", PersonnelXml({kJane, kJohn}));
  Task task = NewTask("P12", 2, "Monitoring well MW-3", TodayStart() + 30);
  DropSchedule({task},
               {{"P12", 2, 1, "Sample Collected", "Email and SMS", "John, Roe*2", "", true, 0},
                {"P12", 2, 2, "Boring or Well Completed", "SMS", "Jane, Doe*1; John, Roe*2", ""}});
  const std::string exported = "<Schedule ID=\"2\"><Station>MW-3</Station></Schedule>\n";
  WriteAll(Service("Schedules/Schedule2.xml"), exported);
  Drop("ScheduleStations.xml", StationsXml({{"P12", 2, 0, "MW-3", "Groundwater"}}));
  Drop("ScheduleBorings.xml", BoringsXml({{"P12", 2, "BH7"}}));
  const std::string sampleXml = "<Sample><ID>S4</ID><Station>MW-3</Station></Sample>\r\n";
  DeliverToMailbox(RawMail("Field Crew <field@karrowin.test>", "Sample attached for Project P12",
                           kSampleReport, {{"P12_Sample_S4_Station_MW-3.xml", sampleXml}}));
  const std::string boreholeXml = "<Borehole><Name>BH7</Name><Depth>12.5</Depth></Borehole>\n";
  WriteAll(FtpUploads("Boreholes/Project_P12_Borehole_BH7.xml"), boreholeXml);
  WriteAll(FtpUploads("Projects/Project_P12.xml"), "<Project>P12</Project>\n");

  const double before = Now();
  RunExpecting(TickLine(1, 2, 2, 4, 0));
  const double after = Now();

  // Filed and recorded.
  EXPECT_EQ(MailboxSize(), 0);
  EXPECT_EQ(Read("Uploads/Samples/P12_Sample_S4_Station_MW-3.xml"), sampleXml);
  EXPECT_EQ(Read("Uploads/Boreholes/Project_P12_Borehole_BH7.xml"), boreholeXml);
  EXPECT_FALSE(fs::exists(FtpUploads("Boreholes/Project_P12_Borehole_BH7.xml")));
  EXPECT_FALSE(fs::exists(FtpUploads("Projects/Project_P12.xml")));
  EXPECT_EQ(Read("Sample_History.xml"),
            kDeclaration + Entry("SampleHistory", {{"ProjectID", "P12\r\n\r\nStation: MW-3"},
                                                   {"SampleNumber", "S4"},
                                                   {"Status", "Sample received"},
                                                   {"Date", TodayText()},
                                                   {"Media", "Groundwater"},
                                                   {"Collected", "Yes"},
                                                   {"DateCollected", "10/05/2026"}}));
  EXPECT_EQ(Read("Borehole_History.xml"),
            kDeclaration + Entry("BoreholeHistory", {{"ProjectID", "P12"},
                                                     {"BoreholeName", "BH7"},
                                                     {"Status", "Borehole received"},
                                                     {"Date", TodayText()}}));
  EXPECT_EQ(Read("Project_History.xml"),
            kDeclaration + Entry("ProjectHistory", {{"ProjectID", "P12"}, {"Date", TodayText()}}));

  // The FTP steps run before the mail loop, so the borehole event is first.
  const std::string borehole =
      "The following borehole/well has been recieved:\n\n   Project ID: P12\n"
      "   Borehole ID: P12:BH7\n   Borehole Name: BH7";
  const std::string sample =
      "The following sample has been recieved:\n\n   Project ID: P12\n   Sample: S4\n"
      "   Station: MW-3";

  std::vector<SentMail> mails = SinkMails();
  ASSERT_EQ(mails.size(), 2u);
  EXPECT_EQ(mails[0].envelopeTo, std::vector<std::string>{"john.roe@karrowin.test"});
  EXPECT_EQ(mails[0].subject, "Karrowin Message Sample Collected");
  EXPECT_EQ(mails[0].text, AsMailText(NotificationBody("P12", "Monitoring well MW-3",
                                                       "Sample Collected", sample + kFooter)));
  EXPECT_TRUE(mails[0].attachments.empty());
  EXPECT_EQ(mails[1].envelopeTo, std::vector<std::string>{"john.field@karrowin.test"});
  EXPECT_EQ(mails[1].subject, "Schedule 2");
  EXPECT_EQ(mails[1].text, AsMailText(Service("Schedules/Schedule2.xml")));
  EXPECT_EQ(mails[1].attachments,
            (std::vector<std::pair<std::string, std::string>>{{"Schedule2.xml", exported}}));

  std::vector<SmsRequest> sms = SmsRequests();
  ASSERT_EQ(sms.size(), 3u);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"+491705552000",
       "Karrowin Message\nPrj ID: P12\nStatus: Boring or Well Completed\n" + borehole},
      {"15550103000",
       "Karrowin Message\nPrj ID: P12\nStatus: Boring or Well Completed\n" + borehole},
      {"15550103000", "Karrowin Message\nPrj ID: P12\nStatus: Sample Collected\n" + sample},
  };
  for (size_t i = 0; i < sms.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(sms[i].method, "POST");
    EXPECT_EQ(sms[i].path, "/sms/json");
    EXPECT_EQ(sms[i].form,
              (std::map<std::string, std::string>{{"api_key", Env("TEST_SMS_API_KEY")},
                                                  {"api_secret", Env("TEST_SMS_API_SECRET")},
                                                  {"from", "4930123456"},
                                                  {"to", expected[i].first},
                                                  {"text", expected[i].second}}));
  }
  EXPECT_EQ(Read("sms_result.txt"),
            "{\"message-count\":\"1\",\"messages\":[{\"to\":\"15550103000\",\"message-id\":"
            "\"0A0000000123ABCD1\",\"status\":\"0\",\"remaining-balance\":\"3.14159265\","
            "\"message-price\":\"0.03330000\",\"network\":\"12345\"}]}");

  // One record per dispatch: the SMS outcome for the SMS-only event, the
  // e-mail's for the other.
  const std::string history = Read("Notification_History.xml");
  std::vector<std::string> moments = Moments(history, "EventDate", before, after);
  ASSERT_EQ(moments.size(), 2u);
  EXPECT_EQ(history,
            kDeclaration +
                HistoryRecord(1, "P12", 2, "Monitoring well MW-3", 1, "Boring or Well Completed",
                              moments[0], "SMS", "Jane, Doe*1; John, Roe*2", borehole, "SMS sent") +
                HistoryRecord(2, "P12", 2, "Monitoring well MW-3", 2, "Sample Collected",
                              moments[1], "Email and SMS", "John, Roe*2", sample, "Email sent"));
  EXPECT_EQ(Read("Backups/Queue.xml"), kDeclaration);
  EXPECT_TRUE(std::regex_match(Log(), kRoutineLog)) << Log();
}

// The gateway refuses a number, then cannot be reached at all: each text
// that did not go out is recorded with its outcome and counted as a failure,
// and the unreachable gateway is logged.
TEST_F(E2E, SmsThatDoesNotGoOutIsRecordedAndCounted) {
  Person noCell = kJohn;
  noCell.id = 3;
  noCell.country = "";
  noCell.cell = "unknown";
  Drop("Personnel.xml", PersonnelXml({noCell, kJane}));
  DropSchedule({NewTask("P12", 1, "Weekly groundwater sampling", TodayStart() + 30)},
               {{"P12", 1, 1, "Received by Lab", "SMS", "John, Roe*3", ""},
                {"P12", 1, 2, "Lab Analysis Complete", "SMS", "Jane, Doe*1", ""}});
  DeliverToMailbox(RawMail("lab@northfield.test", "Lab sample received", kLabReceived));
  RunExpecting(TickLine(1, 0, 1, 0, 1));
  ASSERT_EQ(SmsRequests().size(), 1u);
  EXPECT_EQ(SmsRequests()[0].form["to"], "unknown");
  EXPECT_TRUE(std::regex_match(Log(), kRoutineLog)) << "a refusal is no log entry: " << Log();

  WriteSettings({{"SMS/Url", "https://127.0.0.1:" + std::to_string(integration::ClosedPort())}});
  DeliverToMailbox(RawMail("lab@northfield.test", "Lab sample analysed", kLabAnalysed));
  RunExpecting(TickLine(1, 0, 1, 0, 1));
  EXPECT_EQ(SmsRequests().size(), 1u);

  const std::string history = Read("Notification_History.xml");
  EXPECT_EQ(ElementValues(history, "Event"),
            (std::vector<std::string>{"Received by Lab", "Lab Analysis Complete"}));
  EXPECT_EQ(ElementValues(history, "Result"),
            (std::vector<std::string>{"Invalid to param", "Can not send"}));
  const std::string log = Log();
  EXPECT_TRUE(std::regex_search(log, std::regex("\r\n<SMS Connect Error>Lab Analysis Complete "
                                                "Date: \\S+ Time: \\S+</SMS Connect Error>\n")))
      << log;
}

// A laboratory's results: the XML record and the PDF certificate are filed
// (the certificates folder made on the way), and the lab gets its receipt.
TEST_F(E2E, LabResultsAreFiledAndTheLabGetsAReceipt) {
  const std::string pdf = std::string("%PDF-1.4\r\n\x00\xff binary", 19) + "\n%%EOF\n";
  const std::string results = "<LabResults><Sample>S4</Sample></LabResults>\n";
  DeliverToMailbox(RawMail("Northfield Lab <lab@northfield.test>", "Lab analysis attached",
                           kLabAttached, {{"LR-9.xml", results}, {"COA_LR-9.pdf", pdf}}));
  WriteAll(FtpUploads("LabResults/COA_LR-10.pdf"), pdf);

  const double before = Now();
  RunExpecting(TickLine(1, 1, 0, 0, 0));
  const double after = Now();

  EXPECT_EQ(Read("Uploads/Lab Results/LR-9.xml"), results);
  EXPECT_EQ(ReadAll(store + "/EDMS/COAs/COA_LR-9.pdf"), pdf);
  EXPECT_EQ(ReadAll(store + "/EDMS/COAs/COA_LR-10.pdf"), pdf);
  EXPECT_FALSE(fs::exists(FtpUploads("LabResults/COA_LR-10.pdf")));
  EXPECT_EQ(Read("Lab_History.xml"),
            kDeclaration + Entry("LabHistory", {{"ProjectID", "P12 "},
                                                {"SampleNumber", "S4 "},
                                                {"Lab", "Northfield Analytical"},
                                                {"Reference", "LR-9 "},
                                                {"Parameters", "pH, Lead"},
                                                {"EventDate", "02/06/2026"},
                                                {"Status", "Lab analysis received"},
                                                {"Date", TodayText()}}));

  std::vector<SentMail> mails = SinkMails();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].envelopeTo, std::vector<std::string>{"lab@northfield.test"});
  EXPECT_EQ(mails[0].subject, "Lab Analysis Received by Client");
  std::smatch received;
  ASSERT_TRUE(
      std::regex_search(mails[0].text, received, std::regex("Date Received: ([0-9.]+)\r\n")))
      << mails[0].text;
  double moment = ParseFloat(received[1]);
  EXPECT_GE(moment, before - 1e-8);
  EXPECT_LE(moment, after + 1e-8);
  EXPECT_EQ(mails[0].text, AsMailText("\n   Lab Reference ID: LR-9\n   Project ID: P12\n"
                                      "   Date Received: " +
                                      received[1].str() + "\n   Sample Number: S4"));
  EXPECT_EQ(Read("Notification_History.xml"), kDeclaration);  // a receipt is no notification
  EXPECT_TRUE(std::regex_match(Log(), kRoutineLog)) << Log();
}

// A recurring task falls due: "Sample Required" goes out as an internal
// message, and the task's schedule file is forwarded to the field by FTP.
// The next run finds the delivery in the history and raises nothing.
TEST_F(E2E, RecurringSampleRequiredIsDeliveredAndForwardedOnce) {
  Drop("Personnel.xml", PersonnelXml({kJane, kAda}));
  // Today 18:00 starts the series: the next required date.
  Task task = NewTask("P30", 42, "Daily creek grab", TodayStart() + 0.75);
  task.recurring = true;
  task.rule = "RRULE:FREQ=DAILY;INTERVAL=1";
  task.allDay = false;
  task.permit = true;
  task.priority = "High";
  task.subMedia = "Surface water";
  DropSchedule({task}, {{"P30", 42, 1, "Sample Required", "Internal", "Ada, Field*7",
                         "1 days before", true, 1}});
  const std::string exported = "<Schedule ID=\"42\"><Task>Daily creek grab</Task></Schedule>\n";
  WriteAll(Service("Schedules/Schedule42.xml"), exported);

  const double before = Now();
  RunExpecting(TickLine(0, 0, 1, 1, 0));
  const double after = Now();

  const std::string message = "\r Date Required: " + DateText(task.startDate) +
                              "\r Time Required: 18:00:00\r Priority: High Required for Permit"
                              "\r Media Type: Fluid\r Sub-media Type: Surface water";
  const std::string messages = Read("User_Notifications.xml");
  std::vector<std::string> written = Moments(messages, "EventDate", before, after);
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(messages,
            kDeclaration + Entry("Message", {{"PersonnelID", "7"},
                                             {"EventDate", written[0]},
                                             {"Subject", "Karrowin Message Sample Required"},
                                             {"Content",
                                              "\r\r Project ID: P30\r Task: Daily "
                                              "creek grab\r Status: Sample "
                                              "Required\r " +
                                                  message}}));
  const std::string history = Read("Notification_History.xml");
  std::vector<std::string> moments = Moments(history, "EventDate", before, after);
  ASSERT_EQ(moments.size(), 1u);
  EXPECT_EQ(history,
            kDeclaration + HistoryRecord(1, "P30", 42, "Daily creek grab", 1, "Sample Required",
                                         moments[0], "Internal", "Ada, Field*7", message,
                                         "Internal message sent"));
  EXPECT_EQ(ReadAll(FtpUploads("Schedules/7_Schedule_42.xml")), exported);
  EXPECT_TRUE(SinkMails().empty()) << "the schedule goes by FTP, not by mail";
  EXPECT_EQ(Read("Backups/Queue.xml"), kDeclaration);
  EXPECT_TRUE(std::regex_match(Log(), kRoutineLog)) << Log();

  fs::remove(FtpUploads("Schedules/7_Schedule_42.xml"));
  RunExpecting(TickLine(0, 0, 0, 0, 0));
  EXPECT_EQ(Read("User_Notifications.xml"), messages);
  EXPECT_EQ(Read("Notification_History.xml"), history);
  EXPECT_FALSE(fs::exists(FtpUploads("Schedules/7_Schedule_42.xml")));
}

// A one-off sampling three days overdue: compliance finds it missed, notes
// it, writes the finding back into the schedule and mails the person the
// rule names. The task is then out of view: a restart raises nothing.
TEST_F(E2E, MissedSampleIsFoundWrittenBackAndDelivered) {
  Drop("Personnel.xml", PersonnelXml({kJane, kJohn}));
  Task task = NewTask("P40", 5, "Soil boring SB-4 composite", TodayStart() - 3 + 0.5);
  task.media = "Solid";
  task.subMedia = "Soil";
  DropSchedule(
      {task},
      {{"P40", 5, 1, "Non-compliant: Sample Not Collected", "Email", "Jane, Doe*1", "1 days after"},
       {"P40", 5, 2, "Non-compliant: Sample Not Analyzed", "Email", "John, Roe*2", ""}});
  Drop("ScheduleStations.xml", StationsXml({{"P40", 5, 0, "SB-4", "Soil"}}));

  const double before = Now();
  RunExpecting(TickLine(0, 0, 1, 1, 0));
  const double after = Now();

  const std::string finding = "Non-compliant: Sample Not Collected";
  EXPECT_EQ(Read("Notifications.xml"),
            kDeclaration + std::string("\r\n<NonCompliantNotCollected>ScheduleID: 5 ProjectID: "
                                       "P40</NonCompliantNotCollected>\n"));
  Task written = task;
  written.status = finding;
  EXPECT_EQ(Read("Backups/Schedule.xml"), ScheduleXml({written}));

  const std::string head =
      "\r Date Sample to be Collected: " + DateText(task.startDate) + "\r Priority: Normal";
  const std::string message = head + "\r Media Type: Solid\r Sub-media Type: Soil";
  const std::string extended = head +
                               "\r\r Locations\r    Station: SB-4\r       X-Coordinate: 512300.5"
                               "\r       Y-Coordinate: 6203100.25\r       Media Type: Soil";
  std::vector<SentMail> mails = SinkMails();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].envelopeTo, std::vector<std::string>{"jane.doe@karrowin.test"});
  EXPECT_EQ(mails[0].subject, "Karrowin Message " + finding);
  EXPECT_EQ(mails[0].text,
            AsMailText(NotificationBody("P40", "Soil boring SB-4 composite", finding, extended)));
  const std::string history = Read("Notification_History.xml");
  std::vector<std::string> moments = Moments(history, "EventDate", before, after);
  ASSERT_EQ(moments.size(), 1u);
  EXPECT_EQ(history, kDeclaration + HistoryRecord(1, "P40", 5, "Soil boring SB-4 composite", 1,
                                                  finding, moments[0], "Email", "Jane, Doe*1",
                                                  message, "Email sent"));
  EXPECT_TRUE(std::regex_match(Log(), kRoutineLog)) << Log();

  RunExpecting(TickLine(0, 0, 0, 0, 0));
  EXPECT_EQ(SinkMails().size(), 1u);
  EXPECT_EQ(Count(Read("Notifications.xml"), "<NonCompliant"), 1);
  EXPECT_EQ(Read("Backups/Schedule.xml"), ScheduleXml({written}));
}

// --- files from other accounts, and the settings file -----------------------

// The scheduling program's account drops the personnel list, a queue with a
// due event and new settings (mode 0644, not the service's files): the
// service reads each, delivers the event, moves the files aside and takes
// the settings over as its own, readable by it alone.
TEST_F(E2E, DropInsOfAnotherAccountAreReadAndTakenOver) {
  const std::string personnel = PersonnelXml({kJane});
  Drop("Personnel.xml", personnel);
  const std::string moment = FloatText(Now() - 0.01);
  Drop("Queue.xml", kDeclaration + Entry("Event", {{"ProjectID", "P12"},
                                                   {"ScheduleID", "1"},
                                                   {"TaskName", "Weekly groundwater sampling"},
                                                   {"EventID", "0"},
                                                   {"Event", "Lab Analysis Complete"},
                                                   {"EventDate", moment},
                                                   {"NotifyDate", moment},
                                                   {"Method", "Email"},
                                                   {"Personnel", "Jane, Doe*1"},
                                                   {"Message", kLabAnalysed},
                                                   {"ExtendedMsg", kLabAnalysed},
                                                   {"SendToField", "0"},
                                                   {"FieldSendMethod", "0"}}));
  const std::string settings = SettingsText({{"Other/Timer", "30"}});
  DropSettings(settings);

  RunExpecting(TickLine(0, 0, 0, 1, 0));
  std::vector<SentMail> mails = SinkMails();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].envelopeTo, std::vector<std::string>{"jane.doe@karrowin.test"});
  EXPECT_EQ(mails[0].subject, "Karrowin Message Lab Analysis Complete");
  EXPECT_EQ(Count(Read("Notification_History.xml"), "<History>"), 1);
  EXPECT_FALSE(Exists("Personnel.xml"));
  EXPECT_EQ(Read("Backups/Personnel.xml"), personnel);
  EXPECT_FALSE(Exists("Queue.xml"));
  EXPECT_EQ(Read("Backups/Queue.xml"), kDeclaration);
  EXPECT_FALSE(Exists("network_service.ini"));
  EXPECT_EQ(ReadAll(settingsFile), settings);
  struct stat st {};
  ASSERT_EQ(::stat(settingsFile.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(std::regex_match(Log(), kRoutineLog)) << Log();
}

// [Other] SettingsDropIn=0: a settings file dropped into the store is left
// as it is, said once in the log and counted by the tick, and the settings
// stay.
TEST_F(E2E, SettingsDropInZeroLeavesADroppedSettingsFileAlone) {
  WriteSettings({{"Other/SettingsDropIn", "0"}});
  const std::string settings = ReadAll(settingsFile);
  const std::string dropped = SettingsText({{"Other/Timer", "30"}});
  DropSettings(dropped);
  struct stat before {};
  ASSERT_EQ(::stat(Service("network_service.ini").c_str(), &before), 0);

  RunExpecting(TickLine(0, 0, 0, 0, 1));
  EXPECT_EQ(Read("network_service.ini"), dropped);
  struct stat st {};
  ASSERT_EQ(::stat(Service("network_service.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, ::geteuid()) << "still the dropping account's file";
  EXPECT_EQ(st.st_mode, before.st_mode);
  EXPECT_EQ(ReadAll(settingsFile), settings);
  const std::string log = Log();
  EXPECT_EQ(
      Count(log, "\r\n<error> Settings file " + Service("network_service.ini") +
                     " not taken over: [Other] SettingsDropIn=0 in " + settingsFile + ", Date: "),
      1)
      << log;
  EXPECT_EQ(Count(log, "\r\n<"), 5) << log;
}

// The settings hold the passwords: a file others can read is said on
// stderr, and the log of a clean run keeps its four entries.
TEST_F(E2E, ReadableSettingsAreWarnedAboutOnStderrNotInTheLog) {
  ::chmod(settingsFile.c_str(), 0644);
  RunResult run = RunOnce();
  ASSERT_EQ(run.exitCode, 0) << run.out;
  EXPECT_NE(
      run.out.find("warning: the settings file " + settingsFile + " can be read by other users"),
      std::string::npos)
      << run.out;
  EXPECT_TRUE(std::regex_match(Log(), kRoutineLog)) << Log();
}

// A store the service's account may not write: the start goes on, and the
// cycle's summary counts what it could not write, each failure told on
// stderr; nothing says all was well.
TEST_F(E2E, AStoreTheServiceMayNotWriteIsCountedInTheSummary) {
  if (::geteuid() == 0 && !TestServiceAccount()) GTEST_SKIP() << "root writes any folder";
  Drop("Personnel.xml", PersonnelXml({kJane}));
  RunExpecting(TickLine(0, 0, 0, 0, 0));  // lays the store out
  std::vector<std::pair<std::string, fs::perms>> folders;
  folders.emplace_back(store, fs::status(store).permissions());
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(store))
    if (e.is_directory()) folders.emplace_back(e.path(), e.status().permissions());
  for (const auto& [folder, perms] : folders)
    fs::permissions(folder,
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  Drop("Personnel.xml", PersonnelXml({kJane}));  // as root could: the drop-in cannot be taken

  RunResult run = RunOnce();
  for (const auto& [folder, perms] : folders) fs::permissions(folder, perms);
  ASSERT_EQ(run.exitCode, 0) << run.out;
  std::smatch tick;
  ASSERT_TRUE(std::regex_search(run.out, tick, std::regex("\ntick: .*, (\\d+) failures\n")))
      << run.out;
  EXPECT_GE(std::stoi(tick[1]), 3) << run.out;  // the store, the drop-in, the state file
  for (const std::string& told :
       {"error: Data store folder " + store + "/Service is not writable (Permission denied)",
        "error: Cannot write " + Service("Service_State.json")})
    EXPECT_NE(("\n" + run.out).find("\n" + told), std::string::npos) << told << "\n" << run.out;
  EXPECT_EQ(run.out.find("<3>"), std::string::npos) << "stderr is no journal here";
}

// --- events that wait for a later moment ------------------------------------

class E2EWaitingEvents : public E2E {
 protected:
  void SetUp() override {
    E2E::SetUp();
    if (IsSkipped()) return;
    Drop("Personnel.xml", PersonnelXml({kJane}));
    Task task = NewTask("P12", 1, "Weekly groundwater sampling", TodayStart() + 30);
    // A few seconds after the report arrives.
    DropSchedule({task}, {{"P12", 1, 1, "Lab Analysis Complete", "Email", "Jane, Doe*1",
                           "0.0005 hrs after"}});
    DeliverToMailbox(RawMail("lab@northfield.test", "Lab sample analysed", kLabAnalysed));
  }

  // The queue file text of the one waiting event, its moments as written.
  std::string WaitingQueue(const std::string& text, double from, double to) {
    std::vector<std::string> raised = Moments(text, "EventDate", from, to);
    std::vector<std::string> due = ElementValues(text, "NotifyDate");
    if (raised.size() != 1 || due.size() != 1) return "(not one event)";
    EXPECT_NEAR(ParseFloat(due[0]) - ParseFloat(raised[0]), 0.0005 / 24, 1e-9);
    return kDeclaration + Entry("Event", {{"ProjectID", "P12"},
                                          {"ScheduleID", "1"},
                                          {"TaskName", "Weekly groundwater sampling"},
                                          {"EventID", "0"},
                                          {"Event", "Lab Analysis Complete"},
                                          {"EventDate", raised[0]},
                                          {"NotifyDate", due[0]},
                                          {"Method", "Email"},
                                          {"Personnel", "Jane, Doe*1"},
                                          {"Message", kLabAnalysed},
                                          {"ExtendedMsg", kLabAnalysed},
                                          {"SendToField", "0"},
                                          {"FieldSendMethod", "0"}});
  }

  // Waits until the event is due, then a run delivers it, once.
  void DeliveredOnceWhenDue(const std::string& queue) {
    double due = ParseFloat(ElementValues(queue, "NotifyDate").at(0));
    while (Now() < due + 0.1 / 86400) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    RunExpecting(TickLine(0, 0, 0, 1, 0));
    std::vector<SentMail> mails = SinkMails();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].subject, "Karrowin Message Lab Analysis Complete");
    EXPECT_EQ(Count(Read("Notification_History.xml"), "<History>"), 1);
    EXPECT_FALSE(Exists("Queue.xml"));
    EXPECT_EQ(Read("Backups/Queue.xml"), kDeclaration);

    RunExpecting(TickLine(0, 0, 0, 0, 0));
    EXPECT_EQ(SinkMails().size(), 1u);
  }
};

TEST_F(E2EWaitingEvents, AnEventWaitingAtStopIsDeliveredOnceLater) {
  const double before = Now();
  RunExpecting(TickLine(1, 0, 1, 0, 0));
  const double after = Now();
  EXPECT_TRUE(SinkMails().empty());
  const std::string queue = Read("Queue.xml");
  EXPECT_EQ(queue, WaitingQueue(queue, before, after));
  EXPECT_EQ(Read("Backups/Queue.xml"), queue);

  DeliveredOnceWhenDue(queue);
}

TEST_F(E2EWaitingEvents, AnEventWaitingAtAKillIsDeliveredOnceLater) {
  const double before = Now();
  auto service = StartService(600);
  ASSERT_TRUE(service->WaitForNotify("READY=1")) << service->Stdout();
  const double after = Now();
  const std::string line = TickLine(1, 0, 1, 0, 0);
  EXPECT_TRUE(service->WaitForStdout("started; tick: " + line + "\n")) << service->Stdout();
  EXPECT_NE(service->Notifications().at(0).find("READY=1\nSTATUS=last tick: " + line),
            std::string::npos);

  service->Signal(SIGKILL);
  service->Wait();
  EXPECT_EQ(Log().find("Service stopped"), std::string::npos);
  EXPECT_FALSE(Exists("Queue.xml")) << "no stop ran";
  const std::string queue = Read("Backups/Queue.xml");
  EXPECT_EQ(queue, WaitingQueue(queue, before, after));

  DeliveredOnceWhenDue(queue);
}

// --- servers going away -----------------------------------------------------

// Service mode: every tick prints its summary and sends the same as STATUS.
// Called once the service has stopped.
void ExpectStatusMatchesStdout(ServiceProcess& service) {
  // STOPPING=1 comes after the last STATUS: all of them have been read.
  EXPECT_TRUE(service.WaitForNotify("STOPPING=1"));
  std::vector<std::string> ticks;
  std::string out = service.Stdout();
  std::regex line("(?:started; )?tick: ([^\n]*)\n");
  for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it)
    ticks.push_back((*it)[1]);
  std::vector<std::string> statuses;
  for (const std::string& n : service.Notifications()) {
    size_t at = n.find("STATUS=last tick: ");
    if (at != std::string::npos) statuses.push_back(n.substr(at + 18, n.find('\n', at) - at - 18));
  }
  EXPECT_EQ(statuses, ticks) << out;
}

// The SMTP server defers one recipient (451): the others are served, the
// event waits, and once the personnel file gives a working address the next
// tick serves only the one who was missed.
TEST_F(E2E, DeferredRecipientIsServedOnceItsAddressIsFixed) {
  Person deferred = kJane;
  deferred.email = "jane.doe@tempfail.test";
  Drop("Personnel.xml", PersonnelXml({deferred, kJohn}));
  Task task = NewTask("P12", 1, "Weekly groundwater sampling", TodayStart() + 30);
  DropSchedule({task}, {{"P12", 1, 1, "Received by Lab", "Email", "John, Roe*2; Jane, Doe*1", ""}});
  DeliverToMailbox(RawMail("lab@northfield.test", "Lab sample received", kLabReceived));

  auto service = StartService(1);
  ASSERT_TRUE(service->WaitForNotify("READY=1")) << service->Stdout();
  EXPECT_TRUE(service->WaitForStdout("started; tick: " + TickLine(1, 0, 1, 1, 1)))
      << service->Stdout();
  EXPECT_EQ(MailboxSize(), 0);
  ASSERT_EQ(SinkMails().size(), 1u);
  EXPECT_EQ(SinkMails()[0].envelopeTo, std::vector<std::string>{"john.roe@karrowin.test"});
  EXPECT_EQ(Count(Read("Backups/Queue.xml"), "\r\n<Event>\n"), 1) << "the event waits";
  EXPECT_EQ(Count(Read("Notification_History.xml"), "<History>"), 1);

  // A second failing tick changes nothing and is not logged again.
  ASSERT_TRUE(WaitUntil([&] { return Count(service->Stdout(), "tick: ") >= 2; }));
  Drop("Personnel.xml", PersonnelXml({kJane, kJohn}));
  ASSERT_TRUE(WaitUntil([&] { return SinkMails().size() >= 2; })) << service->Stdout();
  ASSERT_TRUE(WaitUntil([&] { return Count(Read("Backups/Queue.xml"), "\r\n<Event>\n") == 0; }));
  const int ticks = Count(service->Stdout(), "tick: ");
  ASSERT_TRUE(WaitUntil([&] { return Count(service->Stdout(), "tick: ") > ticks; }));

  service->Signal(SIGTERM);
  int status = service->Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::vector<SentMail> mails = SinkMails();
  ASSERT_EQ(mails.size(), 2u);
  EXPECT_EQ(mails[1].envelopeTo, std::vector<std::string>{"jane.doe@karrowin.test"});
  EXPECT_EQ(mails[1].text, mails[0].text);
  EXPECT_EQ(Count(Read("Notification_History.xml"), "<History>"), 1);
  EXPECT_FALSE(Exists("Queue.xml"));
  const std::string log = Log();
  EXPECT_EQ(Count(log, "\r\n<error>"), 1) << log;
  EXPECT_NE(log.find("it stays in the queue"), std::string::npos) << log;
  EXPECT_NE(log.find("<Service> Service stopped"), std::string::npos) << log;
  ExpectStatusMatchesStdout(*service);
}

// The mail server dies in the middle of a transfer and then stays away for
// a while. Nothing in the mailbox is lost, notifications go on meanwhile, and
// once it is back every report is handled once.
TEST_F(E2E, MailServerGoingAwayLosesNoReport) {
  TcpRelay relay(integration::EnvInt("TEST_POP3_PORT"));
  WriteSettings({{"LabMail/Port", std::to_string(relay.port())}});
  Drop("Personnel.xml", PersonnelXml({kJane, kJohn}));
  Task task = NewTask("P12", 2, "Monitoring well MW-3", TodayStart() + 30);
  DropSchedule({task}, {{"P12", 2, 1, "Sample Collected", "Email", "John, Roe*2", ""},
                        {"P12", 2, 2, "Received by Lab", "Email", "Jane, Doe*1", ""}});
  Drop("ScheduleStations.xml", StationsXml({{"P12", 2, 0, "MW-3", "Groundwater"}}));
  // A large first message, so the first tick's session is cut mid-transfer.
  std::string bulky = "<Sample><Readings>";
  while (bulky.size() < 600000) bulky += "<pH>7.1</pH><Cond>512</Cond>";
  bulky += "</Readings></Sample>\n";
  DeliverToMailbox(RawMail("field@karrowin.test", "Sample attached for Project P12", kSampleReport,
                           {{"P12_Sample_S4_Station_MW-3.xml", bulky}}));
  DeliverToMailbox(RawMail("lab@northfield.test", "Lab sample received", kLabReceived));
  relay.HoldAfter(200000);

  auto service = StartService(1);
  ASSERT_TRUE(relay.WaitHeld(30000)) << service->Stdout();
  integration::KillPop3Sessions();  // the server's session process dies
  relay.SetRefusing(true);          // and the server stays down
  relay.CutHeld();
  ASSERT_TRUE(service->WaitForNotify("READY=1")) << service->Stdout();
  EXPECT_TRUE(service->WaitForStdout("started; tick: " + TickLine(0, 0, 0, 0, 1)))
      << service->Stdout();
  EXPECT_EQ(MailboxSize(), 2);

  // While the mail server is away, a sample arrives by FTP and its
  // notification still goes out.
  WriteAll(FtpUploads("Samples/P12_Sample_S5_Station_MW-3.xml"), "<Sample>S5</Sample>\n");
  ASSERT_TRUE(WaitUntil([&] { return SinkMails().size() == 1; })) << service->Stdout();
  ASSERT_TRUE(WaitUntil([&] {
    return Log().find("Mail server failed (open)") != std::string::npos;
  })) << Log();
  EXPECT_EQ(MailboxSize(), 2);

  relay.SetRefusing(false);
  ASSERT_TRUE(WaitUntil([&] { return SinkMails().size() == 3 && MailboxSize() == 0; }))
      << service->Stdout();
  const int ticks = Count(service->Stdout(), "tick: ");
  ASSERT_TRUE(WaitUntil([&] { return Count(service->Stdout(), "tick: ") > ticks; }));
  service->Signal(SIGTERM);
  int status = service->Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  std::vector<SentMail> mails = SinkMails();
  ASSERT_EQ(mails.size(), 3u);
  EXPECT_NE(mails[0].text.find("Sample: S5"), std::string::npos) << mails[0].text;
  EXPECT_NE(mails[1].text.find("Sample: S4"), std::string::npos) << mails[1].text;
  EXPECT_EQ(mails[2].subject, "Karrowin Message Received by Lab");
  EXPECT_EQ(Read("Uploads/Samples/P12_Sample_S4_Station_MW-3.xml"), bulky);
  EXPECT_EQ(Count(Read("Sample_History.xml"), "<SampleHistory>"), 1);
  EXPECT_EQ(Count(Read("Lab_History.xml"), "<LabHistory>"), 1);
  EXPECT_EQ(Count(Read("Notification_History.xml"), "<History>"), 3);
  const std::string log = Log();
  EXPECT_EQ(Count(log, "Mail server failed (retrieve)"), 1) << log;
  // Refused again and again, it is logged once unless the client words
  // the refusal differently.
  EXPECT_GE(Count(log, "Mail server failed (open)"), 1) << log;
  ExpectStatusMatchesStdout(*service);
}

// A message and an FTP file one byte above [Other] MaxReportMB stay on their
// servers, each named once in the log however many cycles find it there,
// while the reports beside them are handled.
TEST_F(E2E, ReportsAboveTheSizeLimitStayOnTheirServers) {
  WriteSettings({{"Other/MaxReportMB", "1"}});
  const size_t above = (1 << 20) + 1;
  const std::string head = RawMail("field@karrowin.test", "Readings", "");
  std::string body;
  while (head.size() + body.size() + 80 < above) body += std::string(78, 'x') + "\r\n";
  body += std::string(above - head.size() - body.size(), 'x');
  // The head itself, not a second one: a Message-Id's counter that gains a
  // digit would change the size.
  const std::string bigMail = head + body;
  ASSERT_EQ(bigMail.size(), above);
  DeliverToMailbox(bigMail);
  DeliverToMailbox(RawMail("lab@northfield.test", "Lab sample received", kLabReceived));
  WriteAll(FtpUploads("Projects/Project_P13.xml"), std::string(above, 'p'));
  WriteAll(FtpUploads("Projects/Project_P12.xml"), "<Project>P12</Project>\n");

  auto service = StartService(1);
  ASSERT_TRUE(service->WaitForNotify("READY=1")) << service->Stdout();
  ASSERT_TRUE(WaitUntil([&] { return Count(service->Stdout(), kTickPrefix) >= 3; }))
      << service->Stdout();
  service->Signal(SIGTERM);
  service->Wait();

  EXPECT_EQ(MailboxSize(), 1);
  EXPECT_TRUE(fs::exists(FtpUploads("Projects/Project_P13.xml")));
  EXPECT_FALSE(fs::exists(FtpUploads("Projects/Project_P12.xml")));
  EXPECT_FALSE(Exists("Uploads/Projects/Project_P13.xml"));
  EXPECT_EQ(Count(Read("Lab_History.xml"), "<LabHistory>"), 1);
  EXPECT_EQ(Count(Read("Project_History.xml"), "<ProjectHistory>"), 1);
  const std::string log = Log();
  EXPECT_EQ(Count(log, "The message of UIDL "), 1) << log;
  EXPECT_EQ(Count(log, "Remote file Project_P13.xml for "), 1) << log;
  EXPECT_EQ(Count(log,
                  " is 1048577 bytes, more than [Other] MaxReportMB=1; it stays on the "
                  "server"),
            2)
      << log;
}

// [Other] WatchDropIns: a personnel list and a schedule dropped while the
// service waits out an hour's period are taken by an early tick, and the
// missed sample they show is mailed then. The early tick's own writes into
// the Service folder start no other.
TEST_F(E2E, ADropInIsTakenWithinSecondsWithTheWatchOn) {
  WriteSettings({{"Other/WatchDropIns", "1"}, {"Other/MinTickSeconds", "1"}});
  auto service = StartService(3600);
  ASSERT_TRUE(service->WaitForNotify("READY=1")) << service->Stdout();
  ASSERT_TRUE(service->WaitForStdout("started; tick: ")) << service->Stdout();

  Drop("Personnel.xml", PersonnelXml({kJane, kJohn}));
  Task task = NewTask("P40", 5, "Soil boring SB-4 composite", TodayStart() - 3 + 0.5);
  DropSchedule({task}, {{"P40", 5, 1, "Non-compliant: Sample Not Collected", "Email", "Jane, Doe*1",
                         "1 days after"}});
  ASSERT_TRUE(WaitUntil([&] { return SinkMails().size() >= 1; }, 60000)) << service->Stdout();
  EXPECT_EQ(SinkMails()[0].envelopeTo, std::vector<std::string>{"jane.doe@karrowin.test"});
  EXPECT_FALSE(Exists("Personnel.xml"));
  EXPECT_TRUE(Exists("Backups/Personnel.xml"));
  ASSERT_TRUE(WaitUntil([&] { return Count(service->Stdout(), kTickPrefix) >= 2; }));

  // Longer than the quiet time and the gap twice over: nothing else asks.
  std::this_thread::sleep_for(std::chrono::seconds(2 * (3 + 1)));
  EXPECT_EQ(Count(service->Stdout(), kTickPrefix), 2) << service->Stdout();
  service->Signal(SIGTERM);
  service->Wait();
  EXPECT_EQ(SinkMails().size(), 1u);
}

}  // namespace
}  // namespace e2e
