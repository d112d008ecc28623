// The POP3 client against a scripted server on loopback: what it makes of a
// session that ends in the middle of a message, and what its error texts say
// of each step the server refuses.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "net/pop3_client.h"

namespace {

// A plain POP3 server for one session. RETR sends the message; when
// `cutRetr` is set it sends only its first half and drops the connection,
// as a server that crashes mid-transfer does.
class ScriptedPop3 {
 public:
  // `greeting` empty: the connection is closed at once. `refusals`: the
  // reply line to each command that begins with the key.
  ScriptedPop3(std::string message, bool cutRetr, std::string greeting = "+OK scripted",
               std::map<std::string, std::string> refusals = {})
      : message_(std::move(message)),
        cut_(cutRetr),
        greeting_(std::move(greeting)),
        refusals_(std::move(refusals)) {
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
      throw std::runtime_error("cannot bind a port on 127.0.0.1");
    listen(listen_, 1);
    getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread(&ScriptedPop3::Serve, this);
  }
  ~ScriptedPop3() {
    shutdown(listen_, SHUT_RDWR);
    close(listen_);
    if (thread_.joinable()) thread_.join();
  }
  int port() const { return port_; }
  // The commands of the session, once the client has ended it (by QUIT or
  // by closing the connection); waits for that.
  const std::vector<std::string>& Commands() {
    if (thread_.joinable()) thread_.join();
    return commands_;
  }
  // Waits until the server has read `command`; false after `ms`.
  bool WaitForCommand(const std::string& command, int ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return heard_.wait_for(lock, std::chrono::milliseconds(ms), [&] {
      return std::find(commands_.begin(), commands_.end(), command) != commands_.end();
    });
  }

 private:
  void Serve() {
    int fd = accept(listen_, nullptr, nullptr);
    if (fd < 0) return;
    if (greeting_.empty() || !Send(fd, greeting_ + "\r\n")) {
      close(fd);
      return;
    }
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
    {
      std::lock_guard<std::mutex> lock(mutex_);
      commands_.push_back(command);
    }
    heard_.notify_all();
    for (const auto& [prefix, line] : refusals_)
      if (command.rfind(prefix, 0) == 0) return Send(fd, line + "\r\n");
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
  std::string greeting_;
  std::map<std::string, std::string> refusals_;
  std::vector<std::string> commands_;
  std::mutex mutex_;
  std::condition_variable heard_;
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
// the session: its bytes are never written where nothing holds them (the
// sanitizers' build sees that), and the server sees the session end either
// way (Commands() returns only then), a QUIT after the whole message when
// the session is closed.
TEST(CurlPopClient, APrefetchNotTakenEndsWithTheSession) {
  {
    ScriptedPop3 server(Message(), false);
    EXPECT_NO_THROW(Prefetched(server)->Close());
    const std::vector<std::string>& commands = server.Commands();
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(commands[commands.size() - 2], "RETR 1");
    EXPECT_EQ(commands.back(), "QUIT") << "the prefetch was waited for, then the session quit";
  }
  {
    ScriptedPop3 server(Message(), false);
    auto pop = Prefetched(server);
    // Dropped while the prefetch is under way at the server, not before
    // libcurl sent it.
    ASSERT_TRUE(server.WaitForCommand("RETR 1", 10000));
    pop.reset();
    const std::vector<std::string>& commands = server.Commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "RETR 1"), 1)
        << "the prefetch was under way when the session was dropped, and not asked again";
  }
}

// Each step the server refuses, named with the server's own line; the
// password never in the text.
TEST(CurlPopClient, ErrorTextsNameTheStepAndTheServersLine) {
  enum class Then { Open, Retrieve, Delete, Close };
  struct Row {
    const char* name;
    const char* greeting;
    std::map<std::string, std::string> refusals;
    Then then;         // the call that fails
    const char* says;  // after "POP3 server 127.0.0.1:<port>: "
    bool requireTls = false;
  } rows[] = {
      {"greeting refused",
       "-ERR too many connections",
       {},
       Then::Open,
       "greeting refused: -ERR too many connections"},
      {"no greeting", "", {}, Then::Open, "no greeting (the connection closed)"},
      {"user refused",
       "+OK ready",
       {{"USER", "-ERR [AUTH] unknown user"}},
       Then::Open,
       "login refused: -ERR [AUTH] unknown user"},
      {"password refused",
       "+OK ready",
       {{"PASS", "-ERR [AUTH] Authentication failed."}},
       Then::Open,
       "login refused: -ERR [AUTH] Authentication failed."},
      {"STAT refused",
       "+OK ready",
       {{"STAT", "-ERR [SYS/TEMP] mailbox locked"}},
       Then::Open,
       "login failed: -ERR [SYS/TEMP] mailbox locked"},
      {"message refused",
       "+OK ready",
       {{"RETR", "-ERR no such message"}},
       Then::Retrieve,
       "RETR 1 failed: -ERR no such message"},
      {"deletion refused",
       "+OK ready",
       {{"DELE", "-ERR message locked"}},
       Then::Delete,
       "DELE failed: -ERR message locked"},
      {"QUIT refused",
       "+OK ready",
       {{"QUIT", "-ERR cannot delete"}},
       Then::Close,
       "QUIT failed: -ERR cannot delete"},
      // TLS required of a server whose capabilities have no STLS.
      {"no STLS",
       "+OK ready",
       {},
       Then::Open,
       "STARTTLS refused (the server does not offer STLS)",
       true},
      {"STLS refused",
       "+OK ready",
       {{"CAPA", "+OK\r\nSTLS\r\n."}, {"STLS", "-ERR not now"}},
       Then::Open,
       "STARTTLS refused: -ERR not now",
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedPop3 server(Message(), false, row.greeting, row.refusals);
    net::CurlPopClient pop;
    net::ServerSettings settings = Local(server.port());
    settings.useTLS = row.requireTls;
    pop.Configure(settings);
    try {
      pop.Open();
      if (row.then == Then::Retrieve) pop.Retrieve(1);
      if (row.then == Then::Delete) pop.Delete(1);
      if (row.then == Then::Close) pop.Close();
      ADD_FAILURE() << "no failure";
    } catch (const net::NetError& e) {
      EXPECT_EQ(std::string(e.what()),
                "POP3 server 127.0.0.1:" + std::to_string(server.port()) + ": " + row.says);
    }
  }
}

}  // namespace
