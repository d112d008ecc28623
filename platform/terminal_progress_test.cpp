/*
 * Checks when progress is wanted, through the overload that takes its inputs as arguments, and
 * then the exact bytes shown. The second test writes to a temporary file in place of a terminal,
 * so each erase sequence can be counted in the result.
 */
#include "platform/terminal_progress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

TEST(TerminalProgress, OnlyForAPersonAtATerminal) {
  struct Case {
    bool terminal;
    const char *invocationId, *journalStream;
    bool wanted;
  } cases[] = {
      {true, nullptr, nullptr, true},
      {true, "", "", true},
      {false, nullptr, nullptr, false},  // a pipe or a file
      {true, "5f2c0d", nullptr, false},   // run by systemd
      {true, nullptr, "8:1234", false},   // stderr goes to the journal
  };
  // The inputs are printed on failure, with "-" for null, to tell which case broke.
  for (const Case& c : cases)
    EXPECT_EQ(platform::ProgressWanted(c.terminal, c.invocationId, c.journalStream), c.wanted)
        << c.terminal << " " << (c.invocationId ? c.invocationId : "-") << " "
        << (c.journalStream ? c.journalStream : "-");
}

// Flushes and rewinds first, since the same stream was just written and reading must start at its
// beginning.
std::string Written(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string text;
  char buffer[256];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, f)) text.append(buffer, n);
  return text;
}

TEST(TerminalProgress, EachStepReplacesTheLineAndClearLeavesNone) {
  std::FILE* f = std::tmpfile();
  {
    platform::TerminalProgress progress(f);
    progress.Clear();  // nothing shown yet: nothing to erase
    progress.Show("mail: message 1 of 2");
    // The escape and the newline each become a space, so "[2J" is left as harmless text.
    progress.Show("mail: message 2 of 2\x1b[2J\n");
    progress.Clear();
    // Cut to 78 characters; the destructor then adds the last erase sequence.
    progress.Show(std::string(100, 'x'));
  }  // the line goes with it
  EXPECT_EQ(Written(f), "\r\x1b[Kmail: message 1 of 2\r\x1b[Kmail: message 2 of 2 [2J \r\x1b[K\r\x1b[K" +
                            std::string(78, 'x') + "\r\x1b[K");
  std::fclose(f);
  platform::TerminalProgress none(nullptr);
  none.Show("nothing");  // shows nothing, fails nothing
}

}  // namespace
