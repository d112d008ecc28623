/*
 * Tests the FTP client's listing helpers on literal strings, and its error texts over a real
 * socket on the loopback interface. The listing tests are tables of input and expected result,
 * with the input streamed into the failure message. For the error texts a small scripted server
 * runs one session on its own thread while the test thread drives the client through opening, a
 * folder change or a deletion. Each row of that table gets its own server, settings and client, so
 * no row sees another's state.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <stdexcept>
#include <string>
#include <thread>

#include "net/ftp_client.h"

namespace {

using net::RemoteFile;

// Only entries of type "file" come out: cdir, pdir, dir, the symlink and the line without facts
// are dropped. Rows that give just a name and a size leave the remaining member of RemoteFile at
// its default. The size 4294967296 is 2^32, one more than 32 bits hold, so a size cut to 32 bits
// would fail its row.
TEST(FtpListing, TakesFilesAndSizesOutOfAnMlsdAnswer) {
  const std::pair<const char*, std::vector<RemoteFile>> cases[] = {
      {"type=cdir;modify=20260510090000; .\r\ntype=pdir; ..\r\n"
       "type=file;size=5407;modify=20260510090000;UNIX.mode=0644; P1_Sample_S1.xml\r\n",
       {{"P1_Sample_S1.xml", 5407, 1778403600}}},
      // Fact names and values in any case, the name kept as it stands.
      {"Type=FILE;Size=52428801; a b.xml\r\n", {{"a b.xml", 52428801}}},
      {"type=file;size=4294967296; big.pdf\n", {{"big.pdf", 4294967296LL}}},
      // No size, or one that is no number: the listing does not say.
      {"type=file; nosize.xml\r\ntype=file;size=12x; odd.xml\r\n",
       {{"nosize.xml", -1}, {"odd.xml", -1}}},
      {"type=dir;size=4096; Samples\r\ntype=OS.unix=symlink; link.xml\r\nno facts\r\n", {}},
      {"", {}},
      // A name holding a line break is one name, and adds no line.
      {"type=file;size=1; a\nb.xml\r\ntype=file;size=2; c\rtype=file;size=3; d.xml\r\n",
       {{"a\nb.xml", 1}, {"c\rtype=file;size=3; d.xml", 2}}},
  };
  for (const auto& [listing, files] : cases)
    EXPECT_EQ(net::FilesFromMlsd(listing), files) << listing;
}

// A listing is split only on its own line end, that of its last line break.
TEST(FtpListing, ReadsTheModifyFactAsUtcSeconds) {
  // -1 stands for a time that cannot be told, as for month 13 or hour 25 below. 20240229235959 is
  // the last second of a leap day: 1709251199 is one less than midnight of 1 March 2024.
  const std::pair<const char*, std::int64_t> cases[] = {
      {"20260510090000", 1778403600}, {"20270104101530.250", 1799057730},  // the fraction dropped
      {"20240229235959", 1709251199}, {"", -1},
      {"202605100900", -1},  // to the minute: no exact time
      {"2026051009000x", -1},         {"20261310090000", -1},
      {"20260510250000", -1},
  };
  for (const auto& [fact, seconds] : cases) EXPECT_EQ(net::MlsdTime(fact), seconds) << fact;
}

// The last line break decides. In the third row it is CRLF, so a lone \n or \r stays inside its
// name; in the fourth it is a bare \n, so the \r of the first line stays as the end of "a\r".
// Empty lines are dropped, and a last line without an end still counts.
TEST(FtpListing, SplitsOnlyOnTheListingsOwnLineEnd) {
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"a.xml\r\nb.xml\r\n", {"a.xml", "b.xml"}},
      {"a.xml\nb.xml\n", {"a.xml", "b.xml"}},
      {"a\nb.xml\r\nc\r.xml\r\n", {"a\nb.xml", "c\r.xml"}},
      {"a\r\nb.xml\nc.xml\n", {"a\r", "b.xml", "c.xml"}},
      {"a.xml\r\n\r\nb.xml", {"a.xml", "b.xml"}},  // cut short
      {"", {}},
  };
  for (const auto& [listing, lines] : cases)
    EXPECT_EQ(net::ListingLines(listing), lines) << listing;
}

// The control connection of an FTP server for one session: it greets,
// takes any login, and answers each command that begins with a key of
// `refusals` with its line, every other one as done.
class ScriptedFtp {
 public:
  // Once this returns the socket is listening and port() is known, so a client may connect even
  // before Serve has reached accept: the system queues the connection.
  ScriptedFtp(std::string greeting, std::map<std::string, std::string> refusals)
      : greeting_(std::move(greeting)), refusals_(std::move(refusals)) {
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    // The braces zero the port, which lets the system pick a free one; getsockname reads it back
    // below. Tests running side by side thus do not compete for a port.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
      throw std::runtime_error("cannot bind a port on 127.0.0.1");
    listen(listen_, 1);
    getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last, since Serve uses listen_ as soon as it runs.
    thread_ = std::thread(&ScriptedFtp::Serve, this);
  }
  // On Linux the shutdown wakes a Serve still blocked in accept. The join has to come before
  // thread_ is destroyed, as destroying a joinable thread ends the program. A session already
  // accepted ends only when the client closes its side, so the client must be gone by then or the
  // join waits on it.
  ~ScriptedFtp() {
    shutdown(listen_, SHUT_RDWR);
    close(listen_);
    thread_.join();
  }
  int port() const { return port_; }

 private:
  void Serve() {
    int fd = accept(listen_, nullptr, nullptr);
    if (fd < 0) return;
    // An empty greeting closes the connection without a word, which is what the "no greeting" row
    // needs.
    if (!greeting_.empty() && Send(fd, greeting_ + "\r\n")) {
      // TCP carries bytes, not lines: one read may bring half a command or several. They gather
      // here, and whole commands are taken off the front.
      std::string pending;
      char buffer[512];
      ssize_t n;
      while ((n = read(fd, buffer, sizeof buffer)) > 0) {
        pending.append(buffer, static_cast<size_t>(n));
        for (size_t end; (end = pending.find("\r\n")) != std::string::npos;) {
          const std::string command = pending.substr(0, end);
          pending.erase(0, end + 2);
          Send(fd, Reply(command) + "\r\n");
        }
      }
    }
    close(fd);
  }
  // The refusals are tried before the built-in answers, so a row can override any of them. A key
  // matches as a prefix: "CWD" also covers "CWD Uploads".
  std::string Reply(const std::string& command) const {
    for (const auto& [prefix, line] : refusals_)
      if (command.rfind(prefix, 0) == 0) return line;
    if (command.rfind("AUTH", 0) == 0) return "500 not understood";  // no TLS here
    if (command.rfind("USER", 0) == 0) return "331 password please";
    if (command.rfind("PASS", 0) == 0) return "230 logged in";
    // libcurl reads the quoted path as the folder the session starts in.
    if (command == "PWD") return "257 \"/home/field\"";
    if (command == "QUIT") return "221 bye";
    return "250 done";
  }
  bool Send(int fd, const std::string& text) {
    return write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }

  std::string greeting_;
  std::map<std::string, std::string> refusals_;
  int listen_ = -1, port_ = 0;
  std::thread thread_;
};

// Each step the server refuses, named with the server's own line.
TEST(CurlFtpClient, ErrorTextsNameTheStepAndTheServersLine) {
  // Rows with Open must fail inside Open itself; the other two must get through the login on the
  // default answers and fail only in the later call.
  enum class Then { Open, ChangeDir, Delete };
  struct Row {
    const char* name;
    const char* greeting;
    std::map<std::string, std::string> refusals;
    Then then;         // the call that fails
    const char* says;  // after "FTP server 127.0.0.1:<port>: "
    bool requireTls = false;
  } rows[] = {
      {"greeting refused",
       "421 Too many users",
       {},
       Then::Open,
       "greeting refused: 421 Too many users"},
      {"no greeting", "", {}, Then::Open, "no greeting (the connection closed)"},
      {"user refused",
       "220 ready",
       {{"USER", "530 Not this user"}},
       Then::Open,
       "login refused: 530 Not this user"},
      {"password refused",
       "220 ready",
       {{"PASS", "530 Login authentication failed"}},
       Then::Open,
       "login refused: 530 Login authentication failed"},
      {"folder refused",
       "220 ready",
       {{"CWD", "550 No such folder"}},
       Then::ChangeDir,
       "change to folder Uploads failed: 550 No such folder"},
      {"deletion refused",
       "220 ready",
       {{"DELE", "550 Permission denied"}},
       Then::Delete,
       "delete of a.xml failed: 550 Permission denied"},
      {"AUTH TLS refused, TLS required",
       "220 ready",
       {{"AUTH", "534 TLS not available"}},
       Then::Open,
       "STARTTLS refused: 534 TLS not available",
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedFtp server(row.greeting, row.refusals);
    net::ServerSettings settings;
    settings.host = "127.0.0.1";
    settings.port = server.port();
    settings.username = "field";
    settings.password = "secret";
    settings.timeoutSeconds = 5;
    // Where TLS is required, the refused AUTH has to end the session. In the rows that get as far
    // as the login, a 500 to AUTH must not stop Open.
    settings.useTLS = row.requireTls;
    // Declared after the server and so destroyed before it, which closes the connection that the
    // server's destructor would otherwise wait on.
    net::CurlFtpClient ftp;
    ftp.Configure(settings);
    try {
      ftp.Open();
      if (row.then == Then::ChangeDir) ftp.ChangeCurrentDir("Uploads");
      if (row.then == Then::Delete) ftp.Delete("a.xml");
      // Reached only when no call threw.
      ADD_FAILURE() << "no failure";
    } catch (const net::NetError& e) {
      EXPECT_EQ(std::string(e.what()),
                "FTP server 127.0.0.1:" + std::to_string(server.port()) + ": " + row.says);
    }
  }
}

}  // namespace
