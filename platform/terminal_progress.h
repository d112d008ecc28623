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

// `text` made PrintSafe and cut, on a character boundary, to fewer than
// `columns` characters, so that the line never wraps (a wrapped line is not
// erased by the next one).
std::string FitLine(const std::string& text, size_t columns);

class TerminalProgress {
 public:
  // `out` null: shows nothing. `columns` 0: as wide as the terminal `out`
  // writes to, asked at each line (the window may change), else 80.
  explicit TerminalProgress(std::FILE* out, size_t columns = 0) : out_(out), columns_(columns) {}
  ~TerminalProgress() { Clear(); }
  // Replaces the line shown.
  void Show(const std::string& what);
  // Erases it, before other output.
  void Clear();

 private:
  size_t Columns() const;

  std::FILE* out_;
  size_t columns_;
  bool shown_ = false;
};

}  // namespace platform
