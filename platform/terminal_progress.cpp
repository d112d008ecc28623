#include "platform/terminal_progress.h"

#include <unistd.h>

#include <cstdlib>

namespace platform {
namespace {

constexpr size_t kWidth = 78;  // one line of the narrowest usual terminal
constexpr const char* kEraseLine = "\r\x1b[K";

}  // namespace

bool ProgressWanted(bool stderrIsTerminal, const char* invocationId, const char* journalStream) {
  const auto set = [](const char* v) { return v && *v; };
  return stderrIsTerminal && !set(invocationId) && !set(journalStream);
}

bool ProgressWanted() {
  return ProgressWanted(::isatty(STDERR_FILENO) == 1, std::getenv("INVOCATION_ID"),
                        std::getenv("JOURNAL_STREAM"));
}

void TerminalProgress::Show(const std::string& what) {
  if (!out_) return;
  std::string line = what.substr(0, kWidth);
  // Names from the store or a server: nothing that moves the cursor.
  for (char& c : line)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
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
