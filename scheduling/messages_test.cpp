/*
 * Pins the event texts and notice lines to their exact bytes, carriage returns and blanks
 * included, so that any change of wording or layout shows up. FullTask supplies a task with every
 * optional section filled, and the bare tasks show which sections vanish and which labels stay.
 * The two tables of media and stations cover the choices made in MediaLines and LocationLines.
 */
#include "scheduling/messages.h"

#include <gtest/gtest.h>

#include "platform/datetime.h"
#include "scheduling/event_names.h"

namespace {

using SAMPLESPACE::TTaskData;

// The time of day matters: the required texts print it as 14:00:00, while the non-compliance texts
// print the date alone.
const double kRequired = platform::EncodeDateTime(2026, 5, 10, 14, 0, 0);

// Fills each list with at least two entries, so the expected texts also fix the order and the
// separators between entries.
TTaskData FullTask() {
  TTaskData task;
  task.ProjectID = "P-100";
  task.ScheduleID = 7;
  task.Priority = "High";
  task.PermitRequired = true;
  task.MediaType = "Fluid";
  task.SubMediaType = "Groundwater";
  // MW-9 has type 1 and sits between two stations of type 0, so the expected texts must skip it
  // and still go on to MW-2. The coordinates cover a whole number and fractions: 1 prints as "1"
  // and 0.1 as "0.1".
  task.Stations = {{0, "MW-1", 512.5, 1024.25, "Water", 0},
                   {1, "MW-9", 1, 1, "Water", 46000},
                   {0, "MW-2", 1, 0.1, "Soil", 0}};
  // The container comes before its volume and units here, but the text turns them round: 40, "ml"
  // and "Amber glass" print as "40 ml Amber glass".
  task.Parameters = {{"Benzene", "3", "Amber glass", 40, "ml", "HCl"},
                     {"Lead", "4a", "Poly", 0.5, "L", "HNO3"}};
  task.SchedulePersonnel = {{1, "Jane", "Doe"}, {2, "John", "Roe"}};
  task.Equipment = {{"Bailer", 2}, {"Meter", 1}};
  task.CaptureMethod = "Grab";
  task.Methodology = "EPA 8260";
  task.Variances = "None";
  return task;
}

TEST(RequiredTexts, FullTaskByteForByte) {
  scheduling::EventTexts texts = scheduling::RequiredTexts(FullTask(), kRequired);
  EXPECT_EQ(texts.message,
            "\r Date Required: 05/10/26\r Time Required: 14:00:00\r Priority: High Required for "
            "Permit\r Media Type: Fluid\r Sub-media Type: Groundwater");
  EXPECT_EQ(texts.extended,
            "\r Date Required: 05/10/26\r Time Required: 14:00:00\r Priority: High Required for "
            "Permit"
            "\r\r Locations"
            "\r    Station: MW-1\r       X-Coordinate: 512.5\r       Y-Coordinate: 1024.25"
            "\r       Media Type: Water"
            "\r    Station: MW-2\r       X-Coordinate: 1\r       Y-Coordinate: 0.1"
            "\r       Media Type: Soil"
            "\r\r Parameters to be Analysed"
            "\r    Benzene\r       Seq #: 3\r       Container: 40 ml Amber glass"
            "\r       Preservative: HCl"
            "\r    Lead\r       Seq #: 4a\r       Container: 0.5 L Poly\r       Preservative: HNO3"
            "\r\r Sampling Personnel\r    Jane Doe\r    John Roe"
            "\r\r Equipment\r    2 Bailer\r    1 Meter"
            "\r\r Method of Capture: Grab\r Methodlogy: EPA 8260\r Variances: None");
}

// Covers a task with no lists at all: their headings must be gone, while the capture, methodology
// and variance labels stay with nothing after them.
TEST(RequiredTexts, BareTask) {
  TTaskData task;
  task.Priority = "Low";
  // Drops the time line, although kRequired still carries 14:00.
  task.AllDayEvent = true;
  task.MediaType = "Solid";
  task.SubMediaType = "Sediment";
  scheduling::EventTexts texts = scheduling::RequiredTexts(task, kRequired);
  EXPECT_EQ(texts.message,
            "\r Date Required: 05/10/26\r Priority: Low\r Media Type: Solid\r Sub-media Type: "
            "Sediment");
  // Without stations the media lines stand in for the locations.
  EXPECT_EQ(texts.extended,
            "\r Date Required: 05/10/26\r Priority: Low\r Media Type: Solid\r Sub-media Type: "
            "Sediment\r\r Method of Capture: \r Methodlogy: \r Variances: ");
}

TEST(MediaLines, SubMediaOnlyForThreeMedia) {
  struct Case {
    const char* media;
    const char* expected;
  };
  // The lower-case "fluid" shows that case counts, and the empty name that the media label is
  // written regardless.
  const Case cases[] = {
      {"Fluid", "\r Media Type: Fluid\r Sub-media Type: S"},
      {"Solid", "\r Media Type: Solid\r Sub-media Type: S"},
      {"Other", "\r Media Type: Other\r Sub-media Type: S"},
      {"fluid", "\r Media Type: fluid"},
      {"Air", "\r Media Type: Air"},
      {"", "\r Media Type: "},
  };
  for (const Case& c : cases) {
    TTaskData task;
    task.MediaType = c.media;
    task.SubMediaType = "S";
    EXPECT_EQ(scheduling::MediaLines(task), c.expected) << c.media;
  }
}

TEST(LocationLines, StationsOfOtherTypesAreNotListed) {
  TTaskData task;
  // A medium with a sub-media line is set on purpose: if the code fell back to the media lines
  // here, the result would differ from the bare heading.
  task.MediaType = "Fluid";
  task.Stations = {{1, "B-1", 0, 0, "", 0}, {2, "B-2", 0, 0, "", 0}};
  EXPECT_EQ(scheduling::LocationLines(task), "\r\r Locations");
}

// Checks both wordings of the date line, the first on a full task and the second on a bare one.
TEST(NonComplianceTexts, BothFindingsByteForByte) {
  TTaskData task = FullTask();
  scheduling::EventTexts missed =
      scheduling::NonComplianceTexts(task, scheduling::kNotCollected, kRequired);
  EXPECT_EQ(missed.message,
            "\r Date Sample to be Collected: 05/10/26\r Priority: High Required for Permit"
            "\r Media Type: Fluid\r Sub-media Type: Groundwater");
  // The full task has equipment, a capture method and container details, yet none may appear here:
  // this text lists parameters by name only and ends with the personnel.
  EXPECT_EQ(missed.extended,
            "\r Date Sample to be Collected: 05/10/26\r Priority: High Required for Permit"
            "\r\r Locations"
            "\r    Station: MW-1\r       X-Coordinate: 512.5\r       Y-Coordinate: 1024.25"
            "\r       Media Type: Water"
            "\r    Station: MW-2\r       X-Coordinate: 1\r       Y-Coordinate: 0.1"
            "\r       Media Type: Soil"
            "\r\r Parameters to be Analyzed\r    Benzene\r    Lead"
            "\r\r Sampling Personnel\r    Jane Doe\r    John Roe");

  // Starts again from an empty task, so nothing of FullTask leaks into the second half. With no
  // stations, LocationLines gives the media lines, and the extended text comes out equal to the
  // message.
  task = TTaskData();
  task.Priority = "Low";
  task.MediaType = "Air";
  scheduling::EventTexts waiting =
      scheduling::NonComplianceTexts(task, scheduling::kNotAnalyzed, kRequired);
  EXPECT_EQ(waiting.message,
            "\r Date Sample Collected: 05/10/26\r Priority: Low\r Media Type: Air");
  EXPECT_EQ(waiting.extended,
            "\r Date Sample Collected: 05/10/26\r Priority: Low\r Media Type: Air");
}

TEST(NonComplianceNotice, OneEscapedLinePerFinding) {
  TTaskData task;
  task.ScheduleID = 7;
  // Holds the three characters &, < and >, so the expected line shows that the project ID is
  // escaped once and the surrounding tags are not.
  task.ProjectID = "P&<1>";
  EXPECT_EQ(scheduling::NonComplianceNotice(task, scheduling::kNotCollected),
            "\r\n<NonCompliantNotCollected>ScheduleID: 7 ProjectID: P&amp;&lt;1&gt;"
            "</NonCompliantNotCollected>\n");
  EXPECT_EQ(scheduling::NonComplianceNotice(task, scheduling::kNotAnalyzed),
            "\r\n<NonCompliantNotAnalyzed>ScheduleID: 7 ProjectID: P&amp;&lt;1&gt;"
            "</NonCompliantNotAnalyzed>\n");
}

}  // namespace
