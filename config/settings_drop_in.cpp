#include "config/settings_drop_in.h"

#include <algorithm>

namespace config {

std::string SettingsDropInRefusal(const DroppedSettings& file, const std::vector<unsigned>& trusted,
                                  unsigned service) {
  if (file.owner != 0 && std::find(trusted.begin(), trusted.end(), file.owner) == trusted.end())
    return "it belongs to " + file.ownerName +
           ", neither root nor an account [Other] SettingsDropInFrom names";
  if (file.links != 1)
    return "it has " + std::to_string(file.links) + " links, and may be another file's name";
  for (const platform::FileAccess& a : file.access) {
    if ((a.bits & 06) == 0) continue;
    if (a.who == platform::FileAccess::Who::NamedUser && a.id == service) continue;
    return "others than its owner may read or write it, and it holds passwords (chmod 600; "
           "setfacl -m u:ACCOUNT:r lets the service's account read it)";
  }
  return "";
}

std::vector<std::string> AccountNames(const std::string& value) {
  std::vector<std::string> names;
  std::string name;
  for (char c : value + ",") {
    if (c == ',' || c == ' ' || c == '\t') {
      if (!name.empty()) names.push_back(name);
      name.clear();
    } else {
      name += c;
    }
  }
  return names;
}

}  // namespace config
