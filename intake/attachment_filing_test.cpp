/*
 * Checks the naming rules of attachment filing as plain functions of a name: the folder chosen,
 * the names refused and the substitute given. Each test walks a table, so a new rule is covered by
 * adding a row. No context, mail or store is set up, and the functions that log or write are not
 * called here.
 */
#include "intake/attachment_filing.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/digest.h"

namespace {

TEST(AttachmentFolder, FilesByExtensionAndPrefix) {
  // The folders are spelled out here instead of taken from the store layout's constants, so a
  // changed constant fails the test.
  struct Case {
    const char* name;
    const char* folder;
  } cases[] = {
      {"Sample_P1_3.xml", "/Service/Uploads/Samples/"},
      {"SAMPLE_P1_3.XML", "/Service/Uploads/Lab Results/"},    // prefix case-sensitive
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
  for (const auto& c : cases) EXPECT_EQ(intake::AttachmentFolder(c.name), c.folder) << c.name;
}

TEST(IsUnsafeName, RefusesNamesThatLeaveTheirFolder) {
  const char* unsafe[] = {
      "",          ".",          "..", "../Sample_x.xml", "a/b.xml", "a\\b.xml", "Sample_\r\n.xml",
      "tab\t.pdf", "del\x7f.pdf"};
  for (const char* name : unsafe) EXPECT_TRUE(intake::IsUnsafeName(name)) << name;
  // Only the whole names "." and ".." are refused, so "..." and a double dot inside a name pass.
  // The bytes c3 a4 are above 127 and must not be taken for control characters.
  const char* safe[] = {"Sample_P1..xml",     "...",        "report.pdf", "Lab Results.xml",
                        "Probe \xc3\xa4.xml", ".hidden.xml"};
  for (const char* name : safe) EXPECT_FALSE(intake::IsUnsafeName(name)) << name;
}

// A name the store cannot hold as it stands is filed under the digest of
// the name, with its extension where it has a short one.
TEST(StoreNameProblem, LongAndTemporaryLookingNamesTakeASubstitute) {
  // 296 letters and ".xml" make 300 bytes. The digest covers the whole name, extension included.
  const std::string digestOf300 = platform::Sha256Hex(std::string(296, 'a') + ".xml");
  const struct {
    std::string name;
    const char* problem;  // the start of it; "" for none
    // Unused in rows without a problem. For "x." and 300 letters the extension would be 301 bytes,
    // over the limit of 16, so the digest stands alone.
    std::string substitute;
  } cases[] = {
      {"Sample_P1_3.xml", "", ""},
      {std::string(251, 'a') + ".xml", "", ""},  // 255 bytes: fits
      {std::string(252, 'a') + ".xml",
       "is 256 bytes long, more than a file name in the store may be (255)",
       platform::Sha256Hex(std::string(252, 'a') + ".xml") + ".xml"},
      {std::string(296, 'a') + ".xml", "is 300 bytes long", digestOf300 + ".xml"},
      {std::string(300, 'a'), "is 300 bytes long", platform::Sha256Hex(std::string(300, 'a'))},
      {"x." + std::string(300, 'b'), "is 302 bytes long",
       platform::Sha256Hex("x." + std::string(300, 'b'))},  // no extension that long
      {".karrowin-tmp-Project_P12.xml", "begins with .karrowin-tmp-, the prefix of the service's",
       platform::Sha256Hex(".karrowin-tmp-Project_P12.xml") + ".xml"},
      {"Project_.karrowin-tmp-.xml", "", ""},  // only a prefix counts
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string problem = intake::StoreNameProblem(c.name);
    if (!*c.problem) {
      EXPECT_EQ(problem, "");
      continue;
    }
    // Matches only the start of the text, so a row may give "is 300 bytes long" and leave out the
    // rest.
    EXPECT_EQ(problem.rfind(c.problem, 0), 0u) << problem;
    EXPECT_EQ(intake::SubstituteName(c.name), c.substitute);
    // A substitute must be storable itself; otherwise the file would have no usable name.
    EXPECT_EQ(intake::StoreNameProblem(intake::SubstituteName(c.name)), "");
  }
}

}  // namespace
