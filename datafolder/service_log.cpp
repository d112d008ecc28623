#include "datafolder/service_log.h"

#include <utility>

#include "datafolder/log.h"
#include "platform/datetime.h"

namespace datafolder {

void ServiceLog::Write(const std::string& category, const std::string& message) {
  if (path_.empty()) return;
  const platform::Status s = files_.AppendToFile(path_, LogEntry(category, message));
  if (!s.ok()) failuresMet_.insert("log:" + path_);
  // The log cannot tell of itself: stderr hears of it, once until a write
  // goes through again.
  if (!s.ok() && !writeFailed_)
    sink_(platform::Priority::kError,
          "Cannot write the service log " + path_ + " (" + s.reason() + ")");
  writeFailed_ = !s.ok();
}

void ServiceLog::WriteFailure(const std::string& category, const std::string& message,
                              platform::Priority priority) {
  if (path_.empty()) return;  // no log yet: the caller says it itself
  Write(category, message);
  sink_(priority, FailureText(category, message));
}

std::string ServiceLog::DateTimeSuffix() const {
  // The time is read first, then the date, each from the clock.
  std::string time = platform::TimeText(clock_.Now());
  std::string date = platform::DateText(clock_.Now());
  return " Date: " + date + " Time: " + time;
}

void ServiceLog::ReportProblem(const std::string& category, const std::string& key,
                               const std::string& text, Counting counting) {
  if (counting == Counting::kByLog) failuresMet_.insert(key);
  std::string safe = LogSafe(text);
  auto it = problems_.find(key);
  if (it != problems_.end() && it->second.text == safe) return;
  problems_[key] = {category, safe};
  WriteFailure(category, " " + safe + "," + DateTimeSuffix(), PriorityOf(category));
}

void ServiceLog::ClearProblem(const std::string& key) { problems_.erase(key); }

int ServiceLog::TakeFailures() {
  const int count = static_cast<int>(failuresMet_.size());
  failuresMet_.clear();
  return count;
}

void ServiceLog::NoteSetAside(const std::string& path, const std::string& why) {
  setAside_[path] = LogSafe(why);
}

std::map<std::string, std::string> ServiceLog::TakeSetAside() {
  return std::exchange(setAside_, {});
}

}  // namespace datafolder
