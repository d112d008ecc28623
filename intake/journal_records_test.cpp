// What the mail and FTP intake tell the intake journal of each report.
#include "intake/journal_records.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "intake/intake_fixture.h"
#include "platform/digest.h"

namespace {

using intake_testing::Rule;
using intake_testing::Task;
using testing_support::ReadAll;

// The empty line after the subject ends the headers; what follows is the body.
std::string RawMail(const std::string& from, const std::string& subject, const std::string& text) {
  return "From: " + from + "\r\nSubject: " + subject + "\r\n\r\n" + text;
}

// A lab report with its reference ID, for which the record is expected to list nothing as missing.
const std::string kLab = RawMail("lab@acme.example", "Lab sample received",
                                 "Project ID: P7\r\nSample Number: S4\r\nLab Reference ID: L9\r\n"
                                 "Parameters: pH\r\nDate Received: today\r\nLaboratory: Acme\r\n");
// An allowed sender but a subject and text that no handler recognises, so the mail is handled with
// a copy kept.
const std::string kSpam = RawMail("lab@acme.example", "Hello there", "Just saying hi.\r\n");
// Leaves out the Lab Reference ID line; the report still counts as handled, and the record names
// the missing field.
const std::string kNoReference =
    RawMail("lab@acme.example", "Lab sample received",
            "Project ID: P7\r\nSample Number: S4\r\nParameters: pH\r\nLaboratory: Acme\r\n");

// Adds to the intake fixture what the journal tests share: filling the mailbox and FTP folders,
// and reading records and kept copies back from the store's files, so that the checks see what was
// written to disk.
class JournalRecordsTest : public intake_testing::IntakeTest {
 protected:
  // The two lists run in parallel, so a mail and its UIDL are added together; adding one alone
  // would pair later mails with the wrong ids.
  void AddMail(const std::string& uidl, const std::string& raw) {
    pop.mailbox.push_back(raw);
    pop.uidls.push_back(uidl);
  }
  std::vector<stores::JournalRecord> Journal() {
    return stores::ReadJournal(realFiles, store, 0).records;
  }
  // The record holds just the copy's name within the kept folder, so the path is put together
  // here. It makes sense only for a record whose kept is not empty.
  std::string KeptCopy(const stores::JournalRecord& r) {
    return ReadAll(store + stores::kJournalKeptFolder + "/" + r.kept);
  }
  // Creates the folder on first use and returns a reference, so a test can add a file by assigning
  // to its name.
  std::map<std::string, std::string>& FtpFolder(const std::string& kind) {
    return ftp.folders["/home/Uploads/" + kind];
  }
};

TEST_F(JournalRecordsTest, EachMailHasOneRecordWithItsOutcomeAndProducts) {
  tasks.push_back(Task(1, "P7", "", "", {Rule("Received by Lab", "", "Ann, Field*3")}));
  prefs.AllowedSenders = "@acme.example";
  prefs.MaxReportMB = 1;
  AddMail("u1", kLab);
  AddMail("u2", kSpam);
  const std::string evil =
      RawMail("evil@else.example", "Lab sample received", "Project ID: P7\r\n");
  AddMail("u3", evil);
  // The body alone has 1,100,000 bytes, above the 1 MB limit whether a megabyte is counted as
  // 1,000,000 or 1,048,576 bytes.
  AddMail("u4", RawMail("lab@acme.example", "Project attached", std::string(1100000, 'x')));
  AddMail("u5", kNoReference);
  DrainMailbox();
  DrainMailbox();  // the large one waits on the server: told once

  // The records come in the order of the mailbox, so index 0 is u1 and index 4 is u5; the second
  // drain adds none for u4.
  const std::vector<stores::JournalRecord> records = Journal();
  ASSERT_EQ(records.size(), 5u);
  const stores::JournalRecord& lab = records[0];
  EXPECT_EQ(lab.source, "mail");
  EXPECT_EQ(lab.id, "u1");
  EXPECT_EQ(lab.from, "lab@acme.example");
  EXPECT_EQ(lab.subject, "Lab sample received");
  EXPECT_EQ(lab.size, static_cast<std::int64_t>(kLab.size()));
  EXPECT_EQ(lab.digest, platform::Sha256Hex(kLab));
  EXPECT_EQ(lab.outcome, "handled");
  EXPECT_EQ(lab.kinds, std::vector<std::string>{"lab"});
  EXPECT_EQ(lab.history, std::vector<std::string>{"/Service/Lab_History.xml"});
  ASSERT_EQ(lab.events.size(), 1u);
  EXPECT_EQ(lab.events[0].event, "Received by Lab");
  // The rule names "Ann, Field*3"; the record is expected to hold the plain name.
  EXPECT_EQ(lab.events[0].recipients, std::vector<std::string>{"Ann Field"});
  EXPECT_TRUE(lab.missing.empty());
  EXPECT_EQ(lab.kept, "");

  const stores::JournalRecord& spam = records[1];
  EXPECT_EQ(spam.outcome, "recognised by no handler");
  EXPECT_TRUE(spam.kinds.empty());
  // Compares the whole raw mail, headers included, not just its text.
  EXPECT_EQ(KeptCopy(spam), kSpam);

  const stores::JournalRecord& refused = records[2];
  EXPECT_EQ(refused.outcome, "refused sender");
  EXPECT_EQ(refused.from, "evil@else.example");
  EXPECT_NE(refused.kept, "");
  EXPECT_EQ(KeptCopy(refused), evil);

  const stores::JournalRecord& large = records[3];
  EXPECT_EQ(large.outcome, "kept on server");
  EXPECT_EQ(large.why, "it is larger than [Other] MaxReportMB");
  EXPECT_EQ(large.id, "u4");
  EXPECT_EQ(large.digest, "");  // never fetched

  EXPECT_EQ(records[4].outcome, "handled");
  EXPECT_EQ(records[4].missing, std::vector<std::string>{"Lab Reference ID"});
  EXPECT_EQ(pop.mailbox.size(), 1u);  // only the large one is left
}

TEST_F(JournalRecordsTest, AMailWhoseCopyCannotBeKeptStaysOnTheServer) {
  // The parent folder is made first, so that a plain file can take the place of the kept folder
  // and make keeping a copy fail.
  std::filesystem::create_directories(store + "/Service/Journal");
  testing_support::WriteAll(store + stores::kJournalKeptFolder, "a file in the folder's place");
  AddMail("u1", kSpam);
  DrainMailbox();
  EXPECT_EQ(pop.mailbox.size(), 1u);
  const std::vector<stores::JournalRecord> records = Journal();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].outcome, "kept on server");
  EXPECT_EQ(records[0].why, "its copy could not be kept in Service/Journal/Kept");

  // Once the copy can be kept, the mail goes, and its record says so.
  std::filesystem::remove(store + stores::kJournalKeptFolder);
  DrainMailbox();
  EXPECT_TRUE(pop.mailbox.empty());
  // Still one record after two drains with different outcomes: the later one stands for the mail,
  // and the "kept on server" one is no longer shown.
  ASSERT_EQ(Journal().size(), 1u);
  EXPECT_EQ(Journal()[0].outcome, "recognised by no handler");
  EXPECT_EQ(KeptCopy(Journal()[0]), kSpam);
}

