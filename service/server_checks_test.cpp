// The intake servers' checks as the ticks make them: a server down at start
// is tried at each tick until it answers and then used; its outage is told
// once and its end once; a server without a name is left alone; a take-over
// has the servers it changed checked.
#include <gtest/gtest.h>

#include <algorithm>

#include "service/running_fixture.h"
#include "tests/service_under_test.h"

namespace {

using testing_support::Count;

// A service whose mail and FTP servers are named; what it found of them the
// state file tells.
class ServerChecksTest : public service_testing::RunningService {
 protected:
  void SetUp() override { WriteSettings(Settings("mail.example.test")); }

  std::string Settings(const std::string& popServer) const {
    return "[Other]\nDatastoreDir=" + store + "\nTimer=5\n[LabMail]\nServer=" + popServer +
           "\nPort=110\n[FTP]\nServer=ftp.example.test\nPort=21\n";
  }
  static int Opens(const std::vector<std::string>& calls) {
    return static_cast<int>(std::count(calls.begin(), calls.end(), "open"));
  }
};

TEST_F(ServerChecksTest, AServerDownAtStartIsUsedFromTheFirstTickItAnswers) {
  struct Row {
    const char* name;
    bool pop;  // else FTP
    const char* downEntry;
    const char* backEntry;
  } rows[] = {
      {"POP3", true,
       "<pop> Pop server mail.example.test:110 does not answer (connection refused); it is tried"
       " again at every poll cycle, Date: ",
       "<pop> Pop server mail.example.test:110 answers again, its reports are taken from now on,"
       " Date: "},
      {"FTP", false,
       "<ftp> FTP server ftp.example.test:21 does not answer (connection refused); it is tried"
       " again at every poll cycle, Date: ",
       "<ftp> FTP server ftp.example.test:21 answers again, its reports are taken from now on,"
       " Date: "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testing_support::ServiceUnderTest t;
    t.WriteSettings(Settings("mail.example.test"));
    TKarrowinDataManager& service = t.Service();
    bool& failOpen = row.pop ? t.fakes.pop->failOpen : t.fakes.ftp->failOpen;
    std::vector<std::string>& calls = row.pop ? t.fakes.pop->calls : t.fakes.ftp->calls;
    const auto taken = [&] {
      return row.pop ? t.fakes.pop->mailbox.empty()
                     : t.fakes.ftp->folders["/home/Uploads/Samples"].empty();
    };
    const auto deliver = [&] {
      if (row.pop)
        t.fakes.pop->mailbox.push_back("From: lab@example.com\r\nSubject: one\r\n\r\nbody\r\n");
      else
        t.fakes.ftp->folders["/home/Uploads/Samples"]["P1_Sample_S1_Station_MW-1.xml"] =
            "<Sample/>";
    };
    failOpen = true;
    deliver();

    service.ServiceStart();  // its check, then the first tick, which does not check again
    EXPECT_EQ(Opens(calls), 1);
    EXPECT_EQ(service.LastTick().failures, 1) << "a configured server that did not answer";
    EXPECT_EQ(Count(t.Log(), row.downEntry), 1) << t.Log();

    service.Timer1Timer();  // still down: tried, not logged again
    EXPECT_EQ(Opens(calls), 2);
    EXPECT_EQ(service.LastTick().failures, 1);
    EXPECT_FALSE(taken());

    failOpen = false;
    service.Timer1Timer();  // answers: used in this tick
    EXPECT_TRUE(taken());
    EXPECT_EQ(service.LastTick().failures, 0);
    EXPECT_EQ(service_testing::StateOf(store).problems.count(row.pop ? "server-down:pop"
                                                                     : "server-down:ftp"),
              0u);
    const int opensWhenBack = Opens(calls);

    deliver();
    service.Timer1Timer();  // up: no check any more, only the work
    EXPECT_TRUE(taken());
    EXPECT_EQ(Opens(calls) - opensWhenBack, opensWhenBack - 3) << "one check fewer";
    const std::string log = t.Log();
    EXPECT_EQ(Count(log, row.downEntry), 1) << log;
    EXPECT_EQ(Count(log, row.backEntry), 1) << log;
    EXPECT_LT(log.find(row.downEntry), log.find(row.backEntry));
  }
}

// [LabMail] and [FTP] without Server: the start's check fails as it always
// did, and no tick tries them or counts them.
TEST_F(ServerChecksTest, AServerWithoutANameIsNeitherTriedNorCounted) {
  WriteSettings("[Other]\nDatastoreDir=" + store + "\nTimer=5\n");
  Service();
  fakes.pop->failOpen = fakes.ftp->failOpen = true;
  Service().ServiceStart();
  EXPECT_NE(Log().find("<pop> Can not connect to Pop server"), std::string::npos);
  EXPECT_NE(Log().find("<ftp> Can not connect to FTP server"), std::string::npos);
  fakes.pop->calls.clear();
  fakes.ftp->calls.clear();
  fakes.pop->failOpen = fakes.ftp->failOpen = false;
  Service().Timer1Timer();
  Service().Timer1Timer();
  EXPECT_TRUE(fakes.pop->calls.empty());
  EXPECT_TRUE(fakes.ftp->calls.empty());
  EXPECT_EQ(Service().LastTick().failures, 0);
  EXPECT_EQ(Log().find("does not answer"), std::string::npos) << Log();
}

// A take-over naming another mail server has it checked by the tick that
// takes the file over; one that leaves the name empty stops its use.
TEST_F(ServerChecksTest, ATakeOverHasTheServersItChangedChecked) {
  Service().ServiceStart();
  ASSERT_EQ(State().servers.pop, "connected");
  fakes.pop->failOpen = true;
  fakes.pop->calls.clear();
  Service().Timer1Timer();
  EXPECT_EQ(Opens(fakes.pop->calls), 1) << "the mail loop";
  fakes.pop->calls.clear();

  DropSettings(Settings("mail2.example.test"));
  Service().Timer1Timer();
  EXPECT_EQ(State().servers.pop, "unreachable");
  EXPECT_EQ(Opens(fakes.pop->calls), 1) << "the check alone: no mail loop";
  EXPECT_NE(Log().find("<pop> Pop server mail2.example.test:110 does not answer"),
            std::string::npos)
      << Log();
  EXPECT_EQ(State().servers.ftp, "connected") << "unchanged, and not checked";

  fakes.pop->calls.clear();
  DropSettings(Settings(""));
  Service().Timer1Timer();
  EXPECT_EQ(State().servers.pop, "not configured");
  EXPECT_TRUE(fakes.pop->calls.empty());
  EXPECT_EQ(Service().LastTick().failures, 0);
  EXPECT_EQ(State().problems.count("server-down:pop"), 0u);
}

}  // namespace
