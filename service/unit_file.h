// The systemd unit that runs the service.
#pragma once

#include <string>
#include <vector>

#include "platform/file_system.h"

namespace service {

inline constexpr const char* kUnitName = "KarrowinDataManager.service";
inline constexpr const char* kUnitDir = "/etc/systemd/system";
// The system user the unit runs the service as.
inline constexpr const char* kServiceUser = "karrowin";
// The unit --install writes: the one the package installs (made from
// packaging/KarrowinDataManager.service.in), with ExecStart naming
// `binaryPath`.
std::string UnitFileText(const std::string& binaryPath);
// What --install does to the unit: writes that text to `folder`/kUnitName.
platform::Status WriteUnit(platform::FileSystem& files, const std::string& folder,
                           const std::string& binaryPath);

// Where systemd finds the unit, in the order it looks; the first that holds
// it is the unit, and each one's "<unit>.d/*.conf" are its drop-ins.
std::vector<std::string> UnitSearchPath();

// What the unit, then its drop-ins in the order systemd reads them, make of
// its [Service] settings:
// ReadWritePaths= with the "-" and "+" prefixes dropped (an empty value
// clears the list);
std::vector<std::string> UnitReadWritePaths(const std::vector<std::string>& unitTexts);
// the application-data folder its service reads: ExecStart's --appdata,
// else KARROWIN_APPDATA in Environment=, else the default /var/lib.
std::string UnitAppData(const std::vector<std::string>& unitTexts);

// Whether `path` is one of `folders` or lies beneath one.
bool PathWithin(const std::string& path, const std::vector<std::string>& folders);

// The installed unit and its drop-ins, in the order systemd reads them;
// empty when none is installed. `*where` names the unit file.
std::vector<std::string> InstalledUnit(std::string* where);

// `path` with its links resolved; as it is when that fails.
std::string Resolved(const std::string& path);

}  // namespace service
