/*
 * Cuts record keys out of upload names by finding fixed markers and taking the text between them;
 * a marker that is not found counts as position 0.
 */
#include "intake/file_name_keys.h"

#include "intake/labelled_value.h"

namespace intake {

SampleFileKeys SampleKeysFromFileName(const std::string& name) {
  const long a = Pos("_Sample_", name);
  const long b = Pos("_Station_", name);
  const long c = Pos(".xml", name);
  // In "P12_Sample_S4_Station_MW-3.xml" the markers start at 4, 14 and 27, so the station is the
  // 27 - 14 - 9 = 4 characters from 23: "MW-3".
  return {SubText(name, 1, a - 1), SubText(name, a + 8, b - a - 8),
          SubText(name, b + 9, c - b - 9)};
}

BoreholeFileKeys BoreholeKeysFromFileName(const std::string& name) {
  const long a = Pos("Project_", name);
  const long b = Pos("_Borehole_", name);
  const long c = Pos(".xml", name);
  BoreholeFileKeys keys;
  keys.projectID = SubText(name, a + 8, b - a - 8);
  keys.boreholeName = SubText(name, b + 10, c - b - 10);
  keys.boreholeID = keys.projectID + ":" + keys.boreholeName;
  return keys;
}

std::string ProjectKeyFromFileName(const std::string& name) {
  const long a = Pos("Project_", name);
  const long c = Pos(".xml", name);
  return SubText(name, a + 8, c - a - 8);
}

}  // namespace intake
