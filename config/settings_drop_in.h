// Whose settings file dropped into the store is taken over. The settings
// hold every password and server, so the file must come from root or from
// an account [Other] SettingsDropInFrom names, and nobody else may read or
// write it: the service reads it as its owner, or through an entry of its
// own in the file's access control list (setfacl -m u:karrowin:r). A file
// with more than one link could be another file's second name.
#pragma once

#include <string>
#include <vector>

#include "platform/file_system.h"

namespace config {

// What the open file says of itself.
struct DroppedSettings {
  unsigned owner = 0;
  std::string ownerName;
  unsigned links = 1;
  std::vector<platform::FileAccess> access;  // who else may read or write it
};

// Why the file is not taken over, or empty when it is. `trusted` are the
// user ids of the accounts SettingsDropInFrom names; root is always
// trusted. `service` is the service's own account, which may read it.
std::string SettingsDropInRefusal(const DroppedSettings& file, const std::vector<unsigned>& trusted,
                                  unsigned service);

// The account names of a SettingsDropInFrom value, separated by commas or
// blanks.
std::vector<std::string> AccountNames(const std::string& value);

}  // namespace config
