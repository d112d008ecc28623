#include "datafolder/service_log.h"

#include <cstdio>
#include <utility>

#include "datafolder/log.h"
#include "platform/datetime.h"

namespace datafolder {

void ServiceLog::Write(const std::string& category, const std::string& message) {
  if (path_.empty()) return;
  const platform::Status s = files_.AppendToFile(path_, LogEntry(category, message));
  // The log cannot tell of itself: the journal hears of it, once until a
  // write goes through again.
  if (!s.ok() && !writeFailed_)
    std::fprintf(stderr, "Cannot write the service log %s (%s)\n", path_.c_str(),
                 s.reason().c_str());
  writeFailed_ = !s.ok();
}

std::string ServiceLog::DateTimeSuffix() const {
  // The time is read first, then the date, each from the clock.
  std::string time = platform::TimeText(clock_.Now());
  std::string date = platform::DateText(clock_.Now());
  return " Date: " + date + " Time: " + time;
}

void ServiceLog::ReportProblem(const std::string& category, const std::string& key,
                               const std::string& text) {
  std::string safe = LogSafe(text);
  auto it = problems_.find(key);
  if (it != problems_.end() && it->second.text == safe) return;
  problems_[key] = {category, safe};
  Write(category, " " + safe + "," + DateTimeSuffix());
}

void ServiceLog::ClearProblem(const std::string& key) { problems_.erase(key); }

void ServiceLog::NoteSetAside(const std::string& path, const std::string& why) {
  setAside_[path] = LogSafe(why);
}

std::map<std::string, std::string> ServiceLog::TakeSetAside() {
  return std::exchange(setAside_, {});
}

}  // namespace datafolder
