// Lines for stderr that say how bad they are. Under systemd, stderr is
// usually a stream into the journal (JOURNAL_STREAM names its device and
// inode); there a line may begin with an sd-daemon priority prefix ("<3>"
// an error, "<4>" a warning) that the journal files it under. Elsewhere
// (a terminal, a pipe, a file) the prefix would only be noise, and the line
// says it in words instead.
#pragma once

#include <string>
#include <string_view>

namespace platform {

enum class Priority { kError = 3, kWarning = 4 };

// True when `journalStream` ("<device>:<inode>", decimal, as systemd sets
// JOURNAL_STREAM) names the file of that device and inode.
bool NamesStream(std::string_view journalStream, unsigned long long device,
                 unsigned long long inode);

// "<3>text" for the journal, "error: text" (or "warning: text") otherwise;
// the text made PrintSafe, the line ended with a line feed.
std::string PriorityLine(Priority priority, bool journal, std::string_view text);

// True when stderr is the journal's stream of this process.
bool StderrIsJournal();

// Writes PriorityLine to stderr at once.
void WriteStderrLine(Priority priority, std::string_view text);

}  // namespace platform
