#include "datafolder/log.h"

#include <gtest/gtest.h>

namespace {

// What stderr says of a failure entry: its text, without the date and time
// the journal has of its own, after its category unless that is "error".
TEST(ServiceLogText, FailureTextIsTheEntryWithoutItsDate) {
  struct Case {
    std::string category, message, text;
  } cases[] = {
      {"error", " Cannot append to /s/History.xml (Permission denied), Date: 1/4/27 Time: 7:02:11",
       "Cannot append to /s/History.xml (Permission denied)"},
      {"pop", " Can not connect to Pop server, Date: 1/4/27 Time: 7:02:11",
       "pop: Can not connect to Pop server"},
      {"SMS Connect Error", "Sample Required Date: 1/4/27 Time: 7:02:11",
       "SMS Connect Error: Sample Required"},
      {"Service", "Cannot create directory /s/Service/Backups",
       "Service: Cannot create directory /s/Service/Backups"},
      {"error", " Unable to read preferences file /etc/x.ini",
       "Unable to read preferences file /etc/x.ini"},
      // A date that is part of the text stays.
      {"error", " Bad value Date: soon", "Bad value Date: soon"},
      {"error", "", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(datafolder::FailureText(c.category, c.message), c.text) << c.message;
  EXPECT_EQ(datafolder::PriorityOf("error"), platform::Priority::kError);
  for (const char* category : {"pop", "ftp", "smtp", "Service"})
    EXPECT_EQ(datafolder::PriorityOf(category), platform::Priority::kWarning) << category;
}

}  // namespace
