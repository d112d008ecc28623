// How the work loops say that the work moves: per message, file, event and
// batch of records, each call names the step and how far it got. The
// service host turns it into the service manager's watchdog pings (see
// watchdog.h), so a loop that hangs stops them; nothing else sends them.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace platform {

using Progress = std::function<void(std::string_view step, std::int64_t count)>;

}  // namespace platform
