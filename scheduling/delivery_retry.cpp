#include "scheduling/delivery_retry.h"

#include <cstring>


namespace scheduling {
namespace {

void AppendField(std::string& key, const std::string& value) {
  key += value;
  key += '\x1f';
}

void AppendBits(std::string& key, double value) {
  char bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  key.append(bytes, sizeof bytes);
}

}  // namespace

std::string EventKey(const SAMPLESPACE::SEvent& e) {
  std::string key;
  key.reserve(e.Message.size() + e.ExtendedMsg.size() + e.Personnel.size() + 128);
  AppendField(key, e.ProjectID);
  AppendField(key, std::to_string(e.ScheduleID));
  AppendField(key, e.TaskName);
  AppendField(key, std::to_string(e.EventID));
  AppendField(key, e.Event);
  AppendBits(key, e.EventDate);
  AppendBits(key, e.NotifyDate);
  AppendField(key, e.Method);
  AppendField(key, e.Personnel);
  AppendField(key, e.Message);
  AppendField(key, e.ExtendedMsg);
  AppendField(key, e.SendToField ? "1" : "0");
  AppendField(key, std::to_string(e.FieldSendMethod));
  return key;
}

std::string EventLabel(const SAMPLESPACE::SEvent& e) {
  return "Event " + std::to_string(e.EventID) + " (" + e.Event + ", ProjectID " + e.ProjectID +
         ", ScheduleID " + std::to_string(e.ScheduleID) + ")";
}

std::string DeadLetterFile(const std::string& datastoreDir) {
  return datastoreDir + "/Service/Backups/DeadLetters.xml";
}

}  // namespace scheduling
