#include "dispatch/internal_message.h"

#include <gtest/gtest.h>

#include "dispatch/dispatch_fixture.h"

namespace {

using dispatch_testing::Event;

TEST(InternalMessageTexts, ContentAndRecordByteForByte) {
  SAMPLESPACE::SEvent e = Event("Internal", "12");
  e.Message = "\r Date Required: 01/02/26 & <soon>";
  EXPECT_EQ(dispatch::InternalMessageContent(e),
            "\r\r Project ID: P-100\r Task: Quarterly wells\r Status: Sample Collected"
            "\r \r Date Required: 01/02/26 & <soon>");
  EXPECT_EQ(dispatch::MessageRecordText(12, 46000.5, "Karrowin Message X", "\r a&b"),
            "\r\n<Message>\n"
            "\r\n\t<PersonnelID>12</PersonnelID>\n"
            "\r\n\t<EventDate>46000.5</EventDate>\n"
            "\r\n\t<Subject>Karrowin Message X</Subject>\n"
            "\r\n\t<Content>\r a&amp;b</Content>\n"
            "\r\n</Message>\n");
}

TEST(ScheduleNames, LocalPathAndRemoteName) {
  EXPECT_EQ(dispatch::ScheduleFilePath("/var/lib/karrowin", 42),
            "/var/lib/karrowin/Service/Schedules/Schedule42.xml");
  EXPECT_EQ(dispatch::RemoteScheduleName(7, 42), "7_Schedule_42.xml");
}

}  // namespace
