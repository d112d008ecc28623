/*
 * Checks MaskMatches on shell-style masks: case is ignored, the mask must cover the whole name
 * ("*.xml" does not take "x.xml.bak"), and a star also matches nothing, as with ".xml".
 */
#include <gtest/gtest.h>

#include "net/ftp_client.h"

namespace {

TEST(FtpMask, ShellPatternsIgnoringCase) {
  struct Case {
    const char* mask;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.xml", "Sample_P1_3.xml", true},
      {"*.xml", "UPPER.XML", true},
      {"*.xml", "x.Xml", true},
      {"*.xml", "x.xml.bak", false},
      {"*.pdf", "coa.PDF", true},
      {"*.xml", "report.pdf", false},
      {"*", "anything", true},
      {"P1_*.xml", "p1_sample.xml", true},
      {"*.xml", ".xml", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(net::MaskMatches(c.mask, c.name), c.matches) << c.mask << " " << c.name;
}

}  // namespace
