#include "net/refresh_token_file.h"

#include <optional>

#include "platform/digest.h"
#include "platform/file_lock.h"
#include "platform/files.h"

namespace net {

std::string RefreshTokenFile(const std::string& folder, const std::string& setting) {
  return folder + "oauth-" + platform::Sha256Hex(setting).substr(0, 16) + ".refresh_token";
}

// Two lines: the digest of the setting, then the token.
std::string ReadRotatedRefreshToken(const std::string& path, const std::string& setting) {
  std::optional<std::string> text = platform::ReadFile(path);
  if (!text) return "";
  const std::string digest = platform::Sha256Hex(setting) + "\n";
  if (text->compare(0, digest.size(), digest) != 0) return "";
  std::string token = text->substr(digest.size());
  if (token.empty() || token.back() != '\n') return "";  // never a token cut short
  token.pop_back();
  return token;
}

bool SaveRotatedRefreshToken(const std::string& path, const std::string& setting,
                             const std::string& token) {
  platform::FileLock lock;
  if (!lock.TryLock(path + ".lock") || !lock.held()) return false;
  const std::string text = platform::Sha256Hex(setting) + "\n" + token + "\n";
  // Written by root (--check-config), both files must stay the service's.
  return platform::GiveToFolderOwner(path + ".lock") &&
         platform::WriteFileAtomic(path, text, 0600) && platform::GiveToFolderOwner(path) &&
         platform::SyncFile(path);
}

}  // namespace net
