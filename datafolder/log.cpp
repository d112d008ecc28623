#include "datafolder/log.h"

#include "platform/datetime.h"
#include "service/data_manager.h"

namespace datafolder {

std::string LogEntry(const std::string& category, const std::string& message) {
  return "\r\n<" + category + ">" + message + "</" + category + ">\n";
}

std::string LogSafe(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 32 || u == 127) c = ' ';
    else if (c == '<') c = '[';
  }
  return out;
}

}  // namespace datafolder

void TKarrowinDataManager::WriteLog(const std::string& category,
                                    const std::string& message) {
  // A log that cannot be written loses the entry without a report.
  if (!LogFile.empty()) Files.AppendToFile(LogFile, datafolder::LogEntry(category, message));
}

std::string TKarrowinDataManager::DateTimeSuffix() {
  // The time is read first, then the date, each from the clock.
  std::string time = platform::TimeText(Clock.Now());
  std::string date = platform::DateText(Clock.Now());
  return " Date: " + date + " Time: " + time;
}

void TKarrowinDataManager::ReportProblem(const std::string& category,
                                         const std::string& key,
                                         const std::string& text) {
  std::string safe = datafolder::LogSafe(text);
  auto it = reportedProblems.find(key);
  if (it != reportedProblems.end() && it->second.text == safe) return;
  reportedProblems[key] = {category, safe};
  WriteLog(category, " " + safe + "," + DateTimeSuffix());
}

void TKarrowinDataManager::ClearProblem(const std::string& key) {
  reportedProblems.erase(key);
}
