// The service log: a list of XML-like elements, one per entry, whose element
// name is the entry's category. Not a well-formed document; written as is.
#pragma once

#include <string>

#include "platform/journal.h"

namespace datafolder {

inline constexpr const char* kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// CR LF "<category>" message "</category>" LF.
std::string LogEntry(const std::string& category, const std::string& message);

// Outside text (server replies, file names) made safe for one log entry:
// line breaks and other control characters become blanks, '<' becomes '['.
std::string LogSafe(const std::string& text);

// How bad a failure entry is: those of category "error" are errors, those
// of a subsystem's own category ("pop", "ftp", "smtp") warnings.
platform::Priority PriorityOf(const std::string& category);

// A failure entry as stderr tells it: the message without its date and
// time (the journal has its own), after its category unless that is
// "error": "pop: Can not connect to Pop server".
std::string FailureText(const std::string& category, const std::string& message);

}  // namespace datafolder
