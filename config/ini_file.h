// A reader for INI settings files with the rules of the Windows profile
// functions that the product's other programs write them with: section and
// key names compare case-insensitively, the first of duplicate sections and
// keys wins, ';' and '#' start a comment only at the start of a line, and
// values are trimmed of surrounding blanks (and one pair of enclosing quotes)
// and otherwise kept verbatim, so "pa ss;word" stays whole.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace config {

class IniFile {
 public:
  static IniFile Parse(std::string_view text);

  // The value of the key, or `fallback` when the key is absent.
  std::string ReadString(std::string_view section, std::string_view key,
                         const std::string& fallback) const;
  // The value as an integer; `fallback` when absent or not an integer.
  int ReadInteger(std::string_view section, std::string_view key, int fallback) const;
  // Flags are integers: 0 is false, any other integer true.
  bool ReadBool(std::string_view section, std::string_view key, bool fallback) const;

 private:
  struct Entry {
    std::string section;  // lower-cased
    std::string key;      // lower-cased
    std::string value;
  };
  const Entry* Find(std::string_view section, std::string_view key) const;

  std::vector<Entry> entries_;
};

}  // namespace config
