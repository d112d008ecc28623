// The intake servers coming up after the service: after a power cut the
// mail and FTP servers often start after this machine. The service runs on
// without a restart and takes their reports from the first poll cycle they
// answer, telling the outage once and its end once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include "tests/integration/e2e_fixture.h"

using integration::DeliverToMailbox;
using integration::MailboxSize;
using testing_support::WriteAll;

namespace e2e {
namespace {

const std::string kLabReceived =
    "Project ID: P12\r\n\r\nSample Number: S4\r\n\r\nLab Reference ID: LR-9\r\n\r\n"
    "Parameters: pH\r\n\r\nDate Received: 01/06/2026\r\n\r\n"
    "Laboratory: Northfield Analytical\r\n";

class E2EServers : public E2ETest {};

TEST_F(E2EServers, ServersThatComeUpAfterTheServiceAreUsedWithoutARestart) {
  TcpRelay pop(integration::EnvInt("TEST_POP3_PORT"));
  TcpRelay ftp(integration::EnvInt("TEST_FTP_PORT"));
  pop.SetRefusing(true);
  ftp.SetRefusing(true);
  WriteSettings(
      {{"LabMail/Port", std::to_string(pop.port())}, {"FTP/Port", std::to_string(ftp.port())}});
  DeliverToMailbox(RawMail("lab@northfield.test", "Lab sample received", kLabReceived));
  const std::string upload = "Samples/P12_Sample_S5_Station_MW-3.xml";
  WriteAll(FtpUploads(upload), "<Sample>S5</Sample>\n");
  // The relays close each connection at once, as a server on its way up may.
  const std::string popDown =
      "<pop> Pop server 127.0.0.1:" + std::to_string(pop.port()) +
      " does not answer (POP3 server 127.0.0.1:" + std::to_string(pop.port()) +
      ": no greeting (the connection closed)); it is tried again at"
      " every poll cycle, Date: ";
  const std::string ftpDown =
      "<ftp> FTP server 127.0.0.1:" + std::to_string(ftp.port()) +
      " does not answer (FTP server 127.0.0.1:" + std::to_string(ftp.port()) +
      ": no greeting (the connection closed)); it is tried again at"
      " every poll cycle, Date: ";

  auto service = StartService(1);
  ASSERT_TRUE(service->WaitForNotify("READY=1")) << service->Stdout();
  EXPECT_TRUE(service->WaitForStdout("started; tick: 0 mails handled, 0 FTP files taken"))
      << service->Stdout();
  // A few cycles with both down: each tries them, none logs them again.
  ASSERT_TRUE(WaitUntil([&] { return Count(service->Stdout(), "tick: ") >= 3; }))
      << service->Stdout();
  EXPECT_NE(service->Stdout().find("2 failures"), std::string::npos) << service->Stdout();
  std::string log = Log();
  EXPECT_NE(log.find("<pop> Can not connect to Pop server"), std::string::npos) << log;
  EXPECT_NE(log.find("<ftp> Can not connect to FTP server"), std::string::npos) << log;
  EXPECT_EQ(Count(log, popDown), 1) << log;
  EXPECT_EQ(Count(log, ftpDown), 1) << log;
  const RunResult status = Run({"--status"});
  EXPECT_NE(status.out.find("POP3 server did not answer at its last check: tried again at"
                            " every poll cycle"),
            std::string::npos)
      << status.out;
  EXPECT_EQ(MailboxSize(), 1);

  pop.SetRefusing(false);
  ftp.SetRefusing(false);
  ASSERT_TRUE(WaitUntil([&] {
    return MailboxSize() == 0 && !testing_support::IsFile(FtpUploads(upload));
  })) << service->Stdout()
      << Log();
  EXPECT_TRUE(Exists("Uploads/" + upload));
  const int ticks = Count(service->Stdout(), "tick: ");
  ASSERT_TRUE(WaitUntil([&] { return Count(service->Stdout(), "tick: ") > ticks; }));
  service->Signal(SIGTERM);
  const int exit = service->Wait();
  EXPECT_TRUE(WIFEXITED(exit) && WEXITSTATUS(exit) == 0) << service->Stdout();

  EXPECT_EQ(Count(Read("Lab_History.xml"), "<LabHistory>"), 1);
  log = Log();
  EXPECT_EQ(Count(log, popDown), 1) << log;
  EXPECT_EQ(Count(log, ftpDown), 1) << log;
  EXPECT_EQ(Count(log, " answers again, its reports are taken from now on, Date: "), 2) << log;
  EXPECT_EQ(Count(log, "Can not connect"), 2) << "the start's entries alone";
  EXPECT_EQ(Count(service->Stdout(), "tick: 1 mails handled, 1 FTP files taken"), 1)
      << service->Stdout();
}

}  // namespace
}  // namespace e2e
