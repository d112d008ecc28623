// The service tells its long work as it moves: the terminal's display and
// the watchdog hang on the progress callback the service is given.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/service_under_test.h"

namespace {

TEST(WorkMoved, ServerChecksEachMessageAndEachFtpFileAreTold) {
  testing_support::ServiceUnderTest t;
  t.WriteSettings("[Other]\nDatastoreDir=" + t.store +
                  "\n[LabMail]\nServer=pop.test\n[FTP]\nServer=ftp.test\n");
  std::vector<std::string> told;
  t.progress = [&](std::string_view step, std::int64_t) { told.emplace_back(step); };
  t.Service();  // built with the callback
  t.fakes.pop->mailbox = {"Subject: one\r\n\r\nx\r\n", "Subject: two\r\n\r\ny\r\n"};
  t.fakes.ftp->folders["/home/Uploads/Stations"]["Station_A.xml"] = "<a/>";
  t.Service().ServiceStart();
  for (const char* step : {"checking the mail server pop.test", "checking the FTP server ftp.test",
                           "mail 1 of 2", "mail 2 of 2"})
    EXPECT_NE(std::find(told.begin(), told.end(), step), told.end()) << step;
  EXPECT_TRUE(std::any_of(told.begin(), told.end(), [](const std::string& s) {
    return s.find("taking ") == 0 && s.find("Station_A.xml") != std::string::npos;
  }));
}

}  // namespace
