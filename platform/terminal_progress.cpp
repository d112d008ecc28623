/*
 * Keeps one status line on a terminal, rewritten in place. Show cuts the text to the current width
 * and writes it after the erase sequence with no line feed, so the cursor stays on that line.
 * shown_ records whether a line stands there, so Clear, which the destructor also calls, writes
 * nothing when there is nothing to erase.
 */
#include "platform/terminal_progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/text_encoding.h"

namespace platform {
namespace {

constexpr size_t kColumnsUnknown = 80;
constexpr const char* kEraseLine = "\r\x1b[K";

}  // namespace

bool ProgressWanted(bool stderrIsTerminal, const char* invocationId, const char* journalStream) {
  // A variable that is set but empty counts as unset.
  const auto set = [](const char* v) { return v && *v; };
  return stderrIsTerminal && !set(invocationId) && !set(journalStream);
}

bool ProgressWanted() {
  return ProgressWanted(::isatty(STDERR_FILENO) == 1, std::getenv("INVOCATION_ID"),
                        std::getenv("JOURNAL_STREAM"));
}

std::string FitLine(const std::string& text, size_t columns) {
  const size_t room = columns > 1 ? columns - 1 : 0;
  std::string line;
  size_t shown = 0;
  // Names from the store or a server: nothing that moves the cursor.
  for (unsigned char c : PrintSafe(text)) {
    const bool continuation = (c & 0xC0) == 0x80;  // inside a UTF-8 character
    // Only first bytes are counted, and the loop stops at the first byte of the character that no
    // longer fits, so the last one kept has all its bytes.
    if (!continuation && shown++ == room) break;
    line += static_cast<char>(c);
  }
  return line;
}

size_t TerminalProgress::Columns() const {
  if (columns_ != 0) return columns_;
  winsize size{};
  if (::ioctl(::fileno(out_), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return kColumnsUnknown;
}

void TerminalProgress::Show(const std::string& what) {
  if (!out_) return;
  const std::string line = FitLine(what, Columns());
  std::fprintf(out_, "%s%s", kEraseLine, line.c_str());
  std::fflush(out_);
  shown_ = true;
}

void TerminalProgress::Clear() {
  if (!out_ || !shown_) return;
  std::fputs(kEraseLine, out_);
  std::fflush(out_);
  shown_ = false;
}

}  // namespace platform
