/*
 * Gives the integration tests their hold on the running servers. Addresses, credentials and
 * folders come from environment variables, read again at each call; an unset one reads as "" or 0,
 * so a test has to ask ServersAvailable first. The servers' state is then arranged and inspected
 * from outside: mailboxes, uploads and stored mail as files, sessions as processes under /proc,
 * the token stub over HTTP. The loopback sockets at the end need none of those servers.
 */
#include "tests/integration/test_servers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace integration {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  // A std::string must not be built from a null pointer, so an unset variable becomes "".
  return value ? value : "";
}

// Text that is not a number gives 0, as an unset variable does.
int EnvInt(const char* name) { return std::atoi(Env(name).c_str()); }

// One variable stands for the whole set; the others are not checked.
bool ServersAvailable() { return !Env("TEST_SERVERS_DIR").empty(); }

namespace {

// Takes the names of the variables, not their values. The ten-second limit makes a test fail
// rather than hang when a server stops answering.
net::ServerSettings Settings(const char* port, const char* user, const char* password) {
  net::ServerSettings s;
  s.host = Env("TEST_HOST");
  s.port = EnvInt(port);
  s.username = Env(user);
  s.password = Env(password);
  s.useTLS = true;
  s.caFile = Env("TEST_CA_FILE");
  s.timeoutSeconds = 10;
  return s;
}

// A Maildir server moves messages from new to cur once it has seen them, so both count; tmp holds
// unfinished deliveries and is left out. The paths are collected first, so ClearMailbox deletes
// after the listing has ended.
std::vector<fs::path> MailboxFiles() {
  std::vector<fs::path> files;
  for (const char* sub : {"new", "cur"})
    for (const auto& entry : fs::directory_iterator(fs::path(Env("TEST_POP3_MAILDIR")) / sub))
      files.push_back(entry.path());
  return files;
}

}  // namespace

net::ServerSettings PopSettings() {
  return Settings("TEST_POP3_PORT", "TEST_POP3_USER", "TEST_POP3_PASSWORD");
}
net::ServerSettings FtpSettings() {
  return Settings("TEST_FTP_PORT", "TEST_FTP_USER", "TEST_FTP_PASSWORD");
}
net::ServerSettings SmtpSettings() {
  return Settings("TEST_SMTP_PORT", "TEST_SMTP_USER", "TEST_SMTP_PASSWORD");
}
net::ServerSettings ImapSettings() {
  return Settings("TEST_IMAP_PORT", "TEST_POP3_USER", "TEST_POP3_PASSWORD");
}
net::ServerSettings ImapBasicSettings() {
  return Settings("TEST_IMAP_BASIC_PORT", "TEST_POP3_USER", "TEST_POP3_PASSWORD");
}
net::ServerSettings SftpSettings() {
  net::ServerSettings s = Settings("TEST_SFTP_PORT", "TEST_SFTP_USER", "TEST_SFTP_PASSWORD");
  s.protocol = "sftp";
  // SSH proves the server by its host key instead of a certificate, so TLS and the CA file set by
  // Settings are taken back.
  s.useTLS = false;
  s.caFile.clear();
  s.hostKey = Env("TEST_SFTP_HOST_KEY");
  return s;
}

// Dovecot numbers new messages in the order of the time stamp in their
// Maildir file names, so each delivery gets a later one.
void DeliverToMailbox(const std::string& raw) {
  static long long last = 0;
  timeval now{};
  gettimeofday(&now, nullptr);
  // Microseconds since 1970, but at least one more than the last stamp: if two deliveries fall
  // into microsecond 1000, the second gets 1001. The order holds within one process, since `last`
  // is a static.
  long long stamp = std::max(last + 1, now.tv_sec * 1000000LL + now.tv_usec);
  last = stamp;
  std::ostringstream name;
  name << stamp / 1000000 << ".M" << stamp % 1000000 << "P" << getpid()
       << ".karrowin-test,S=" << raw.size();
  fs::path maildir = Env("TEST_POP3_MAILDIR");
  // Written under tmp and renamed into new when complete, so the server never picks up half a
  // message.
  fs::path tmp = maildir / "tmp" / name.str();
  {
    std::ofstream out(tmp, std::ios::binary);
    out << raw;
    if (!out) throw std::runtime_error("cannot write " + tmp.string());
  }
  // Only root can give a file away; any other account keeps it as its own. This comes before the
  // rename, so the message already has its owner when the server first sees it.
  if (geteuid() == 0 && chown(tmp.c_str(), EnvInt("TEST_MAIL_UID"), EnvInt("TEST_MAIL_GID")) != 0)
    throw std::runtime_error("cannot hand " + tmp.string() + " to the mail user");
  fs::rename(tmp, maildir / "new" / name.str());
}

void ClearMailbox() {
  for (const fs::path& file : MailboxFiles()) fs::remove(file);
}

int MailboxSize() { return static_cast<int>(MailboxFiles().size()); }

int ImapFolderSize(const std::string& folder) {
  int n = 0;
  for (const char* sub : {"new", "cur"}) {
    const fs::path dir = fs::path(Env("TEST_POP3_MAILDIR")) / ("." + folder) / sub;
    // A folder that does not exist counts as empty instead of throwing.
    if (!fs::is_directory(dir)) continue;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++n;
  }
  return n;
}

void RemoveImapFolders() {
  const fs::path maildir = Env("TEST_POP3_MAILDIR");
  for (const auto& entry : fs::directory_iterator(maildir)) {
    const std::string name = entry.path().filename();
    // Folders start with a dot, as in ".Processed"; new, cur and tmp do not, so INBOX keeps its
    // messages.
    if (entry.is_directory() && name.size() > 1 && name[0] == '.') fs::remove_all(entry.path());
  }
  fs::remove(maildir / "subscriptions");
}

