/*
 * Builds service log entries: LogSafe blanks out what would break an entry, LogEntry joins
 * category and message just as given, so outside text goes through LogSafe first, and FailureText
 * trims a message for stderr.
 */
#include "datafolder/log.h"

#include "platform/strings.h"

namespace datafolder {

std::string LogEntry(const std::string& category, const std::string& message) {
  return "\r\n<" + category + ">" + message + "</" + category + ">\n";
}

std::string LogSafe(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    // Plain char may be signed; without the cast the bytes of UTF-8 letters would be negative,
    // count as below 32 and become blanks.
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 32 || u == 127)
      c = ' ';
    else if (c == '<')
      c = '[';
  }
  return out;
}

platform::Priority PriorityOf(const std::string& category) {
  return category == "error" ? platform::Priority::kError : platform::Priority::kWarning;
}

std::string FailureText(const std::string& category, const std::string& message) {
  std::string_view text = message;
  // Entries end in " Date: <date> Time: <time>", some after a comma.
  const size_t date = text.rfind(" Date: ");
  if (date != std::string_view::npos && text.find(" Time: ", date) != std::string_view::npos)
    text = text.substr(0, date);
  text = platform::Trim(text);
  if (!text.empty() && text.back() == ',') text = platform::Trim(text.substr(0, text.size() - 1));
  return (category == "error" ? "" : category + ": ") + std::string(text);
}

}  // namespace datafolder
