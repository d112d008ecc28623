// Record keys carried in the names of files uploaded to the FTP server:
//   P_Sample_S_Station_St.xml, Project_P_Borehole_B.xml, Project_P.xml.
// Positions are first occurrences, case-sensitive, with the substring rules
// of labelled values, so a name off the pattern gives empty or odd keys.
#pragma once

#include <string>

namespace intake {

struct SampleFileKeys {
  std::string projectID;
  std::string sampleNumber;
  std::string stationName;
};

struct BoreholeFileKeys {
  std::string projectID;
  std::string boreholeName;
  std::string boreholeID;  // projectID + ":" + boreholeName
};

SampleFileKeys SampleKeysFromFileName(const std::string& name);
BoreholeFileKeys BoreholeKeysFromFileName(const std::string& name);
std::string ProjectKeyFromFileName(const std::string& name);

}  // namespace intake
