/*
 * Gathers the owners of the settings file and of the store's Service folder, in that order, and
 * picks the first that exists and is not root.
 */
#include "service/service_account.h"

#include "datafolder/store_layout.h"

namespace service {

std::optional<std::pair<platform::Account, std::string>> ServiceAccountOf(
    const std::vector<OwnedPath>& candidates) {
  for (const OwnedPath& c : candidates)
    if (c.owner && c.owner->uid != 0) return std::make_pair(*c.owner, c.path);
  return std::nullopt;
}

std::optional<std::pair<platform::Account, std::string>> ServiceAccountFor(
    const std::string& settingsFile, const std::string& datastoreDir) {
  std::vector<OwnedPath> candidates = {{settingsFile, platform::OwnerOf(settingsFile)}};
  // Without a store there is no folder to ask about, and the settings file decides alone.
  if (!datastoreDir.empty()) {
    const std::string folder = datafolder::ServiceFolder(datastoreDir);
    candidates.push_back({folder, platform::OwnerOf(folder)});
  }
  return ServiceAccountOf(candidates);
}

}  // namespace service
