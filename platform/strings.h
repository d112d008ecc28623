// The service's few string helpers, ASCII only: the names, keys and header
// words they work on are ASCII, and the result must not depend on the
// process's locale.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Without leading and trailing blanks, tabs, carriage returns and line feeds.
std::string_view Trim(std::string_view text);
std::string Lower(std::string_view text);
std::string Upper(std::string_view text);
bool EqualsNoCase(std::string_view a, std::string_view b);
inline bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

}  // namespace platform
