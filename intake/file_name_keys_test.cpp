/*
 * Pins down which keys come out of upload names, both for names on the pattern and for names that
 * lack a marker, where the position arithmetic still gives a definite result.
 */
#include "intake/file_name_keys.h"

#include <gtest/gtest.h>

namespace {

// Underscores inside a key do no harm, as only the whole markers split the name. Without
// "_Sample_" the project and sample lengths turn negative and give empty keys, while the station
// is still found.
TEST(FileNameKeys, SampleNames) {
  struct Case {
    const char* name;
    const char* project;
    const char* sample;
    const char* station;
  } cases[] = {
      {"P12_Sample_S4_Station_MW-3.xml", "P12", "S4", "MW-3"},
      {"P_1_Sample_S_2_Station_A_B.xml", "P_1", "S_2", "A_B"},
      // The extension search is case-sensitive.
      {"P12_Sample_S4_Station_MW-3.XML", "P12", "S4", ""},
      {"P12_Station_MW-3.xml", "", "", "MW-3"},
      {"notes.xml", "", "", ""},
  };
  for (const auto& c : cases) {
    intake::SampleFileKeys keys = intake::SampleKeysFromFileName(c.name);
    EXPECT_EQ(keys.projectID, c.project) << c.name;
    EXPECT_EQ(keys.sampleNumber, c.sample) << c.name;
    EXPECT_EQ(keys.stationName, c.station) << c.name;
  }
}

// For "Project_P12.xml" the missing marker counts as 0 and ".xml" is at 12, so the name is the 12
// - 10 = 2 characters from 10: "12".
TEST(FileNameKeys, BoreholeNames) {
  struct Case {
    const char* name;
    const char* project;
    const char* borehole;
    const char* id;
  } cases[] = {
      {"Project_P12_Borehole_BH7.xml", "P12", "BH7", "P12:BH7"},
      {"Project_P12_Borehole_BH7.XML", "P12", "", "P12:"},
      // Without "_Borehole_" the name starts at character 10.
      {"Project_P12.xml", "", "12", ":12"},
  };
  for (const auto& c : cases) {
    intake::BoreholeFileKeys keys = intake::BoreholeKeysFromFileName(c.name);
    EXPECT_EQ(keys.projectID, c.project) << c.name;
    EXPECT_EQ(keys.boreholeName, c.borehole) << c.name;
    EXPECT_EQ(keys.boreholeID, c.id) << c.name;
  }
}

// Everything up to ".xml" belongs to the key, even a borehole part.
TEST(FileNameKeys, ProjectNames) {
  struct Case {
    const char* name;
    const char* project;
  } cases[] = {
      {"Project_P12.xml", "P12"},
      {"Project_P12_Borehole_BH7.xml", "P12_Borehole_BH7"},
      {"Project_P12.XML", ""},
      // Without "Project_" the key starts at character 8 of the name.
      {"Borehole_P12_long.xml", "e_P12_long"},
      {"P12.xml", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(intake::ProjectKeyFromFileName(c.name), c.project) << c.name;
}

}  // namespace
