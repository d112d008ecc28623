// Who the operator's commands (--once, --requeue, --check-config's store
// probe) work the store as when root runs them: the account that runs the
// service, so that root never leaves a file the service cannot append to,
// replace or lock.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/accounts.h"

namespace service {

struct OwnedPath {
  std::string path;
  std::optional<platform::Account> owner;  // none: nothing there
};

// The owner of the first path that is not root's, with that path: the
// settings file (the package, the unit's StateDirectory and the tests give
// it to the service's account), then the store's Service folder. None:
// root itself, as when nothing tells.
std::optional<std::pair<platform::Account, std::string>> ServiceAccountOf(
    const std::vector<OwnedPath>& candidates);

// The same for the settings file of `appData` and the store it names
// (empty: none).
std::optional<std::pair<platform::Account, std::string>> ServiceAccountFor(
    const std::string& settingsFile, const std::string& datastoreDir);

}  // namespace service
