// The service log as the steps write to it: entries, and failures reported
// once per distinct problem until they heal. It also keeps what a person
// must look at that the log told of (files set aside), for the state file.
#pragma once

#include <map>
#include <string>

#include "platform/clock.h"
#include "platform/file_system.h"

namespace datafolder {

// A problem reported to the log and not cleared since.
struct Problem {
  std::string category, text;
  bool operator==(const Problem&) const = default;
};

class ServiceLog {
 public:
  ServiceLog(platform::FileSystem& files, platform::Clock& clock) : files_(files), clock_(clock) {}

  // Where entries go; empty (before the log is started): nowhere.
  void SetFile(const std::string& path) { path_ = path; }
  const std::string& File() const { return path_; }

  // One entry, "<category>" message "</category>".
  void Write(const std::string& category, const std::string& message);
  // " Date: <date> Time: <time>" of the current moment.
  std::string DateTimeSuffix() const;

  // Logs a failure once per distinct problem as " <text>, Date: .. Time: ..":
  // the same key with the same text is not logged again until
  // ClearProblem(key). Outside text in `text` is made log-safe here.
  void ReportProblem(const std::string& category, const std::string& key,
                     const std::string& text);
  void ClearProblem(const std::string& key);
  const std::map<std::string, Problem>& Problems() const { return problems_; }

  // A file set aside under ".bad-", and why: --status shows it until a
  // person removes the file.
  void NoteSetAside(const std::string& path, const std::string& why);
  // The files noted since the last call.
  std::map<std::string, std::string> TakeSetAside();

 private:
  platform::FileSystem& files_;
  platform::Clock& clock_;
  std::string path_;
  std::map<std::string, Problem> problems_;
  std::map<std::string, std::string> setAside_;
  bool writeFailed_ = false;
};

}  // namespace datafolder
