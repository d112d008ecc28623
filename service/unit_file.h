// The systemd unit that runs the service.
#pragma once

#include <string>

namespace service {

inline constexpr const char* kUnitName = "KarrowinDataManager.service";
inline constexpr const char* kUnitDir = "/etc/systemd/system";

std::string UnitFileText(const std::string& binaryPath);

}  // namespace service
