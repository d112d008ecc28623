// What --once and --check-config are doing, on one line of a terminal that
// each new step overwrites. A person at a terminal sees long work move; a
// pipe, a file or the journal gets none of it.
#pragma once

#include <cstdio>
#include <string>

namespace platform {

// Whether progress is for a person: stderr is a terminal and no service
// manager runs the process (systemd sets INVOCATION_ID or JOURNAL_STREAM).
bool ProgressWanted(bool stderrIsTerminal, const char* invocationId, const char* journalStream);
// The same for this process.
bool ProgressWanted();

class TerminalProgress {
 public:
  // `out` null: shows nothing.
  explicit TerminalProgress(std::FILE* out) : out_(out) {}
  ~TerminalProgress() { Clear(); }
  // Replaces the line shown.
  void Show(const std::string& what);
  // Erases it, before other output.
  void Clear();

 private:
  std::FILE* out_;
  bool shown_ = false;
};

}  // namespace platform
