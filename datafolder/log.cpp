/*
 * LogEntry inserts the message unescaped, so outside text has to pass through LogSafe first.
 */
#include "datafolder/log.h"


namespace datafolder {

std::string LogEntry(const std::string& category, const std::string& message) {
  return "\r\n<" + category + ">" + message + "</" + category + ">\n";
}

std::string LogSafe(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    // As signed char, UTF-8 bytes would be negative and blanked.
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 32 || u == 127) c = ' ';
    else if (c == '<') c = '[';
  }
  return out;
}

}  // namespace datafolder
