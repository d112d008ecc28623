// The state file the service keeps for --status, seen through --status's
// own reader as a person would see it.
#include <gtest/gtest.h>

#include "datafolder/store_layout.h"
#include "service/data_manager.h"
#include "service/status.h"
#include "tests/service_under_test.h"

namespace {

using testing_support::ReadAll;
using testing_support::WriteAll;

// The same five values stand in the settings SetUp writes. Change one in both places, or the
// search for leaks looks for text that was never there.
const char* const kSecrets[] = {"Pop-Secret-3", "Ftp-Secret-4", "Smtp-Secret-1", "Sms-Secret-2",
                                "Client-Secret-5"};

class StateKeepingTest : public ::testing::Test, public testing_support::ServiceUnderTest {
 protected:
  void SetUp() override {
    // Timer=60 is what makes the first test expect a period of 3600000 ms: 60 minutes of 60000 ms.
    WriteSettings("[Other]\nDatastoreDir=" + store +
                  "\nTimer=60\n[LabMail]\nServer=pop.test\nUsername=lab\nPassword=Pop-Secret-3\n"
                  "[FTP]\nServer=ftp.test\nPassword=Ftp-Secret-4\n"
                  "[EMail]\nServer=smtp.test\nPassword=Smtp-Secret-1\nAuth=oauth2\n"
                  "TokenUrl=https://login.test/token\nClientId=c\nClientSecret=Client-Secret-5\n"
                  "[SMS]\nApiKey=k\nApiSecret=Sms-Secret-2\n");
    Service();
  }
  service::StoreStatus Status() { return service::ReadStoreStatus(files, store, clock.Now()); }
  std::string StateFile() { return ReadAll(datafolder::StateFile(store)); }
};

TEST_F(StateKeepingTest, TellsWhatTheLogCannotAndNoSecret) {
  // The backslash in the name is what gets this report kept on the server as unsafe.
  fakes.ftp->folders["/home/Uploads/Projects"]["a\\Project_X.xml"] = "x";
  const std::string personnel = store + "/Service/Personnel.xml";
  Service().ServiceStart();
  // Broken after the start, so it is the tick that meets it. The digit in "<x1/>" gives the
  // parser's complaint checked below.
  WriteAll(personnel, "<Personnel>\n<list>\n<entry>\n<x1/>");
  clock.Advance(3600);
  Service().Timer1Timer();

  service::StoreStatus status = Status();
  ASSERT_EQ(status.unreadable, "");
  EXPECT_EQ(service::StampText(status.state.lastTick), service::StampText(clock.Now()));
  EXPECT_EQ(status.state.periodMs, 3600000);
  EXPECT_EQ(status.state.servers.pop, "connected");
  ASSERT_EQ(status.state.tick.keptOnServer.size(), 1u);
  EXPECT_EQ(status.state.tick.keptOnServer[0].why, "its name is unsafe");
  ASSERT_EQ(status.setAside.size(), 1u);
  EXPECT_NE(status.setAside[0].second.find("Unexpected '1' encountered"), std::string::npos)
      << status.setAside[0].second;
  EXPECT_EQ(service::StatusExitCode(status), service::kStatusNeedsPerson);
  const std::string shown = service::StatusText(status) + service::StatusJson(status);
  // The raw file is searched as well as both renderings, since a secret could be stored without
  // being shown.
  for (const std::string& text : {StateFile(), shown})
    for (const char* secret : kSecrets) EXPECT_EQ(text.find(secret), std::string::npos) << secret;

  // Across a restart the reason stays; once a person removes the file, it
  // no longer counts.
  Service().ServiceStop();
  EXPECT_NE(Status().state.stopped, 0);
  Restart().ServiceStart();
  ASSERT_EQ(Status().setAside.size(), 1u);
  // A bare folder listing gives only the path. The same reason after a restart shows that
  // LoadState carried it over.
  EXPECT_EQ(Status().setAside[0], status.setAside[0]);
  EXPECT_EQ(Status().state.stopped, 0);
  ::unlink(status.setAside[0].first.c_str());
  // The kept report asks for a person too, so both causes must go before the exit code can be
  // kStatusOk.
  fakes.ftp->folders["/home/Uploads/Projects"].clear();
  clock.Advance(3600);
  Service().Timer1Timer();
  EXPECT_EQ(StateFile().find("Personnel.xml.bad-"), std::string::npos) << StateFile();
  EXPECT_EQ(service::StatusExitCode(Status()), service::kStatusOk) << service::StatusText(Status());
}

TEST_F(StateKeepingTest, AStateFileThatCannotBeWrittenIsLoggedAndWrittenNextTime) {
  Service().ServiceStart();
  clock.Advance(3600);
  // Fails the rename that puts the new state file in place, so WriteState gets a bad status and
  // reports the problem.
  faults.Fail(platform::FaultFileSystem::Op::Rename, EROFS, "Service_State.json", 1);
  Service().Timer1Timer();
  EXPECT_NE(Log().find("Cannot write " + datafolder::StateFile(store)), std::string::npos) << Log();
  faults.Heal();
  clock.Advance(3600);
  Service().Timer1Timer();
  EXPECT_EQ(service::StampText(Status().state.lastTick), service::StampText(clock.Now()));
  // WriteState takes this key out of the state before writing it, so the first file that succeeds
  // no longer names the problem.
  EXPECT_EQ(Status().state.problems.count("state-write"), 0u);
}

}  // namespace
