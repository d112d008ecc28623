#include "net/refresh_token_file.h"

#include <memory>

#include "platform/digest.h"

namespace net {

std::string RefreshTokenFile(const std::string& folder, const std::string& setting) {
  return folder + "oauth-" + platform::Sha256Hex(setting).substr(0, 16) + ".refresh_token";
}

// Two lines: the digest of the setting, then the token.
std::string ReadRotatedRefreshToken(platform::FileSystem& files, const std::string& path,
                                    const std::string& setting) {
  std::string text;
  if (!files.ReadFile(path, &text).ok()) return "";
  const std::string digest = platform::Sha256Hex(setting) + "\n";
  if (text.compare(0, digest.size(), digest) != 0) return "";
  std::string token = text.substr(digest.size());
  if (token.empty() || token.back() != '\n') return "";  // never a token cut short
  token.pop_back();
  return token;
}

bool SaveRotatedRefreshToken(platform::FileSystem& files, const std::string& path,
                             const std::string& setting, const std::string& token) {
  std::unique_ptr<platform::FileLock> lock;
  if (!files.Lock(path + ".lock", &lock).ok()) return false;
  const std::string text = platform::Sha256Hex(setting) + "\n" + token + "\n";
  // Written by root (--check-config), both files must stay the service's.
  return files.GiveToFolderOwner(path + ".lock").ok() &&
         files.WriteFileAtomic(path, text, platform::NewFileMode::OwnerOnly).ok() &&
         files.GiveToFolderOwner(path).ok();
}

}  // namespace net
