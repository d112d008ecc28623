// SFTP on libssh2: one SSH session and its SFTP channel from Open to Close.
// The server's host key is checked against the fingerprint or known_hosts
// file the settings name before anything is sent to it, the password or
// key included; with neither there is nothing to trust, and no connection
// is made. The working folder is kept as a path relative to the login folder,
// as the FTP client keeps it, and every request names it in full.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "net/clients.h"

namespace net {

// The server showed a host key the settings do not name: the key is in the
// text, and `shown()` is its fingerprint ("SHA256:...").
class HostKeyRefused : public NetError {
 public:
  HostKeyRefused(const std::string& what, std::string shown)
      : NetError(what), shown_(std::move(shown)) {}
  const std::string& shown() const { return shown_; }

 private:
  std::string shown_;
};

class Libssh2SftpClient : public FtpClient {
 public:
  Libssh2SftpClient();
  ~Libssh2SftpClient() override;

  void Configure(const ServerSettings& settings) override;
  void Open() override;
  void ChangeToParentDir() override;
  void ChangeCurrentDir(const std::string& name) override;
  std::vector<RemoteFile> GetList(const std::string& mask) override;
  RemoteFile Look(const std::string& remote) override;
  void GetFile(const std::string& remote, platform::WritableFile& local) override;
  void Delete(const std::string& remote) override;
  void PutFile(platform::ReadableFile& local, const std::string& remote) override;
  void Close() override;

  // Connects and completes the SSH handshake only, to learn the fingerprint
  // of the host key the server shows ("SHA256:..."), whatever the settings
  // trust; nothing else is sent. For --check-config, with no key set yet.
  std::string ShownHostKey();

  struct Session;

 private:
  // Connects and completes the handshake.
  void Connect();
  // Fails unless the server's key is one the settings name.
  void CheckHostKey();
  void LogIn();
  // "SFTP server host:port: <what>".
  [[noreturn]] void Fail(const std::string& what) const;
  // A request that failed: what was asked, and the server's status or the
  // session's error.
  [[noreturn]] void Failed(const std::string& what) const;
  std::string PathOf(const std::vector<std::string>& folder) const;
  std::string FileOf(const std::string& name) const;
  void Enter(const std::vector<std::string>& folder, const std::string& what);
  Session& Live(const std::string& what) const;

  ServerSettings settings_;
  std::unique_ptr<Session> session_;
  std::vector<std::string> folder_;  // segments below the login folder
};

// The SHA-256 fingerprint of a host key blob as `ssh-keygen -l` prints it:
// "SHA256:" and the digest in base64 without its padding.
std::string Sha256Fingerprint(std::string_view keyBlob);

// Whether two fingerprints name the same key: the "SHA256:" prefix may be
// left out of `configured` and its padding written; the digest's case
// counts.
bool SameFingerprint(const std::string& configured, const std::string& shown);

// A remote file name as a segment of an SFTP path: the protocol takes any
// byte but '/' and NUL, which would name another file.
bool UsableSftpName(const std::string& name);

}  // namespace net
