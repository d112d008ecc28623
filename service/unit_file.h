// The systemd unit that runs the service.
#pragma once

#include <string>

namespace service {

inline constexpr const char* kUnitName = "KarrowinDataManager.service";
inline constexpr const char* kUnitDir = "/etc/systemd/system";
// The system user the unit runs the service as.
inline constexpr const char* kServiceUser = "karrowin";
// The data store the unit lets the service write by default.
inline constexpr const char* kDefaultStoreDir = "/srv/karrowin";

std::string UnitFileText(const std::string& binaryPath);

}  // namespace service
