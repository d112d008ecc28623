/*
 * Checks when progress is shown, which bytes reach the stream and how a line is cut to the width.
 * The output tests write to a temporary file and compare its whole content, erase sequences
 * included. Such a file has no window size, so the width is the fallback unless the test passes
 * one.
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
      {true, nullptr, nullptr, true},   {true, "", "", true},
      {false, nullptr, nullptr, false},  // a pipe or a file
      {true, "5f2c0d", nullptr, false},  // run by systemd
      {true, nullptr, "8:1234", false},  // stderr goes to the journal
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::ProgressWanted(c.terminal, c.invocationId, c.journalStream), c.wanted)
        << c.terminal << " " << (c.invocationId ? c.invocationId : "-") << " "
        << (c.journalStream ? c.journalStream : "-");
}

// Reads back from the start everything written so far; the flush and rewind are also what C
// requires between writing and reading one stream.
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
    // The inner scope ends before the file is read, so that the destructor's erase is part of the
    // expected bytes.
    platform::TerminalProgress progress(f);
    progress.Clear();  // nothing shown yet: nothing to erase
    progress.Show("mail 1 of 2");
    progress.Show("mail 2 of 2\x1b[2J\n");
    progress.Clear();
    progress.Show(std::string(100, 'x'));
  }  // the line goes with it
  // The escape and the line feed in the second step each arrive as '?', and the 100 x are cut to
  // 79.
  EXPECT_EQ(Written(f), "\r\x1b[Kmail 1 of 2\r\x1b[Kmail 2 of 2?[2J?\r\x1b[K\r\x1b[K" +
                            std::string(79, 'x') + "\r\x1b[K");  // not a terminal: 80 columns
  std::fclose(f);
  platform::TerminalProgress none(nullptr);
  none.Show("nothing");  // shows nothing, fails nothing
}

TEST(TerminalProgress, ALineFitsTheTerminalWithoutWrapping) {
  struct Case {
    std::string text;
    size_t columns;
    std::string shown;
  } cases[] = {
      {"mail 3 of 120", 40, "mail 3 of 120"},
      {"taking Samples/a.csv", 10, "taking Sa"},  // one column left free
      {"taking Proben/\xc3\x9c"
       "bersicht.csv",
       16, "taking Proben/\xc3\x9c"},  // not inside a character
      {"a\tb\x1b[2Jc", 80, "a?b?[2Jc"},
      {"csi \xc2\x9b"
       "2J",
       80, "csi ?2J"},
      {"caf\xe9 \x9b", 80, "café ›"},  // not UTF-8: Windows-1252
      {"abc", 1, ""},
      {"abc", 0, ""},
  };
  // With 16 columns there is room for 15 characters: "taking Proben/" takes 14 and the two-byte
  // U+00DC is the fifteenth, so both its bytes stay.
  for (const Case& c : cases) EXPECT_EQ(platform::FitLine(c.text, c.columns), c.shown) << c.text;
  std::FILE* f = std::tmpfile();
  {
    platform::TerminalProgress narrow(f, 6);
    narrow.Show("checking the mail server");
  }
  EXPECT_EQ(Written(f), "\r\x1b[Kcheck\r\x1b[K");
  std::fclose(f);
}

}  // namespace
