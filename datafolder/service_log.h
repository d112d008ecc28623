// The service log as the steps write to it: entries, and failures reported
// once per distinct problem until they heal. Every failure entry is also
// told on stderr (the journal, under systemd), and every failure met is
// counted for the tick's summary, logged again or not. It also keeps what a
// person must look at that the log told of (files set aside), for the state
// file.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/journal.h"

namespace datafolder {

// A problem reported to the log and not cleared since.
struct Problem {
  std::string category, text;
  bool operator==(const Problem&) const = default;
};

// Who counts a failure for the tick's summary: the log, once per problem
// key, or the step that met it, in the outcome it returns (a message,
// receipt or upload that did not go out is counted each time).
enum class Counting { kByLog, kByStep };

class ServiceLog {
 public:
  // Where failure entries are told besides the log: a line of its
  // priority.
  using FailureSink = std::function<void(platform::Priority, const std::string&)>;

  ServiceLog(platform::FileSystem& files, platform::Clock& clock)
      : files_(files), clock_(clock), sink_(platform::WriteStderrLine) {}

  // Where entries go; empty (before the log is started): nowhere.
  void SetFile(const std::string& path) { path_ = path; }
  const std::string& File() const { return path_; }
  // stderr unless tests say otherwise.
  void SetFailureSink(FailureSink sink) { sink_ = std::move(sink); }

  // One routine entry, "<category>" message "</category>".
  void Write(const std::string& category, const std::string& message);
  // One entry of a failure: written, and told to the failure sink as
  // FailureText. Counted by nobody here: see ReportProblem, CountFailure.
  void WriteFailure(const std::string& category, const std::string& message,
                    platform::Priority priority);
  // " Date: <date> Time: <time>" of the current moment.
  std::string DateTimeSuffix() const;

  // Logs a failure once per distinct problem as " <text>, Date: .. Time: ..":
  // the same key with the same text is not logged again until
  // ClearProblem(key). Each call is a failure met, counted (by the log,
  // once per key until the next TakeFailures) whether it is logged again
  // or not. Outside text in `text` is made log-safe here.
  void ReportProblem(const std::string& category, const std::string& key, const std::string& text,
                     Counting counting = Counting::kByLog);
  void ClearProblem(const std::string& key);
  const std::map<std::string, Problem>& Problems() const { return problems_; }

  // A failure met again that was logged before (a server still down):
  // counted under `key`, no entry.
  void CountFailure(const std::string& key) { failuresMet_.insert(key); }
  // The failures the log counted since the last call: the tick's, with
  // those of the start before the first tick.
  int TakeFailures();

  // A file set aside under ".bad-", and why: --status shows it until a
  // person removes the file.
  void NoteSetAside(const std::string& path, const std::string& why);
  // The files noted since the last call.
  std::map<std::string, std::string> TakeSetAside();

 private:
  platform::FileSystem& files_;
  platform::Clock& clock_;
  FailureSink sink_;
  std::string path_;
  std::map<std::string, Problem> problems_;
  std::set<std::string> failuresMet_;
  std::map<std::string, std::string> setAside_;
  bool writeFailed_ = false;
};

}  // namespace datafolder
