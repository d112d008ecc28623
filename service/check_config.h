// --check-config: the effective settings, whether the service as it will
// run can write its folders, whether systemd lets it write the store, and
// whether each server answers; ends with the list of the problems found.
#pragma once

#include <string>

#include "platform/file_system.h"
#include "platform/terminal_progress.h"
#include "service/data_manager.h"

namespace service {

// The settings hold every password and the SMS secret: a file that others
// can read is for the operator to fix.
bool ReadableByOthers(platform::FileSystem& files, const std::string& settingsFile);
inline constexpr const char* kReadableSettings =
    "can be read by other users; it holds passwords (chmod 600 it)";

// Returns the exit code: 0, or 3 when a problem was found.
int CheckConfig(TKarrowinDataManager& service, platform::TerminalProgress& progress);

}  // namespace service
