/*
 * Checks the pure text functions behind the lab handler, with no service or store, so each
 * expected string is the exact output.
 */
#include "intake/lab_messages.h"

#include <gtest/gtest.h>

namespace {

// The subject naming both stored and disposed gives "Sample Disposed" because the table is
// searched in its own order, not the subject's. The lower-case one finds nothing, as matching is
// case-sensitive.
TEST(LabStatus, FirstKeywordInTableOrderDecides) {
  struct Case {
    const char* subject;
    const char* status;
    const char* notice;
  } cases[] = {
      {"Lab sample disposed - P12 S4", "Sample Disposed", "LabSampleDisposed"},
      {"Lab sample stored", "Sample Stored", "LabSampleStored"},
      {"Re: Lab sample received", "Received by Lab", ""},
      {"Lab analysis attached", "Lab Analysis Received", ""},
      {"Lab sample analysed", "Lab Analysis Complete", ""},
      {"Lab sample stored, then Lab sample disposed", "Sample Disposed", "LabSampleDisposed"},
      {"lab sample stored", "", ""},
      {"Sample attached for Project P12", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(intake::LabStatus(c.subject), c.status) << c.subject;
    EXPECT_EQ(intake::LabNoticeElement(intake::LabStatus(c.subject)), c.notice) << c.subject;
  }
}

TEST(LabNoticeText, WholeTextEscapedLineBreaksKept) {
  EXPECT_EQ(intake::LabNoticeText("LabSampleStored", "A < B\r\n\"x\" & 'y'\r\n"),
            "\r\n<LabSampleStored>A &lt; B\r\n&quot;x&quot; &amp; &apos;y&apos;\r\n"
            "</LabSampleStored>\n");
}

// The fraction is the time of day: .75 is 18:00. The body ends without a line break.
TEST(LabReceiptBody, DateIsTheBareDayCount) {
  EXPECT_EQ(intake::LabReceiptBody("LR-9", "P12", 46152.75, "S4"),
            "\n   Lab Reference ID: LR-9\n   Project ID: P12\n   Date Received: 46152.75"
            "\n   Sample Number: S4");
}

}  // namespace
