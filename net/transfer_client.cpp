#include "net/transfer_client.h"

#include "platform/strings.h"

namespace net {

TransferClient::TransferClient(std::unique_ptr<FtpClient> ftp, std::unique_ptr<FtpClient> sftp)
    : ftp_(std::move(ftp)), sftp_(std::move(sftp)) {}

void TransferClient::Configure(const ServerSettings& settings) {
  Close();
  const std::string protocol = platform::Lower(settings.protocol);
  sftpChosen_ = protocol == "sftp";
  // Another word (a typing error, "ftps") must not fall back to plain FTP
  // with the password.
  unknown_ = protocol.empty() || protocol == "ftp" || sftpChosen_ ? "" : settings.protocol;
  ftp_->Configure(settings);
  sftp_->Configure(settings);
}

void TransferClient::Open() {
  if (!unknown_.empty())
    throw NetError("[FTP] Protocol=" + unknown_ + " is neither ftp nor sftp; nothing is opened");
  active().Open();
}

void TransferClient::Close() {
  ftp_->Close();
  sftp_->Close();
}

}  // namespace net
