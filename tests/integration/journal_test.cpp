// What came in, end to end: a mailbox holding a report of each kind, a mail
// no handler recognises, one from a refused sender and one above the size
// limit, and FTP folders holding a file of each kind and one no mask takes.
// The built binary drains them from the real servers; the intake journal
// holds one record of each with its outcome and products, --reports --json
// lists them, the unrecognised mail's kept copy is what was mailed, and the
// one answer goes to the right sender.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "tests/integration/e2e_fixture.h"

namespace fs = std::filesystem;
using integration::DeliverToMailbox;
using integration::MailboxSize;
using testing_support::ReadAll;
using testing_support::WriteAll;

namespace e2e {
namespace {

const std::string kLabReceived =
    "Project ID: P12 \r\n\r\nSample Number: S4 \r\n\r\nLab Reference ID: LR-9 \r\n\r\n"
    "Parameters: pH, Lead\r\n\r\nDate Received: 01/06/2026\r\n\r\n"
    "Laboratory: Northfield Analytical\r\n\r\nCOC: 4471\r\n";
const std::string kSampleReport =
    "Project ID: P12\r\n\r\nStation: MW-3\r\n\r\nSample Number: S4\r\n\r\n"
    "Sample Media: Groundwater\r\n\r\nCollected: Yes\r\n\r\n"
    "Date Collected: 10/05/2026\r\n\r\nThis message was sent by Karrowin Field.\r\n";
const std::string kStationReport =
    "Project ID: P12\r\n\r\nStation Name: MW-3\r\n\r\nStation Type: Well\r\n\r\n"
    "Date Created: 10/05/2026\r\n\r\nThis message was sent by Karrowin Field.\r\n";
const std::string kBoreholeReport =
    "Project ID: P12\r\n\r\nBorehole ID: BH7\r\n\r\nBorehole Name: BH7\r\n\r\n"
    "This message was sent by Karrowin Field.\r\n";
const std::string kProjectReport =
    "Project ID: P12\r\n\r\nThis message was sent by Karrowin Field.\r\n";

// A raw mail with a header line more, after its From.
std::string WithHeader(const std::string& raw, const std::string& header) {
  const size_t end = raw.find("\r\n") + 2;
  return raw.substr(0, end) + header + "\r\n" + raw.substr(end);
}

class Journal : public E2ETest {
 protected:
  // The records --reports --json lists, by source and subject or name.
  std::map<std::string, nlohmann::json> Reports() {
    const RunResult run = Run({"--reports", "--json"});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    const nlohmann::json j = nlohmann::json::parse(run.out, nullptr, false);
    std::map<std::string, nlohmann::json> records;
    if (!j.is_object()) {
      ADD_FAILURE() << run.out;
      return records;
    }
    for (const nlohmann::json& r : j["reports"]) {
      const std::string title = r.value("subject", r.value("name", ""));
      const std::string key = r["source"].get<std::string>() + " " + title;
      EXPECT_EQ(records.count(key), 0u) << "twice: " << key;
      records[key] = r;
    }
    return records;
  }
};

TEST_F(Journal, EachReportHasOneRecordWithItsOutcomeAndTheOneAnswerGoesToItsSender) {
  WriteSettings({{"Other/MaxReportMB", "1"},
                 {"LabMail/AllowedSenders", "@northfield.test, @karrowin.test"},
                 {"LabMail/ReplyOnProblem", "1"}});
  const std::string lab = RawMail("lab@northfield.test", "Lab sample received", kLabReceived);
  const std::string spam =
      RawMail("Northfield Lab <lab@northfield.test>", "Hello there", "Just saying hi.\r\n");
  const std::string refused =
      RawMail("someone@elsewhere.test", "Lab sample received - P12", kLabReceived);
  const std::string robot =
      WithHeader(RawMail("robot@northfield.test", "Out of office", "Back on Monday.\r\n"),
                 "Auto-Submitted: auto-replied");
  const std::string head = RawMail("field@karrowin.test", "Readings", "");
  const std::string big = head + std::string((1 << 20) + 1 - head.size(), 'x');
  DeliverToMailbox(lab);
  DeliverToMailbox(RawMail("field@karrowin.test", "Sample attached for Project P12", kSampleReport,
                           {{"Sample_P12_S4.xml", "<Sample/>\n"}}));
  DeliverToMailbox(
      RawMail("field@karrowin.test", "Station attached for Project P12", kStationReport));
  DeliverToMailbox(RawMail("field@karrowin.test", "Borehole attached", kBoreholeReport));
  DeliverToMailbox(RawMail("field@karrowin.test", "Project attached", kProjectReport));
  DeliverToMailbox(spam);
  DeliverToMailbox(refused);
  DeliverToMailbox(robot);
  DeliverToMailbox(big);
  WriteAll(FtpUploads("LabResults/LR-9.xml"), "<LabResults/>\n");
  WriteAll(FtpUploads("LabResults/COA_LR-9.pdf"), "%PDF-1.4\n");
  WriteAll(FtpUploads("Samples/P12_Sample_S4_Station_MW-3.xml"), "<Sample/>\n");
  WriteAll(FtpUploads("Stations/Station_MW-3.xml"), "<Station/>\n");
  WriteAll(FtpUploads("Boreholes/Project_P12_Borehole_BH7.xml"), "<Borehole/>\n");
  WriteAll(FtpUploads("Projects/Project_P12.xml"), "<Project/>\n");
  WriteAll(FtpUploads("Samples/P12 sample S5.xlsx"), "PK");

  RunResult run = RunOnce();
  ASSERT_EQ(run.exitCode, 0) << run.out;
  // The next cycle: the large mail and the unmatched file still wait, and
  // a second mail no handler knows from the same sender is not answered.
  DeliverToMailbox(RawMail("lab@northfield.test", "Hello again", "Still me.\r\n"));
  run = RunOnce();
  ASSERT_EQ(run.exitCode, 0) << run.out;
  EXPECT_EQ(MailboxSize(), 1);  // the large one
  EXPECT_TRUE(fs::exists(FtpUploads("Samples/P12 sample S5.xlsx")));

  std::map<std::string, nlohmann::json> r = Reports();
  EXPECT_EQ(r.size(), 18u);
  auto expect = [&](const std::string& key, const char* outcome,
                    const std::vector<std::string>& kinds) {
    SCOPED_TRACE(key);
    ASSERT_EQ(r.count(key), 1u);
    EXPECT_EQ(r[key]["outcome"], outcome) << r[key];
    EXPECT_EQ(r[key].value("kinds", std::vector<std::string>{}), kinds) << r[key];
  };
  expect("ftp LR-9.xml", "handled", {"lab results"});
  expect("ftp COA_LR-9.pdf", "handled", {"certificate"});
  expect("ftp P12_Sample_S4_Station_MW-3.xml", "handled", {"sample"});
  expect("ftp Station_MW-3.xml", "handled", {"station"});
  expect("ftp Project_P12_Borehole_BH7.xml", "handled", {"borehole"});
  expect("ftp Project_P12.xml", "handled", {"project"});
  expect("ftp P12 sample S5.xlsx", "kept on server", {});
  expect("mail Lab sample received", "handled", {"lab"});
  expect("mail Sample attached for Project P12", "handled", {"sample"});
  expect("mail Station attached for Project P12", "handled", {"station"});
  expect("mail Borehole attached", "handled", {"borehole"});
  expect("mail Project attached", "handled", {"project"});
  expect("mail Lab sample received - P12", "refused sender", {});
  expect("mail Hello there", "recognised by no handler", {});
  expect("mail Hello again", "recognised by no handler", {});
  expect("mail Out of office", "recognised by no handler", {});
  expect("mail ", "kept on server", {});  // never fetched: no subject known
  expect("answer Auto: Hello there", "answered", {});
  ASSERT_EQ(r.size(), 18u);

  // What each produced.
  EXPECT_EQ(r["ftp LR-9.xml"]["files"], nlohmann::json({"/Service/Uploads/Lab Results/LR-9.xml"}));
  EXPECT_EQ(r["ftp COA_LR-9.pdf"]["files"], nlohmann::json({"/EDMS/COAs/COA_LR-9.pdf"}));
  EXPECT_EQ(r["ftp COA_LR-9.pdf"]["folder"], "Uploads/LabResults");
  EXPECT_EQ(r["ftp Project_P12.xml"]["history"], nlohmann::json({"/Service/Project_History.xml"}));
  EXPECT_EQ(r["ftp Project_P12_Borehole_BH7.xml"]["history"],
            nlohmann::json({"/Service/Borehole_History.xml"}));
  EXPECT_EQ(r["mail Lab sample received"]["history"], nlohmann::json({"/Service/Lab_History.xml"}));
  EXPECT_EQ(r["mail Lab sample received"]["from"], "lab@northfield.test");
  EXPECT_EQ(r["mail Lab sample received"]["size"], lab.size());
  EXPECT_EQ(r["mail Sample attached for Project P12"]["files"],
            nlohmann::json({"/Service/Uploads/Samples/Sample_P12_S4.xml"}));
  EXPECT_EQ(r["mail Sample attached for Project P12"]["history"],
            nlohmann::json({"/Service/Sample_History.xml"}));
  EXPECT_EQ(r["ftp P12 sample S5.xlsx"]["why"],
            "its name matches none of the folder's patterns (*.xml)");
  EXPECT_EQ(r["mail "]["why"], "it is larger than [Other] MaxReportMB");
  EXPECT_EQ(r["mail "]["size"], big.size());
  for (const char* key : {"mail Lab sample received", "ftp LR-9.xml"})
    EXPECT_EQ(r[key]["sha256"].get<std::string>().size(), 64u) << key;

  // The refused sender's mail and the unrecognised ones are kept as they
  // were mailed, byte for byte.
  auto kept = [&](const std::string& key) {
    return ReadAll(Service("Journal/Kept/" + r[key].value("kept", std::string("(none)"))));
  };
  EXPECT_EQ(kept("mail Lab sample received - P12"), refused);
  EXPECT_EQ(kept("mail Hello there"), spam);
  EXPECT_EQ(kept("mail Out of office"), robot);
  EXPECT_FALSE(r["mail Lab sample received"].contains("kept"));

  // One answer, to the sender of the first mail no handler knew: none to
  // the automatic one, none to the refused one, none the next cycle.
  const std::vector<SentMail> sent = SinkMails();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].envelopeTo, std::vector<std::string>{"lab@northfield.test"});
  EXPECT_EQ(sent[0].subject, "Auto: Hello there");
  EXPECT_NE(sent[0].text.find("We received your mail \"Hello there\""), std::string::npos)
      << sent[0].text;
  EXPECT_EQ(r["answer Auto: Hello there"]["to"], "lab@northfield.test");

  // The table says the same, and --status counts the unrecognised mails
  // and the unmatched file as notes, not as something for a person.
  run = Run({"--reports"});
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_NE(run.out.find("Reports in " + store + " since "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("kept on server: its name matches none of the folder's patterns"),
            std::string::npos)
      << run.out;
  run = Run({"--status"});
  EXPECT_NE(run.out.find("note: 3 mails in the last day recognised by no handler"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("note: 1 FTP file in the last day matching no pattern of its folder"),
            std::string::npos)
      << run.out;
}

}  // namespace
}  // namespace e2e
