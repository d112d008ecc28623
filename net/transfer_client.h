// The client of the [FTP] section: FTP (and FTPS) or SFTP, as its settings'
// protocol says; a settings change may switch it between ticks.
#pragma once

#include <memory>

#include "net/clients.h"

namespace net {

class TransferClient : public FtpClient {
 public:
  TransferClient(std::unique_ptr<FtpClient> ftp, std::unique_ptr<FtpClient> sftp);

  void Configure(const ServerSettings& settings) override;
  void Open() override;
  void ChangeToParentDir() override { active().ChangeToParentDir(); }
  void ChangeCurrentDir(const std::string& name) override { active().ChangeCurrentDir(name); }
  std::vector<RemoteFile> GetList(const std::string& mask) override {
    return active().GetList(mask);
  }
  RemoteFile Look(const std::string& remote) override { return active().Look(remote); }
  void GetFile(const std::string& remote, platform::WritableFile& local) override {
    active().GetFile(remote, local);
  }
  void Delete(const std::string& remote) override { active().Delete(remote); }
  void PutFile(platform::ReadableFile& local, const std::string& remote) override {
    active().PutFile(local, remote);
  }
  void Close() override;

 private:
  FtpClient& active() { return sftpChosen_ ? *sftp_ : *ftp_; }

  std::unique_ptr<FtpClient> ftp_, sftp_;
  bool sftpChosen_ = false;
  std::string unknown_;  // a protocol that is neither: nothing is opened
};

}  // namespace net
