/*
 * Parses INI text in one pass into a flat list of entries, which the read methods then search from
 * the front. Section and key names are lower-cased both when stored and when looked up, which
 * makes matching case-insensitive. Lines that fit no rule are skipped without an error.
 */
#include "config/ini_file.h"

#include <algorithm>

#include "platform/convert.h"
#include "platform/strings.h"

namespace config {
namespace {

using platform::Lower;
using platform::Trim;

// Needs two characters, so a lone quote is kept, as are quotes that do not match.
std::string_view StripQuotes(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

}  // namespace

IniFile IniFile::Parse(std::string_view text) {
  IniFile ini;
  std::string section;
  bool in_section = false;
  std::vector<std::string> seen_sections;
  bool skip_section = false;  // a repeated section: the first one wins
  size_t pos = 0;
  // The `<=` allows a last line without a newline; pos then becomes size + 1 and ends the loop.
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = Trim(text.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      size_t close = line.find(']');
      // A header without its bracket is ignored, and the current section carries on.
      if (close == std::string_view::npos) continue;
      section = Lower(Trim(line.substr(1, close - 1)));
      in_section = true;
      skip_section =
          std::find(seen_sections.begin(), seen_sections.end(), section) != seen_sections.end();
      if (!skip_section) seen_sections.push_back(section);
      continue;
    }
    if (!in_section || skip_section) continue;
    // Only the first '=' splits, so "a=b=c" gives key "a" and value "b=c".
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string key = Lower(Trim(line.substr(0, eq)));
    if (key.empty() || ini.Find(section, key)) continue;
    // Trimming comes before unquoting, so blanks inside quotes survive. An empty value is stored
    // as well, and ReadString then returns it, not the fallback.
    ini.entries_.push_back({section, key, std::string(StripQuotes(Trim(line.substr(eq + 1))))});
  }
  return ini;
}

// The pointer refers into entries_ and is valid only until another entry is added.
const IniFile::Entry* IniFile::Find(std::string_view section, std::string_view key) const {
  std::string s = Lower(section), k = Lower(key);
  for (const Entry& e : entries_)
    if (e.section == s && e.key == k) return &e;
  return nullptr;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                const std::string& fallback) const {
  const Entry* e = Find(section, key);
  return e ? e->value : fallback;
}

int IniFile::ReadInteger(std::string_view section, std::string_view key, int fallback) const {
  const Entry* e = Find(section, key);
  return e ? platform::StrToIntDef(e->value, fallback) : fallback;
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool fallback) const {
  return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

}  // namespace config
