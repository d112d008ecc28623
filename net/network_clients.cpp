#include "net/clients.h"
#include "net/mime.h"

namespace net {
namespace {

[[noreturn]] void Unavailable() { throw NetError("network clients not built"); }

class NoPop : public PopClient {
 public:
  void Configure(const ServerSettings&) override {}
  void Open() override { Unavailable(); }
  int MessageCount() override { Unavailable(); }
  std::string Retrieve(int) override { Unavailable(); }
  void Delete(int) override { Unavailable(); }
  void Close() override {}
};

class NoFtp : public FtpClient {
 public:
  void Configure(const ServerSettings&) override {}
  void Open() override { Unavailable(); }
  void ChangeToParentDir() override { Unavailable(); }
  void ChangeCurrentDir(const std::string&) override { Unavailable(); }
  std::vector<std::string> GetList(const std::string&) override { Unavailable(); }
  void GetFile(const std::string&, const std::string&) override { Unavailable(); }
  void Delete(const std::string&) override { Unavailable(); }
  void PutFile(const std::string&, const std::string&) override { Unavailable(); }
  void Close() override {}
};

class NoSmtp : public SmtpClient {
 public:
  void Configure(const ServerSettings&) override {}
  void Open() override { Unavailable(); }
  void Send(const OutgoingMail&) override { Unavailable(); }
  void Close() override {}
};

class NoHttp : public HttpClient {
 public:
  void Configure(const std::string&, int) override {}
  HttpOutcome Post(const std::string&, const std::string&, const std::string&) override {
    return HttpOutcome::ConnectError;
  }
};

}  // namespace

Clients MakeNetworkClients() {
  Clients c;
  c.pop = std::make_unique<NoPop>();
  c.ftp = std::make_unique<NoFtp>();
  c.smtp = std::make_unique<NoSmtp>();
  c.http = std::make_unique<NoHttp>();
  return c;
}

ReceivedMail ParseMail(const std::string&) {
  throw std::runtime_error("mail parsing not built");
}

}  // namespace net