void RenewUidValidity() {
  const fs::path maildir = Env("TEST_POP3_MAILDIR");
  for (const auto& entry : fs::directory_iterator(maildir)) {
    const std::string name = entry.path().filename();
    // Matching by prefix also takes companions such as dovecot.index.log. The message files stay.
    if (name.starts_with("dovecot-uidlist") || name.starts_with("dovecot.index"))
      fs::remove(entry.path());
  }
}

namespace {

// Kills the children named `comm` of the master whose pid is in `pidFile`.
void KillChildren(const std::string& pidFile, const std::string& name) {
  std::ifstream in(pidFile);
  int master = 0;
  in >> master;
  // A missing or unreadable file leaves 0 here, which would match processes without a parent.
  if (master <= 0) throw std::runtime_error("no master pid in " + pidFile);
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::string pid = entry.path().filename();
    if (!std::all_of(pid.begin(), pid.end(), ::isdigit)) continue;
    std::ifstream stat(entry.path() / "stat");
    // A process that ended since the listing gives an empty line and is skipped below.
    std::string line;
    std::getline(stat, line);
    // The name may contain parentheses itself, so it runs from the first "(" to the last ")". In
    // "41 (pop3) S 7" these are at 3 and 8: the name is "pop3", and the text from 10 on gives
    // state S and parent 7.
    size_t close = line.rfind(')');
    size_t open = line.find('(');
    if (close == std::string::npos || open == std::string::npos) continue;
    std::string comm = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 2));
    std::string state;
    int parent = 0;
    rest >> state >> parent;
    // Needs both the parent and the name to match, so the master and its other children live on.
    // SIGKILL cannot be caught, so the session ends without a goodbye.
    if (parent == master && comm == name) kill(std::stoi(pid), SIGKILL);
  }
}

}  // namespace

void KillPop3Sessions() {
  KillChildren(Env("TEST_SERVERS_DIR") + "/dovecot/run/master.pid", "pop3");
}

void KillImapSessions() {
  KillChildren(Env("TEST_SERVERS_DIR") + "/dovecot/run/master.pid", "imap");
}

void KillFtpSessions() {
  // Sessions bear the master's own name here; the parent check is what spares the master.
  KillChildren(Env("TEST_SERVERS_DIR") + "/ftp/pure-ftpd.pid", "pure-ftpd");
}

net::OAuthSettings OAuthSettings(bool refreshGrant) {
  return {Env("TEST_TOKEN_URL"), Env("TEST_OAUTH_CLIENT_ID"), Env("TEST_OAUTH_CLIENT_SECRET"),
          "mail", refreshGrant ? Env("TEST_OAUTH_REFRESH_TOKEN") : ""};
}

void TokenStub(const std::string& command, const std::string& changes) {
  // "reset" goes to the control URL plus "/reset"; an empty command posts to the control URL
  // itself.
  const std::string url = Env("TEST_TOKEN_CONTROL_URL") + (command.empty() ? "" : "/" + command);
  CURL* easy = curl_easy_init();
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  // Makes the request a POST. Curl does not copy this text, so `changes` must live until the
  // transfer is over.
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, changes.c_str());
  // Turns an HTTP status of 400 or more into a curl error, so a command the stub rejects throws
  // below.
  curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
  // Drops the answer, which curl would otherwise print to standard output. The plus makes the
  // lambda a plain function pointer, as a variadic call needs.
  curl_easy_setopt(
      easy, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t n, void*) { return size * n; });
  CURLcode code = curl_easy_perform(easy);
  curl_easy_cleanup(easy);
  if (code != CURLE_OK)
    throw std::runtime_error("token stub " + url + ": " + curl_easy_strerror(code));
}

void ResetTokenStub() {
  TokenStub("reset");
  for (const auto& entry : fs::directory_iterator(Env("TEST_TOKEN_REQUESTS_DIR")))
    fs::remove(entry.path());
}

std::vector<nlohmann::json> TokenStubRecords(const std::string& kind) {
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(Env("TEST_TOKEN_REQUESTS_DIR"))) {
    const std::string name = entry.path().filename();
    // The hyphen belongs to the match, so a longer kind that begins alike is not taken.
    if (name.rfind(kind + "-", 0) == 0 && entry.path().extension() == ".json")
      files.push_back(entry.path());
  }
  // A directory is listed in no set order; oldest first rests on file names that sort by age.
  std::sort(files.begin(), files.end());
  std::vector<nlohmann::json> records;
  for (const std::string& file : files) {
    std::ifstream in(file);
    records.push_back(nlohmann::json::parse(in));
  }
  return records;
}

std::string FtpUploads(const std::string& relative) {
  return Env("TEST_FTP_UPLOADS") + "/" + relative;
}

std::string SftpUploads(const std::string& relative) {
  return Env("TEST_SFTP_UPLOADS") + "/" + relative;
}

void EmptyFolder(const std::string& folder) {
  for (const auto& entry : fs::directory_iterator(folder)) fs::remove_all(entry.path());
}

std::vector<std::string> SinkMessages() {
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(Env("TEST_SMTP_SINK_DIR")))
    if (entry.path().extension() == ".eml") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

// Binding to port 0 lets the kernel choose a free port, which getsockname reads back. After the
// close another process may take it, so use it at once.
int ClosedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    throw std::runtime_error("cannot bind a port on 127.0.0.1");
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

// Calls listen but never accept: the kernel completes the handshake for waiting clients, which
// then hear nothing until their own time limit.
SilentServer::SilentServer() {
  fd_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd_, 8) != 0)
    throw std::runtime_error("cannot listen on 127.0.0.1");
  getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
}

SilentServer::~SilentServer() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace integration