// A report kept aside (the service died twice on it) and released later is
// one report in the journal: kept on the server, then handled.
TEST_F(JournalRecordsTest, AReportKeptAsideAndReleasedShowsOnce) {
  AddMail("u1", kLab);
  const std::string ledgerFile = store + "/Service/Intake_Ledger.txt";
  // The entry carries the digest of the very mail in the mailbox, so that the record made while it
  // is aside and the one made after its release name the same report.
  testing_support::WriteAll(ledgerFile, "aside\tpop\tu1\t" + platform::Sha256Hex(kLab) + "\n");
  DrainMailbox();
  ASSERT_EQ(Journal().size(), 1u);
  EXPECT_EQ(Journal()[0].outcome, "kept on server");
  // The digest is known although the mail was not handled: it matches the one in the ledger's
  // aside entry.
  EXPECT_EQ(Journal()[0].digest, platform::Sha256Hex(kLab));
  testing_support::WriteAll(ledgerFile, "");  // released
  DrainMailbox();
  ASSERT_EQ(Journal().size(), 1u);
  EXPECT_EQ(Journal()[0].outcome, "handled");
}

TEST_F(JournalRecordsTest, EachFtpFileHasARecordAndOneThatNoMaskTakesIsToldOnce) {
  tasks.push_back(Task(1, "P7", "ST1", "", {Rule("Sample Collected", "", "Ann, Field*3")}));
  // Three cases: a name that the folder's *.xml pattern takes, one in the same folder that it does
  // not, and a certificate in another folder.
  FtpFolder("Samples")["P7_Sample_S4_Station_ST1.xml"] = "<Sample/>";
  FtpFolder("Samples")["notes.txt"] = "hi";
  FtpFolder("LabResults")["coa.pdf"] = "%PDF";
  RunAllFtpSteps();
  // The second run meets notes.txt again, still on the server, and must not add a fourth record.
  RunAllFtpSteps();

  // The certificate is expected first although it was added last: the order is that of the
  // intake's work, not of the lines above.
  const std::vector<stores::JournalRecord> records = Journal();
  ASSERT_EQ(records.size(), 3u);
  const stores::JournalRecord& pdf = records[0];
  EXPECT_EQ(pdf.source, "ftp");
  EXPECT_EQ(pdf.from, "Uploads/LabResults");
  EXPECT_EQ(pdf.subject, "coa.pdf");
  // The id is the folder and the name joined by a slash, without the "/home/" under which the test
  // server holds the folder.
  EXPECT_EQ(pdf.id, "Uploads/LabResults/coa.pdf");
  EXPECT_EQ(pdf.kinds, std::vector<std::string>{"certificate"});
  EXPECT_EQ(pdf.files, std::vector<std::string>{"/EDMS/COAs/coa.pdf"});
  EXPECT_EQ(pdf.digest, platform::Sha256Hex("%PDF"));
  const stores::JournalRecord& sample = records[1];
  EXPECT_EQ(sample.kinds, std::vector<std::string>{"sample"});
  EXPECT_EQ(sample.files,
            std::vector<std::string>{"/Service/Uploads/Samples/P7_Sample_S4_Station_ST1.xml"});
  ASSERT_EQ(sample.events.size(), 1u);
  EXPECT_EQ(sample.events[0].event, "Sample Collected");
  EXPECT_EQ(sample.outcome, "handled");
  const stores::JournalRecord& notes = records[2];
  EXPECT_EQ(notes.subject, "notes.txt");
  EXPECT_EQ(notes.outcome, "kept on server");
  EXPECT_EQ(notes.why, "its name matches none of the folder's patterns (*.xml)");
  // The file that matched no pattern must still be on the server after both runs.
  EXPECT_EQ(FtpFolder("Samples").count("notes.txt"), 1u);
}

}  // namespace
