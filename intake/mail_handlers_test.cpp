#include <gtest/gtest.h>

#include <filesystem>

#include "intake/field_events.h"
#include "intake/intake_fixture.h"

namespace {

using namespace intake_testing;

// The field app's sample report: one blank line between the lines.
const char* const kSampleText =
    "Project ID: P12\r\n\r\n"
    "Station: MW-3\r\n\r\n"
    "Sample Number: S4\r\n\r\n"
    "Sample Media: Groundwater\r\n\r\n"
    "Collected: Yes\r\n\r\n"
    "Date Collected: 10/05/2026\r\n\r\n"
    "This message was sent by Karrowin Field.\r\n";

// Its borehole report pads the key values with one blank, which the
// handler's gap of 5 leaves out and the history's gap of 4 keeps.
const char* const kBoreholeText =
    "Project ID: P12 \r\n\r\n"
    "Borehole ID: P12:BH7 \r\n\r\n"
    "Borehole Name: BH7\r\n This message was sent by Karrowin Field.\r\n";

// A fresh history file holds just this line, so a file equal to it shows that no entry was
// written.
const char* const kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// One child element as the history writers lay it out: CR LF and a tab before it, a bare LF after
// it.
std::string Child(const std::string& name, const std::string& value) {
  return "\r\n\t<" + name + ">" + value + "</" + name + ">\n";
}

class FieldMailTest : public IntakeTest {};

TEST_F(FieldMailTest, SampleReportWritesHistoryAndQueuesEventsForMatchingRules) {
  // The task's project and station are contained in the record's keys.
  tasks = {
      Task(7, "P1", "MW-3", "",
           {Rule("Sample Collected", "2 days before"), Rule("Sample Required"),
            Rule("Sample Collected", "3 hrs after", "5")}),
      Task(8, "P13", "MW-3", "", {Rule("Sample Collected")}),
  };
  queue.resize(2);  // events queued before keep their place
  Mail("Sample attached for Project P12", kSampleText);

  RunHandler(intake::ProcessSampleMessage, mail);

  EXPECT_EQ(ReadAll(paths.SampleHistoryFile),
            kDeclaration + std::string("\r\n<SampleHistory>\n") +
                Child("ProjectID", "P12\r\n\r\nStation: MW-3") + Child("SampleNumber", "S4") +
                Child("Status", "Sample received") + Child("Date", Today()) +
                Child("Media", "Groundwater") + Child("Collected", "Yes") +
                Child("DateCollected", "10/05/2026") + "\r\n</SampleHistory>\n");

  ASSERT_EQ(Events().size(), 4u);
  const std::string confirmation =
      "The following sample has been recieved:\n\n   Project ID: P12\n   Sample: S4"
      "\n   Station: MW-3";
  const SAMPLESPACE::SEvent& first = Events()[2];
  EXPECT_EQ(first.ProjectID, "P12");
  EXPECT_EQ(first.ScheduleID, 7);
  EXPECT_EQ(first.TaskName, "Task 7");
  EXPECT_EQ(first.EventID, 2);
  EXPECT_EQ(first.Event, "Sample Collected");
  EXPECT_DOUBLE_EQ(first.EventDate, clock.Now());
  EXPECT_DOUBLE_EQ(first.NotifyDate, clock.Now() - 2);
  EXPECT_EQ(first.Method, "Email");
  EXPECT_EQ(first.Personnel, "1,2");
  EXPECT_EQ(first.Message, confirmation);
  EXPECT_EQ(first.ExtendedMsg, confirmation + intake::kConfidentialityFooter);
  EXPECT_EQ(first.Result, "");
  EXPECT_TRUE(first.SendToField);
  EXPECT_EQ(first.FieldSendMethod, 2);
  const SAMPLESPACE::SEvent& second = Events()[3];
  EXPECT_EQ(second.EventID, 3);
  EXPECT_EQ(second.Personnel, "5");
  EXPECT_DOUBLE_EQ(second.NotifyDate, clock.Now() + 3.0 / 24);
  EXPECT_EQ(outcome.eventsRaised, 2);
  EXPECT_EQ(Count(ReadAll(QueueMirrorFile()), "\r\n<Event>\n"), 4);
}

TEST_F(FieldMailTest, SubjectTestsAreCaseSensitive) {
  tasks = {Task(7, "P12", "MW-3", "", {Rule("Sample Collected")})};
  Mail("sample attached for project P12", kSampleText);
  RunHandler(intake::ProcessSampleMessage, mail);
  EXPECT_EQ(ReadAll(paths.SampleHistoryFile), kDeclaration);
  EXPECT_TRUE(Events().empty());
}

TEST_F(FieldMailTest, RuleWithBadTimingIsSkippedAndLoggedOnce) {
  tasks = {Task(
      7, "P12", "MW-3", "",
      {Rule("Sample Collected", "two days before"), Rule("Sample Collected", "1 days after")})};
  Mail("Sample attached for Project P12", kSampleText);

  RunHandler(intake::ProcessSampleMessage, mail);
  RunHandler(intake::ProcessSampleMessage, mail);  // the same report again

  ASSERT_EQ(Events().size(), 2u);
  EXPECT_DOUBLE_EQ(Events()[0].NotifyDate, clock.Now() + 1);
  EXPECT_EQ(Count(ReadAll(paths.SampleHistoryFile), "<SampleHistory>"), 2);
  const std::string log = Log();
  EXPECT_EQ(Count(log, "<error>"), 1) << log;
  EXPECT_NE(log.find("\"two days before\", which is not a number"), std::string::npos) << log;
}

TEST_F(FieldMailTest, BoreholeReportConfirmsTheMatchingBoring) {
  tasks = {
      Task(7, "P12", "", "BH7", {Rule("Boring or Well Completed"), Rule("Sample Collected")}),
      Task(8, "P12", "", "BH8", {Rule("Boring or Well Completed")}),
      Task(9, "P1", "", "BH7", {Rule("Boring or Well Completed")}),
  };
  Mail("Borehole attached for Project P12", kBoreholeText);

  RunHandler(intake::ProcessBoreholeMessage, mail);

  EXPECT_EQ(ReadAll(paths.BoreholeHistoryFile),
            kDeclaration + std::string("\r\n<BoreholeHistory>\n") + Child("ProjectID", "P12 ") +
                Child("BoreholeName", "BH7") + Child("Status", "Borehole received") +
                Child("Date", Today()) + "\r\n</BoreholeHistory>\n");
  ASSERT_EQ(Events().size(), 1u);
  const std::string confirmation =
      "The following borehole/well has been recieved:\n\n   Borehole Name: BH7";
  EXPECT_EQ(Events()[0].ProjectID, "P12");
  EXPECT_EQ(Events()[0].ScheduleID, 7);
  EXPECT_EQ(Events()[0].Event, "Boring or Well Completed");
  EXPECT_EQ(Events()[0].Message, confirmation);
  EXPECT_EQ(Events()[0].ExtendedMsg, confirmation + intake::kConfidentialityFooter);
}

TEST_F(FieldMailTest, OnlyTheBoreholeHandlerActsOnABoreholeSubject) {
  tasks = {
      Task(7, "P12", "MW-3", "BH7", {Rule("Sample Collected"), Rule("Boring or Well Completed")})};
  Mail("Borehole attached for Project X", kBoreholeText);
  HandleRetrievedMessage(mail);
  EXPECT_EQ(ReadAll(paths.SampleHistoryFile), kDeclaration);
  EXPECT_EQ(ReadAll(paths.StationHistoryFile), kDeclaration);
  EXPECT_EQ(ReadAll(paths.ProjectHistoryFile), kDeclaration);
  EXPECT_EQ(ReadAll(paths.LabHistoryFile), kDeclaration);
  EXPECT_EQ(Count(ReadAll(paths.BoreholeHistoryFile), "<BoreholeHistory>"), 1);
  ASSERT_EQ(Events().size(), 1u);
  EXPECT_EQ(Events()[0].Event, "Boring or Well Completed");
}

TEST_F(FieldMailTest, StationAndProjectReportsOnlyWriteHistory) {
  tasks = {Task(7, "P12", "MW-3", "BH7",
                {Rule("Sample Collected"), Rule("Boring or Well Completed"),
                 Rule("Station attached for Project"), Rule("Project attached")})};
  Mail("Station attached for Project P12",
       "Project ID: P12\r\n\r\nStation Name: MW-3\r\n\r\nStation Type: Well\r\n\r\n"
       "Date Created: 09/05/2026\r\n\r\nThis message was sent.\r\n");
  HandleRetrievedMessage(mail);
  Mail("Project attached", "Project ID: P12\r\n\r\nThis message was sent.\r\n");
  HandleRetrievedMessage(mail);

  EXPECT_EQ(ReadAll(paths.StationHistoryFile),
            kDeclaration + std::string("\r\n<StationHistory>\n") + Child("ProjectID", "P12") +
                Child("StationName", "MW-3") + Child("Type", "Well") +
                Child("DateCreated", "09/05/2026") + Child("Date", Today()) +
                "\r\n</StationHistory>\n");
  EXPECT_EQ(ReadAll(paths.ProjectHistoryFile),
            kDeclaration + std::string("\r\n<ProjectHistory>\n") + Child("ProjectID", "P12") +
                Child("Date", Today()) + "\r\n</ProjectHistory>\n");
  EXPECT_TRUE(Events().empty());
}

TEST_F(FieldMailTest, HistoryFileDeletedMeanwhileComesBackWithoutDeclaration) {
  std::filesystem::remove(paths.ProjectHistoryFile);
  Mail("Project attached", "Project ID: P12\r\n\r\nThis message was sent.\r\n");
  RunHandler(intake::ProcessProjectMessage, mail);
  EXPECT_EQ(ReadAll(paths.ProjectHistoryFile),
            "\r\n<ProjectHistory>\n" + Child("ProjectID", "P12") + Child("Date", Today()) +
                "\r\n</ProjectHistory>\n");
}

TEST_F(FieldMailTest, HistoryFileThatCannotBeWrittenIsLoggedAndEventsStillQueue) {
  std::filesystem::remove(paths.SampleHistoryFile);
  std::filesystem::create_directory(paths.SampleHistoryFile);  // appending now fails
  tasks = {Task(7, "P12", "MW-3", "", {Rule("Sample Collected")})};
  Mail("Sample attached for Project P12", kSampleText);

  RunHandler(intake::ProcessSampleMessage, mail);

  EXPECT_EQ(Events().size(), 1u);
  const std::string log = Log();
  EXPECT_NE(log.find("<error> Cannot append to " + paths.SampleHistoryFile), std::string::npos)
      << log;
}

}  // namespace
