// Shared helpers for the tests: a settable clock, fake network clients and
// a temporary folder that cleans up after itself.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "net/clients.h"
#include "service/data_manager.h"
#include "platform/clock.h"

namespace testing_support {

// Thrown by a fake to stand for a kill -9 at that moment: it is no
// std::exception, so no step of the service contains it and nothing after
// it runs.
struct Killed {};

class FakeClock : public platform::Clock {
 public:
  explicit FakeClock(double now = 46000.5) : now_(now) {}
  double Now() override { return now_; }
  double MonotonicSeconds() override { return monotonic_; }
  void Sleep(int milliseconds) override {
    slept_ms += milliseconds;
    now_ += milliseconds / 86400000.0;
    monotonic_ += milliseconds / 1000.0;
  }
  // Sets the wall clock only, as a clock change would.
  void Set(double now) { now_ = now; }
  // Lets time pass on both clocks.
  void Advance(double seconds) {
    now_ += seconds / 86400.0;
    monotonic_ += seconds;
  }
  int slept_ms = 0;

 private:
  double now_;
  double monotonic_ = 1000;
};

// A fresh folder under the system's temporary folder, removed at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadAll(const std::string& path);
void WriteAll(const std::string& path, const std::string& bytes);

// A POP3 mailbox in memory. Deletions take effect at Close, as on a server.
// Each message gets its UIDL ("u1", "u2", ...) when first seen; tests add
// messages at the end of `mailbox`.
class FakePop : public net::PopClient {
 public:
  void Configure(const net::ServerSettings& s) override { settings = s; }
  // Takes a token first when the settings have a token source, as the real
  // client does.
  void Open() override;
  void Greet() override;
  int MessageCount() override;
  std::string Uidl(int n) override;
  std::string Retrieve(int n) override;
  void Delete(int n) override;
  void Close() override;

  net::ServerSettings settings;
  std::vector<std::string> mailbox;
  std::vector<std::string> uidls;  // beside mailbox
  std::vector<int> marked;
  bool open = false;
  bool failOpen = false;
  bool failClose = false;
  int failRetrieveAt = 0;  // message number whose retrieve fails
  int killAtRetrieve = 0;  // message number whose retrieve the service dies in
  bool noUidl = false;     // a server without UIDL
  std::string bearer;      // the token of the last login
  std::vector<std::string> calls;

 private:
  void NameNewMessages();
};

// An FTP server in memory: folders are paths like "/Uploads/Samples".
class FakeFtp : public net::FtpClient {
 public:
  // Starts with the upload folders one level above the login folder.
  FakeFtp();
  void Configure(const net::ServerSettings& s) override { settings = s; }
  void Open() override;
  void ChangeToParentDir() override;
  void ChangeCurrentDir(const std::string& name) override;
  std::vector<std::string> GetList(const std::string& mask) override;
  void GetFile(const std::string& remote, const std::string& local) override;
  void Delete(const std::string& remote) override;
  void PutFile(const std::string& local, const std::string& remote) override;
  void Close() override;

  net::ServerSettings settings;
  std::string loginDir = "/home/field";
  std::string cwd;
  std::map<std::string, std::map<std::string, std::string>> folders;  // path -> name -> bytes
  bool open = false;
  bool failOpen = false;
  std::string failGet;     // remote name whose download fails
  std::string failDelete;  // remote name whose deletion fails
  std::vector<std::string> calls;
};

class FakeSmtp : public net::SmtpClient {
 public:
  void Configure(const net::ServerSettings& s) override { settings = s; }
  void Open() override;
  void Send(const net::OutgoingMail& mail) override;
  void Close() override { open = false; }

  // A refusal of the fake server, classed as the real client classes it
  // (net::ClassifySmtpFailure). `command` "" (the greeting), "EHLO",
  // "STARTTLS" or "AUTH" turns every Open away, "MAIL" every Send, "RCPT"
  // and "DATA" a Send to `address` (empty: to anyone).
  struct Refusal {
    std::string command;
    int reply = 0;
    std::string address;
  };

  net::ServerSettings settings;
  std::vector<net::OutgoingMail> sent;
  bool open = false;
  bool failOpen = false;  // nothing answers: a failure without a reply
  std::vector<Refusal> refusals;
  int failSendAt = 0;   // 1-based number of the send refused for now (451 to RCPT)
  int killAtSend = 0;   // 1-based number of the send the service dies in
  int opens = 0;        // connections tried
  int sends = 0;        // messages tried
  std::string bearer;   // the token of the last login
};

struct HttpCall {
  std::string url, body, resultPath;
};

class FakeHttp : public net::HttpClient {
 public:
  void Configure(const std::string&, int) override {}
  net::HttpOutcome Post(const std::string& url, const std::string& body,
                        const std::string& resultPath) override;

  // Answers formAnswers in turn; with none left, no answer comes.
  net::HttpAnswer PostForm(const std::string& url, const std::string& body) override;

  std::vector<HttpCall> calls;
  net::HttpOutcome outcome = net::HttpOutcome::Done;
  std::string answer = R"({"message-count":"1","messages":[{"status":"0"}]})";
  std::deque<net::HttpAnswer> formAnswers;
};

// Fakes owned by a service under test, with pointers kept for the test.
struct FakeClients {
  FakePop* pop;
  FakeFtp* ftp;
  FakeSmtp* smtp;
  FakeHttp* http;
  FakeHttp* tokens;
  net::Clients Take();  // creates the fakes and hands over ownership
};

// What a service under test is given: the app-data folder, the clock and
// fresh fakes (kept reachable through `fakes`).
ServiceEnvironment FakeEnvironment(const std::string& appDataDir, FakeClock& clock,
                                   FakeClients& fakes);

}  // namespace testing_support
