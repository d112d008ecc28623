/*
 * Pins the exact bytes of the history entries and the way values are cut from message texts. The
 * tests call the functions that build entries and read keys, with a fixed date, and do not run the
 * Write functions, so no clock, context or file is involved. Expected entries are put together by
 * Child and LabEntry from plain values, while the first test spells out the line breaks and
 * escapes in full. Child order, empty children and line breaks inside a value all count, as whole
 * strings are compared.
 */
#include "intake/history_files.h"

#include <gtest/gtest.h>

namespace {

// Has a two-digit year, unlike the dates inside the message texts, so an entry that mixed up the
// two would fail.
const std::string kDate = "05/10/26";

// Does not escape `value`, so it suits only values without markup characters; the escapes are
// checked by the literal in the first test.
std::string Child(const std::string& name, const std::string& value) {
  return "\r\n\t<" + name + ">" + value + "</" + name + ">\n";
}

// Written out without Child, so a mistake in that helper cannot hide one in the entry. The value
// holds all five characters that are escaped.
TEST(HistoryEntry, LinesStartWithCrLfAndEndWithLf) {
  EXPECT_EQ(intake::HistoryEntry("ProjectHistory", {{"ProjectID", "P<1>&'\""}, {"Date", kDate}}),
            "\r\n<ProjectHistory>\n"
            "\r\n\t<ProjectID>P&lt;1&gt;&amp;&apos;&quot;</ProjectID>\n"
            "\r\n\t<Date>05/10/26</Date>\n"
            "\r\n</ProjectHistory>\n");
}

// Each value is followed by CR LF CR LF, the 4 characters the entry drops before the next label.
// "This message" in the closing line is needed too: it ends the collection date.
const char* const kCollectedSample =
    "Project ID: P12\r\n\r\n"
    "Station: MW-3\r\n\r\n"
    "Sample Number: S4\r\n\r\n"
    "Sample Media: Groundwater\r\n\r\n"
    "Collected: Yes\r\n\r\n"
    "Date Collected: 10/05/2026\r\n\r\n"
    "This message was sent by Karrowin Field.\r\n";

TEST(SampleHistoryEntry, CollectedSampleHasSevenChildren) {
  // The project ID runs up to "Sample Number", so it takes the station line
  // with it: stored files have always looked like this.
  EXPECT_EQ(intake::SampleHistoryEntry(kCollectedSample, kDate),
            "\r\n<SampleHistory>\n" + Child("ProjectID", "P12\r\n\r\nStation: MW-3") +
                Child("SampleNumber", "S4") + Child("Status", "Sample received") +
                Child("Date", kDate) + Child("Media", "Groundwater") + Child("Collected", "Yes") +
                Child("DateCollected", "10/05/2026") + "\r\n</SampleHistory>\n");
}

// With "Collected: No" the media ends at the bare word "Collected", and the entry stops after the
// Collected child.
TEST(SampleHistoryEntry, UncollectedSampleHasSixChildren) {
  const char* text =
      "Project ID: P12\r\n\r\nStation: MW-3\r\n\r\nSample Number: S4\r\n\r\n"
      "Sample Media: Soil\r\n\r\nCollected: No\r\n\r\nThis message was sent.\r\n";
  EXPECT_EQ(intake::SampleHistoryEntry(text, kDate),
            "\r\n<SampleHistory>\n" + Child("ProjectID", "P12\r\n\r\nStation: MW-3") +
                Child("SampleNumber", "S4") + Child("Status", "Sample received") +
                Child("Date", kDate) + Child("Media", "Soil") + Child("Collected", "No") +
                "\r\n</SampleHistory>\n");
}

// Here Date is the last child, whereas the sample entry has it in the middle.
TEST(StationHistoryEntry, TakesTheFourLabels) {
  const char* text =
      "Project ID: P12\r\n\r\nStation Name: MW-3\r\n\r\nStation Type: Well\r\n\r\n"
      "Date Created: 09/05/2026\r\n\r\nThis message was sent.\r\n";
  EXPECT_EQ(intake::StationHistoryEntry(text, kDate),
            "\r\n<StationHistory>\n" + Child("ProjectID", "P12") + Child("StationName", "MW-3") +
                Child("Type", "Well") + Child("DateCreated", "09/05/2026") + Child("Date", kDate) +
                "\r\n</StationHistory>\n");
}

TEST(BoreholeAndProjectHistory, KeysFromTextAndFromFileNames) {
  // The single space after the last CR LF matters: with it, 3 characters stand between "BH7" and
  // "This message". Without it the name would come out as "BH".
  const char* borehole =
      "Project ID: P12\r\n\r\nBorehole ID: P12:BH7\r\n\r\nBorehole Name: BH7\r\n "
      "This message was sent.\r\n";
  intake::BoreholeHistoryKeys keys = intake::BoreholeHistoryKeysFromText(borehole);
  EXPECT_EQ(keys.projectID, "P12");
  EXPECT_EQ(keys.boreholeName, "BH7");
  EXPECT_EQ(intake::BoreholeHistoryEntry("P12", "BH7", kDate),
            "\r\n<BoreholeHistory>\n" + Child("ProjectID", "P12") + Child("BoreholeName", "BH7") +
                Child("Status", "Borehole received") + Child("Date", kDate) +
                "\r\n</BoreholeHistory>\n");

  // The project text has no other label, so the project ID runs straight to the closing line, 4
  // characters short of it.
  EXPECT_EQ(intake::ProjectHistoryKeyFromText("Project ID: P12\r\n\r\nThis message was sent.\r\n"),
            "P12");
  EXPECT_EQ(intake::ProjectHistoryEntry("P12", kDate),
            "\r\n<ProjectHistory>\n" + Child("ProjectID", "P12") + Child("Date", kDate) +
                "\r\n</ProjectHistory>\n");
}

// The arguments follow the order of the children, except that Date is fixed to kDate. An empty
// argument still gives an element with nothing in it.
std::string LabEntry(const std::string& project, const std::string& sample, const std::string& lab,
                     const std::string& reference, const std::string& parameters,
                     const std::string& eventDate, const std::string& status) {
  return "\r\n<LabHistory>\n" + Child("ProjectID", project) + Child("SampleNumber", sample) +
         Child("Lab", lab) + Child("Reference", reference) + Child("Parameters", parameters) +
         Child("EventDate", eventDate) + Child("Status", status) + Child("Date", kDate) +
         "\r\n</LabHistory>\n";
}

// The part that the lab texts share. It ends with an empty line because Parameters is cut 4
// characters before the event date label that each case adds.
const std::string kLabKeys =
    "Project ID: P12\r\n\r\nSample Number: S4\r\n\r\nLab Reference ID: LR-9\r\n\r\n"
    "Parameters: pH, Lead\r\n\r\n";

// One row for each of the five kinds, then two subjects that match none. Those two texts do hold
// the keys, which shows that the subject alone decides whether they are read.
TEST(LabHistoryEntry, ChoosesTheKindBySubject) {
  struct Case {
    const char* subject;
    std::string text;
    std::string expected;
  } cases[] = {
      {"Lab analysis attached - P12 S4",
       kLabKeys + "Date Analysed: 02/06/2026\r\n\r\nProvided by: J. Doe\r\n\r\n"
                  "Laboratory: Acme Labs\r\n\r\nContact Name: K. Roe\r\n",
       LabEntry("P12", "S4", "Acme Labs", "LR-9", "pH, Lead", "02/06/2026",
                "Lab analysis received")},
      {"Lab sample disposed",
       kLabKeys + "Date Disposed: 03/06/2026\r\n\r\nDisposal Method: Incinerated\r\n\r\n"
                  "Laboratory: Acme Labs\r\n",
       LabEntry("P12", "S4", "Acme Labs", "LR-9", "pH, Lead", "03/06/2026", "Lab sample disposed")},
      {"Lab sample stored",
       kLabKeys + "Date Stored: 04/06/2026\r\n\r\nStorage Location: Shelf 3\r\n\r\n"
                  "Laboratory: Acme Labs\r\n",
       LabEntry("P12", "S4", "Acme Labs", "LR-9", "pH, Lead", "04/06/2026", "Lab sample stored")},
      {"Lab sample received",
       kLabKeys + "Date Received: 01/06/2026\r\n\r\nLaboratory: Acme Labs\r\n\r\nCOC: 77\r\n",
       LabEntry("P12", "S4", "Acme Labs", "LR-9", "pH, Lead", "01/06/2026", "Lab sample received")},
      {"Lab sample analysed",
       kLabKeys + "Date Analysed: 02/06/2026\r\n\r\nLaboratory: Acme Labs\r\n",
       LabEntry("P12", "S4", "Acme Labs", "LR-9", "pH, Lead", "02/06/2026", "Lab sample analysed")},
      // Only the first kind is found inside a longer subject.
      {"Lab sample disposed - P12",
       kLabKeys + "Date Disposed: 03/06/2026\r\n\r\nLaboratory: Acme Labs\r\n",
       LabEntry("", "", "", "", "", "", "")},
      {"Hello", kLabKeys, LabEntry("", "", "", "", "", "", "")},
  };
  // The subject is printed on failure to tell which row went wrong.
  for (const Case& c : cases)
    EXPECT_EQ(intake::LabHistoryEntry(c.subject, c.text, kDate), c.expected) << c.subject;
}

// Also shows that the gap is dropped unseen. The event date runs up to "Laboratory:" and loses its
// last 4 characters, which here are "py" and one CR LF instead of an empty line, so "copy" is
// stored as "co".
TEST(LabHistoryEntry, LaboratoryIsFoundWithItsColon) {
  // "Laboratory" without a colon earlier in the text does not move the value.
  std::string text = kLabKeys +
                     "Date Analysed: 02/06/2026\r\n\r\nNote: Laboratory copy\r\n"
                     "Laboratory: Acme Labs\r\n";
  EXPECT_EQ(intake::LabHistoryEntry("Lab sample analysed", text, kDate),
            LabEntry("P12", "S4", "Acme Labs", "LR-9", "pH, Lead",
                     "02/06/2026\r\n\r\nNote: Laboratory co", "Lab sample analysed"));
}

}  // namespace
