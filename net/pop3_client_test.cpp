// The POP3 client against a scripted server on loopback: what it makes of a
// session that ends in the middle of a message.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>

#include "net/pop3_client.h"

namespace {

// A plain POP3 server for one session. RETR sends the message; when
// `cutRetr` is set it sends only its first half and drops the connection,
// as a server that crashes mid-transfer does.
class ScriptedPop3 {
 public:
  ScriptedPop3(std::string message, bool cutRetr) : message_(std::move(message)), cut_(cutRetr) {
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(listen_, 1);
    getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread(&ScriptedPop3::Serve, this);
  }
  ~ScriptedPop3() {
    shutdown(listen_, SHUT_RDWR);
    close(listen_);
    thread_.join();
  }
  int port() const { return port_; }

 private:
  void Serve() {
    int fd = accept(listen_, nullptr, nullptr);
    if (fd < 0) return;
    Send(fd, "+OK scripted\r\n");
    std::string pending;
    char buffer[512];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) {
      pending.append(buffer, static_cast<size_t>(n));
      size_t end;
      while ((end = pending.find("\r\n")) != std::string::npos) {
        std::string command = pending.substr(0, end);
        pending.erase(0, end + 2);
        if (!Answer(fd, command)) {
          close(fd);
          return;
        }
      }
    }
    close(fd);
  }
  // False when the connection is to be dropped.
  bool Answer(int fd, const std::string& command) {
    if (command == "CAPA") return Send(fd, "+OK\r\nUSER\r\n.\r\n");
    if (command.rfind("RETR", 0) == 0) {
      if (cut_) {
        Send(fd, "+OK message follows\r\n" + message_.substr(0, message_.size() / 2));
        return false;
      }
      return Send(fd, "+OK message follows\r\n" + message_ + ".\r\n");
    }
    if (command == "STAT") return Send(fd, "+OK 1 " + std::to_string(message_.size()) + "\r\n");
    if (command == "QUIT") {
      Send(fd, "+OK bye\r\n");
      return false;
    }
    return Send(fd, "+OK\r\n");  // USER, PASS, NOOP, DELE
  }
  bool Send(int fd, const std::string& text) {
    return write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }

  std::string message_;
  bool cut_;
  int listen_ = -1, port_ = 0;
  std::thread thread_;
};

std::string Message() {
  std::string text = "From: lab@example.test\r\nSubject: Lab sample received\r\n\r\n";
  for (int i = 0; i < 200; ++i) text += "Line " + std::to_string(i) + " of the report\r\n";
  return text;
}

net::ServerSettings Local(int port) {
  net::ServerSettings s;
  s.host = "127.0.0.1";
  s.port = port;
  s.username = "labmail";
  s.password = "secret";
  s.timeoutSeconds = 5;
  return s;
}

TEST(CurlPopClient, RetrievesAWholeMessage) {
  ScriptedPop3 server(Message(), false);
  net::CurlPopClient pop;
  pop.Configure(Local(server.port()));
  pop.Open();
  EXPECT_EQ(pop.Retrieve(1), Message());
  pop.Close();
}

// A transfer that the server breaks off is a failed retrieve, never a
// shorter message: its handlers must not run on half a report.
TEST(CurlPopClient, MessageCutOffByTheServerIsAFailure) {
  ScriptedPop3 server(Message(), true);
  net::CurlPopClient pop;
  pop.Configure(Local(server.port()));
  pop.Open();
  EXPECT_THROW(pop.Retrieve(1), net::NetError);
}

// A client logged in to the scripted server, with message 1 prefetched.
std::unique_ptr<net::CurlPopClient> Prefetched(const ScriptedPop3& server) {
  auto pop = std::make_unique<net::CurlPopClient>();
  pop->Configure(Local(server.port()));
  pop->Open();
  pop->Prefetch(1);
  return pop;
}

// A prefetched message is the message; one the server breaks off fails at
// its retrieve, and the command asked in between finds the session gone.
TEST(CurlPopClient, APrefetchedMessageIsRetrievedWholeOrFails) {
  {
    ScriptedPop3 server(Message(), false);
    auto pop = Prefetched(server);
    EXPECT_EQ(pop->Retrieve(1), Message());
    pop->Close();
  }
  {
    ScriptedPop3 server(Message(), true);
    auto pop = Prefetched(server);
    EXPECT_THROW(pop->Delete(1), net::NetError);
    EXPECT_THROW(pop->Retrieve(1), net::NetError);
  }
}

// A prefetch that nobody takes is waited for before QUIT, or dropped with
// the session: its bytes are never written where nothing holds them.
TEST(CurlPopClient, APrefetchNotTakenEndsWithTheSession) {
  {
    ScriptedPop3 server(Message(), false);
    Prefetched(server)->Close();
  }
  {
    ScriptedPop3 server(Message(), false);
    Prefetched(server).reset();
  }
}

}  // namespace
