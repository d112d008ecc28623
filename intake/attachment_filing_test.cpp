/*
 * Checks the two pure name rules with tables of literal names, needing neither a store nor a
 * service. The folder table concentrates on names that match several rules at once, where the
 * order of the tests decides the result.
 */
#include "intake/attachment_filing.h"

#include <gtest/gtest.h>

namespace {

TEST(AttachmentFolder, FilesByExtensionAndPrefix) {
  struct Case {
    const char* name;
    const char* folder;
  } cases[] = {
      {"Sample_P1_3.xml", "/Service/Uploads/Samples/"},
      {"SAMPLE_P1_3.XML", "/Service/Uploads/Lab Results/"},  // prefix case-sensitive
      {"p1_Station_x.xml.bak", "/Service/Uploads/Stations/"},  // extension inside
      {"Project_P12.Xml", "/Service/Uploads/Projects/"},
      {"Borehole_BH7.xml", "/Service/Uploads/Boreholes/"},
      {"Project_P1_Sample_3.xml", "/Service/Uploads/Samples/"},  // table order
      {"Station_A_Project_P.xml", "/Service/Uploads/Stations/"},
      {"Project_Borehole_B.xml", "/Service/Uploads/Projects/"},
      {"results.xml", "/Service/Uploads/Lab Results/"},
      {"report.pdf", "/EDMS/COAs/"},
      {"Sample_report.PDF", "/EDMS/COAs/"},
      {"coa.xml.pdf", "/Service/Uploads/Lab Results/"},  // ".XML" wins
      {"photo.jpg", ""},
      {"xml", ""},
      {"", ""},
  };
  // The name is streamed so that a failure shows which row broke.
  for (const auto& c : cases) EXPECT_EQ(intake::AttachmentFolder(c.name), c.folder) << c.name;
}

TEST(IsUnsafeName, RefusesNamesThatLeaveTheirFolder) {
  const char* unsafe[] = {"", ".", "..", "../Sample_x.xml", "a/b.xml", "a\\b.xml",
                          "Sample_\r\n.xml", "tab\t.pdf", "del\x7f.pdf"};
  for (const char* name : unsafe) EXPECT_TRUE(intake::IsUnsafeName(name)) << name;
  // Dots are refused only when they are the whole name, so "..." and "Sample_P1..xml" pass. The
  // bytes C3 and A4 lie above 127 and must not be taken for control characters.
  const char* safe[] = {"Sample_P1..xml", "...", "report.pdf", "Lab Results.xml",
                        "Probe \xc3\xa4.xml", ".hidden.xml"};
  for (const char* name : safe) EXPECT_FALSE(intake::IsUnsafeName(name)) << name;
}

}  // namespace
