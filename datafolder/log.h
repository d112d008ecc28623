// The service log: a list of XML-like elements, one per entry, whose element
// name is the entry's category. Not a well-formed document; written as is.
#pragma once

#include <string>

namespace datafolder {

inline constexpr const char* kXmlDeclaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// CR LF "<category>" message "</category>" LF.
std::string LogEntry(const std::string& category, const std::string& message);

// Outside text (server replies, file names) made safe for one log entry:
// line breaks and other control characters become blanks, '<' becomes '['.
std::string LogSafe(const std::string& text);

}  // namespace datafolder
