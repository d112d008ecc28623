// The settings loader on arbitrary bytes: the settings file can be replaced
// by a file dropped into the store, so it is outside input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/ini_file.h"
#include "config/prefs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const config::IniFile ini = config::IniFile::Parse(text);
  const config::SPrefs prefs = config::ReadPrefs(ini);
  (void)config::TimerIntervalMs(prefs.TimerMinutes);
  (void)config::DescribePrefs(prefs);
  // Direct reads of keys the input itself names stay within the parse.
  const size_t eq = text.find('=');
  if (eq != std::string::npos) {
    (void)ini.ReadString("other", text.substr(0, eq), "");
    (void)ini.ReadInteger(text.substr(0, eq), text.substr(0, eq), 0);
    (void)ini.ReadBool("Other", text.substr(eq + 1), false);
  }
  return 0;
}
