#include <gtest/gtest.h>

#include <filesystem>

#include "intake/attachment_filing.h"
#include "intake/intake_fixture.h"

namespace {

using namespace intake_testing;

const char* const kSampleText =
    "Project ID: P12\r\n\r\nStation: MW-3\r\n\r\nSample Number: S4\r\n\r\n"
    "Sample Media: Soil\r\n\r\nCollected: No\r\n\r\nThis message was sent.\r\n";

class MailIntakeTest : public IntakeTest {
 protected:
  void Attach(const std::string& name, const std::string& bytes) {
    mail.attachments.push_back({name, bytes});
  }
  int SampleEntries() { return Count(ReadAll(paths.SampleHistoryFile), "<SampleHistory>"); }
};

TEST_F(MailIntakeTest, FilesAttachmentsByTheFilingTable) {
  Mail("Hello", "");
  Attach("Sample_P1_3.xml", "sample");
  Attach("SAMPLE_P1_3.XML", "lab");
  Attach("p1_Station_x.xml.bak", "station");
  Attach("report.pdf", "first");
  Attach("report.pdf", "second");  // the later one replaces the earlier
  Attach("photo.jpg", "photo");

  EXPECT_TRUE(HandleRetrievedMessage(mail));

  EXPECT_EQ(ReadAll(Store("/Service/Uploads/Samples/Sample_P1_3.xml")), "sample");
  EXPECT_EQ(ReadAll(Store("/Service/Uploads/Lab Results/SAMPLE_P1_3.XML")), "lab");
  EXPECT_EQ(ReadAll(Store("/Service/Uploads/Stations/p1_Station_x.xml.bak")), "station");
  // The certificates folder is not part of a fresh store: made on demand.
  EXPECT_EQ(ReadAll(Store("/EDMS/COAs/report.pdf")), "second");
  EXPECT_EQ(testing_support::Mode(Store("/EDMS/COAs")), 0770u)
      << "the product's programs remove what they imported";
  EXPECT_FALSE(testing_support::IsFile(Store("/Service/Uploads/Lab Results/photo.jpg")));
  EXPECT_EQ(intake::AttachmentPath(Context(), "photo.jpg"), "");
  EXPECT_EQ(intake::AttachmentPath(Context(), "Project_P12.xml"),
            Store("/Service/Uploads/Projects/Project_P12.xml"));
}

TEST_F(MailIntakeTest, UnsafeNamesAreSkippedAndLoggedOncePerProcess) {
  for (int message = 0; message < 2; ++message) {
    Mail("Sample attached for Project P12", kSampleText);
    Attach("../Sample_escape.xml", "escape");
    Attach("a\\b.pdf", "backslash");
    Attach("Sample_P1..xml", "fine");
    EXPECT_TRUE(HandleRetrievedMessage(mail));
  }
  EXPECT_FALSE(testing_support::IsFile(Store("/Service/Uploads/Sample_escape.xml")));
  EXPECT_FALSE(testing_support::IsFolder(Store("/EDMS")));
  EXPECT_EQ(ReadAll(Store("/Service/Uploads/Samples/Sample_P1..xml")), "fine");
  EXPECT_EQ(SampleEntries(), 2);  // the messages go on as usual
  const std::string log = Log();
  EXPECT_EQ(Count(log, "<pop> Attachment name \"../Sample_escape.xml\" is unsafe"), 1) << log;
  EXPECT_EQ(Count(log, "<pop> Attachment name \"a\\b.pdf\" is unsafe"), 1) << log;
}

// An attachment whose name is too long for the store, or looks like one of
// the service's temporary files, is filed under a substitute name, named
// once in the log.
TEST_F(MailIntakeTest, NamesTheStoreCannotHoldAreFiledUnderASubstitute) {
  const std::string longName = std::string(300, 'L') + "_Sample_.xml";
  const std::string temporary = ".karrowin-tmp-Project_P12.xml";
  for (int message = 0; message < 2; ++message) {
    Mail("Hello", "");
    Attach(longName, "long");
    Attach(temporary, "temporary");
    EXPECT_TRUE(HandleRetrievedMessage(mail));
  }
  const std::string longStored = "/Service/Uploads/Samples/" + intake::SubstituteName(longName);
  const std::string tempStored = "/Service/Uploads/Projects/" + intake::SubstituteName(temporary);
  EXPECT_EQ(ReadAll(Store(longStored)), "long");
  EXPECT_EQ(ReadAll(Store(tempStored)), "temporary");
  EXPECT_FALSE(testing_support::IsFile(Store("/Service/Uploads/Projects/" + temporary)));
  const std::string log = Log();
  EXPECT_EQ(Count(log, "<pop> The name \"" + longName +
                           "\" is 312 bytes long, more than a file name in the store may be "
                           "(255); the file is stored as " +
                           Store(longStored)),
            1)
      << log;
  EXPECT_EQ(Count(log, "<pop> The name \"" + temporary +
                           "\" begins with .karrowin-tmp-, the prefix of the service's temporary "
                           "files; the file is stored as " +
                           Store(tempStored)),
            1)
      << log;
}

TEST_F(MailIntakeTest, AttachmentThatCannotBeWrittenKeepsTheWholeMessage) {
  // A folder where the file should go: writing fails, even for root.
  std::filesystem::create_directory(Store("/Service/Uploads/Samples/Sample_P1.xml"));
  for (int tick = 0; tick < 2; ++tick) {
    Mail("Sample attached for Project P12", kSampleText);
    Attach("results.xml", "lab");
    Attach("Sample_P1.xml", "sample");
    EXPECT_FALSE(HandleRetrievedMessage(mail));
  }
  EXPECT_EQ(SampleEntries(), 0);  // no handler ran
  const std::string log = Log();
  EXPECT_EQ(Count(log, "<error> Attachment " + Store("/Service/Uploads/Samples/Sample_P1.xml") +
                           " of the message \"Sample attached for Project P12\""),
            1)
      << log;
  EXPECT_NE(log.find("the message stays on the server"), std::string::npos);

  // Once the cause is gone the message goes through.
  std::filesystem::remove(Store("/Service/Uploads/Samples/Sample_P1.xml"));
  EXPECT_TRUE(HandleRetrievedMessage(mail));
  EXPECT_EQ(ReadAll(Store("/Service/Uploads/Samples/Sample_P1.xml")), "sample");
  EXPECT_EQ(SampleEntries(), 1);
}

TEST_F(MailIntakeTest, CertificatesFolderThatCannotBeMadeKeepsTheMessage) {
  testing_support::WriteAll(Store("/EDMS"), "a file in the way");
  Mail("Lab analysis attached", "");
  Attach("coa.pdf", "pdf");
  EXPECT_FALSE(HandleRetrievedMessage(mail));
  EXPECT_NE(Log().find("cannot create the folder " + Store("/EDMS/COAs/")), std::string::npos);
  EXPECT_EQ(ReadAll(paths.LabHistoryFile), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
}

TEST_F(MailIntakeTest, AllowedSendersRefuseOthersWithoutFiling) {
  prefs.AllowedSenders = "@acme.example, lab@partner.example";
  tasks = {Task(7, "P12", "MW-3", "", {Rule("Sample Collected")})};

  Mail("Sample attached for Project P12", kSampleText, "someone@evil.example");
  Attach("Sample_P12.xml", "forged");
  EXPECT_TRUE(HandleRetrievedMessage(mail));  // deleted from the mailbox
  EXPECT_FALSE(testing_support::IsFile(Store("/Service/Uploads/Samples/Sample_P12.xml")));
  EXPECT_EQ(SampleEntries(), 0);
  EXPECT_TRUE(Events().empty());
  EXPECT_NE(Log().find("<pop> Message \"Sample attached for Project P12\" from "
                       "someone@evil.example refused"),
            std::string::npos);

  Mail("Sample attached for Project P12", kSampleText, "field@Acme.Example");
  Attach("Sample_P12.xml", "real");
  EXPECT_TRUE(HandleRetrievedMessage(mail));
  EXPECT_EQ(ReadAll(Store("/Service/Uploads/Samples/Sample_P12.xml")), "real");
  EXPECT_EQ(SampleEntries(), 1);
  EXPECT_EQ(Events().size(), 1u);
}

TEST_F(MailIntakeTest, EveryHandlerRunsForAMessageWithSeveralKeywords) {
  Mail("Station attached for Project P12 / Project attached",
       "Project ID: P12\r\n\r\nStation Name: MW-3\r\n\r\nThis message was sent.\r\n");
  EXPECT_TRUE(HandleRetrievedMessage(mail));
  EXPECT_EQ(Count(ReadAll(paths.StationHistoryFile), "<StationHistory>"), 1);
  EXPECT_EQ(Count(ReadAll(paths.ProjectHistoryFile), "<ProjectHistory>"), 1);
}

}  // namespace
