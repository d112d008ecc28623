// The rotated refresh token of an OAuth 2.0 grant. A provider that rotates
// refresh tokens takes only the newest one (and may revoke the whole grant
// when an older one comes back), so the newest must outlive the process. It
// is kept beside the settings file, never in the shared store, with the
// digest of the settings' RefreshToken it descends from: once an operator
// puts a new RefreshToken into the settings, the kept one no longer counts.
#pragma once

#include <string>

#include "platform/file_system.h"

namespace net {

// The file for the grant whose settings' RefreshToken is `setting`, in
// `folder` (ending with '/'); named by the setting's digest, so every grant
// has its own.
std::string RefreshTokenFile(const std::string& folder, const std::string& setting);

// The token kept in `path` for `setting`; empty when there is none.
std::string ReadRotatedRefreshToken(platform::FileSystem& files, const std::string& path,
                                    const std::string& setting);

// Replaces what `path` keeps, under a lock, atomically and on disk before
// it returns, readable by the service's user only. False when it could not.
bool SaveRotatedRefreshToken(platform::FileSystem& files, const std::string& path,
                             const std::string& setting, const std::string& token);

}  // namespace net
