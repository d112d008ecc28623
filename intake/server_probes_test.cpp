/*
 * Runs the POP and FTP probes against fakes, row by row, checking the failure text returned and
 * how often the callback ran.
 */
#include "intake/server_probes.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/memory_file_system.h"
#include "tests/test_support.h"

namespace {

// A server answers when it connects and closes: `connected` runs between,
// so a close that fails follows the start's success entry with a failure.
TEST(ServerProbes, AServerAnswersWhenItOpensAndCloses) {
  struct Case {
    const char* name;
    bool failOpen, failClose;
    // Must equal PopAnswers' result exactly, empty meaning success; the FTP half checks only
    // whether its text is empty.
    const char* failure;
    int connected;
  } cases[] = {
      {"answers", false, false, "", 1},
      {"refuses the connection", true, false, "connection refused", 0},
      {"fails while closing", false, true, "quit failed", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::MemoryFileSystem files;
    files.SetRoots({"/log"});
    testing_support::FakeClock clock;
    datafolder::ServiceLog log(files, clock);
    log.SetFile("/log/log.xml");
    testing_support::FakePop pop;
    pop.failOpen = c.failOpen;
    pop.failClose = c.failClose;
    int connected = 0;
    EXPECT_EQ(intake::PopAnswers(pop, log, [&] { ++connected; }), c.failure);
    EXPECT_EQ(connected, c.connected);
    EXPECT_FALSE(pop.open);

    testing_support::FakeFtp ftp;
    // failClose is not passed on, so the "fails while closing" row expects an empty text and one
    // callback here.
    ftp.failOpen = c.failOpen;
    // Still 1 from the POP half when that connected; without the reset FTP would count to 2.
    connected = 0;
    const std::string failure = intake::FtpAnswers(ftp, [&] { ++connected; });
    EXPECT_EQ(failure.empty(), !c.failOpen) << failure;
    EXPECT_EQ(connected, c.failOpen ? 0 : 1);
  }
}

}  // namespace
