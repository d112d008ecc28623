// Escaping of text values in the files the service writes by hand.
#pragma once

#include <string>

namespace xml {

// `&`, `<`, `>`, the double quote and the apostrophe as entity references;
// every other byte, line breaks included, unchanged.
std::string EscapeText(const std::string& text);

// One element line of a hand-written file: CR LF, the indent, the element
// with its escaped value, LF.
std::string ElementLine(const std::string& indent, const std::string& name,
                        const std::string& value);

}  // namespace xml
