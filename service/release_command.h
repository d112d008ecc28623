// --release: lets reports kept aside be handled again, by the digests
// --status shows.
#pragma once

#include <string>
#include <vector>

#include "platform/clock.h"

namespace service {

// Works the store `store` as the account that runs it. Returns the exit
// code: 0 when done or asked of the running service, 1 when it could not
// be, or when none of the digests named matched a report kept aside.
int ReleaseCommand(const std::string& store, const std::vector<std::string>& digests,
                   platform::Clock& clock);

}  // namespace service
