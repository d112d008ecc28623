/*
 * Builds one line of text for stderr and picks its form by comparing the device and inode in
 * JOURNAL_STREAM with those of stderr itself. WriteStderrLine makes that check at its first call
 * and keeps the answer for the life of the process.
 */
#include "platform/journal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "platform/text_encoding.h"

namespace platform {
namespace {

// The whole text must be digits: from_chars stops at the first other character, so "131:7" leaves
// ptr short of the end and fails, as does a number too large for the type.
bool ParseNumber(std::string_view text, unsigned long long* value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, *value);
  return !text.empty() && ec == std::errc() && ptr == end;
}

}  // namespace

bool NamesStream(std::string_view journalStream, unsigned long long device,
                 unsigned long long inode) {
  const size_t colon = journalStream.find(':');
  if (colon == std::string_view::npos) return false;
  unsigned long long d = 0, i = 0;
  return ParseNumber(journalStream.substr(0, colon), &d) &&
         ParseNumber(journalStream.substr(colon + 1), &i) && d == device && i == inode;
}

std::string PriorityLine(Priority priority, bool journal, std::string_view text) {
  std::string line;
  if (journal)
    line = "<" + std::to_string(static_cast<int>(priority)) + ">";
  else
    line = priority == Priority::kError ? "error: " : "warning: ";
  return line + PrintSafe(text) + "\n";
}

bool StderrIsJournal() {
  // Inherited by a child whose stderr went elsewhere, the variable stays:
  // only the device and inode of stderr itself tell.
  const char* stream = std::getenv("JOURNAL_STREAM");
  struct stat st {};
  if (!stream || ::fstat(STDERR_FILENO, &st) != 0) return false;
  return NamesStream(stream, st.st_dev, st.st_ino);
}

void WriteStderrLine(Priority priority, std::string_view text) {
  static const bool journal = StderrIsJournal();
  // PrintSafe has already replaced line feeds within the text, so one call writes one line.
  std::fputs(PriorityLine(priority, journal, text).c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace platform
