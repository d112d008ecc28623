/*
 * Escapes values in a single pass over the input, so the ampersands it writes are not escaped
 * again.
 */
#include "xml/escape.h"

namespace xml {

std::string EscapeText(const std::string& text) {
  std::string out;
  // Only a starting capacity: `a<b` is 3 bytes in and 6 out.
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string ElementLine(const std::string& indent, const std::string& name,
                        const std::string& value) {
  // Only the value is escaped, so `name` must already be a valid element name.
  return "\r\n" + indent + "<" + name + ">" + EscapeText(value) + "</" + name + ">\n";
}

}  // namespace xml
