// Shared helpers for the tests: a settable clock, fake network clients and
// a temporary folder that cleans up after itself.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "net/clients.h"
#include "platform/clock.h"
#include "platform/confined_file_system.h"
#include "platform/fault_file_system.h"
#include "platform/file_system.h"
#include "platform/memory_file_system.h"
#include "records/records.h"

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

// A folder that every account can pass into (mode 0755, under the system's
// temporary folder), for copies of what the tests run as another account:
// the build tree may lie below a folder only its owner can pass (root's home
// is 0700). Removed with what it holds at the end; a forked child that ends
// leaves it to the process that made it.
class ReachableFolder {
 public:
  ReachableFolder();
  ~ReachableFolder();
  ReachableFolder(const ReachableFolder&) = delete;
  ReachableFolder& operator=(const ReachableFolder&) = delete;
  const std::string& path() const { return path_; }
  // A copy of `file` in this folder, readable and, when `file` is,
  // executable by everyone; its path. Throws when it cannot be made.
  std::string Copy(const std::string& file);

 private:
  std::string path_;
  pid_t owner_;
};

// The built NetworkDataService, copied once per test process into a
// ReachableFolder: what tests run as another account (nobody, the test
// user) or as root alike, so that every run meets the same file.
const std::string& ReachableBinary();

std::string ReadAll(const std::string& path);  // "" when the file is missing
// The lines of an intake ledger's text that note a report handled ("pop"
// and "ftp" lines), each with its line end.
std::string HandledLedgerLines(const std::string& ledgerText);
// How often `part` occurs in `text`, overlapping occurrences counted.
int Count(const std::string& text, const std::string& part);
void WriteAll(const std::string& path, const std::string& bytes);
// The records of a notification history file, read back as the service's
// start reads them; none when the file is missing.
std::vector<SAMPLESPACE::SEvent> HistoryRecords(const std::string& path);
// What stands at a path, links not followed; its permission bits.
bool IsFile(const std::string& path);
bool IsFolder(const std::string& path);
unsigned Mode(const std::string& path);
// Sets a file's modification time to a date-time of the (fake) clock.
void SetModified(const std::string& path, double when);
// Lays out a fresh store as the service's start does: its folders, and its
// history files holding the declaration alone.
void LayOutStore(const std::string& store);
// The temporary files the service left in a folder.
std::vector<std::string> TemporaryFilesIn(const std::string& folder);

// The service's file system confined to `root`, for tests that read and
// write real folders the way the service does. Each test makes its own and
// keeps it as long as what it hands the file system to:
//   testing_support::DiskFiles files(dir.path());
// or, for one call, testing_support::Files(dir.path()).ReadFile(...).
class DiskFiles : public platform::ConfinedFileSystem {
 public:
  explicit DiskFiles(const std::string& root) { SetRoots({root}); }
};
inline DiskFiles Files(const std::string& root) { return DiskFiles(root); }
// A file opened for reading that way; null when it cannot be.
std::unique_ptr<platform::ReadableFile> Open(const std::string& path);

// A test's files in memory: a MemoryFileSystem of its own with a folder
// `dir`, and the helpers tests use on disk (ReadAll, WriteAll, Open,
// IsFile, Files) working on it instead, so that a test reads the same in
// memory as on disk. A fixture derives from it.
class InMemoryFiles {
 protected:
  // A folder by name, as TempDir names its folder on disk.
  class Folder {
   public:
    explicit Folder(std::string path) : path_(std::move(path)) {}
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

   private:
    std::string path_;
  };

  InMemoryFiles();
  // The file system, whatever folder beneath `dir` is named.
  platform::FileSystem& Files(const std::string& root = "");
  std::string ReadAll(const std::string& path);  // "" when the file is missing
  // The folders on the way are made.
  void WriteAll(const std::string& path, const std::string& bytes);
  std::unique_ptr<platform::ReadableFile> Open(const std::string& path);
  bool IsFile(const std::string& path);

  const Folder dir{"/store"};
  platform::MemoryFileSystem files;
};

// Runs `check` in a child process, for changes that must not outlive it (a
// system call filter, another user id). Returns what `check` returned: its
// failure, empty when it passed.
std::string InChildProcess(const std::function<std::string()>& check);
// Runs `check` as the user nobody when the tests run as root, which reads
// every file and so would hide permission faults; as it is otherwise.
std::string AsUnprivileged(const std::function<std::string()>& check);

// The service manager's notify socket, as a test makes it: a unix datagram
// socket in a temporary folder, named by NOTIFY_SOCKET, with WATCHDOG_USEC
// set as the unit's WatchdogSec would set it. Both are unset again at the end.
class FakeNotifySocket {
 public:
  explicit FakeNotifySocket(long long watchdogUsec);
  ~FakeNotifySocket();
  // The messages that came since the last call.
  std::vector<std::string> Received();
  // True when nothing comes within `ms` milliseconds.
  bool QuietFor(int ms);

 private:
  TempDir dir_;
  int socket_ = -1;
};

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
  std::int64_t MessageSize(int n) override;
  std::string Retrieve(int n) override;
  // Only noted: what a prefetch fetches is what Retrieve returns.
  void Prefetch(int n) override;
  void Delete(int n) override;
  void Close() override;

  net::ServerSettings settings;
  std::vector<std::string> mailbox;
  std::vector<std::string> uidls;  // beside mailbox
  std::vector<int> marked;
  bool open = false;
  bool failOpen = false;
  bool failClose = false;
  int failRetrieveAt = 0;       // message number whose retrieve fails
  int killAtRetrieve = 0;       // message number whose retrieve the service dies in
  bool killAfterClose = false;  // the service dies once a QUIT deleted messages
  bool noUidl = false;          // a server without UIDL
  std::string bearer;           // the token of the last login
  std::vector<std::string> calls;
  // Runs at every call, once it is in `calls`: a test may kill the service
  // there (throw Killed) or make the call hang.
  std::function<void(const std::string& call)> onCall;

 private:
  void Record(const std::string& call);
  void NameNewMessages();
  bool listed_ = false;  // the session's LIST was sent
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
  std::vector<net::RemoteFile> GetList(const std::string& mask) override;
  net::RemoteFile Look(const std::string& remote) override;
  void GetFile(const std::string& remote, platform::WritableFile& local) override;
  void Delete(const std::string& remote) override;
  void PutFile(platform::ReadableFile& local, const std::string& remote) override;
  void Close() override;

  net::ServerSettings settings;
  std::string loginDir = "/home/field";
  std::string cwd;
  std::map<std::string, std::map<std::string, std::string>> folders;  // path -> name -> bytes
  bool open = false;
  bool failOpen = false;
  std::string failGet;         // remote name whose download fails
  std::string failDelete;      // remote name whose deletion fails
  bool unlistedSizes = false;  // a listing without sizes
  // Modification times (seconds since 1970) by path and name; a file not
  // named here was changed long ago (in 2001), so the settle rule takes it.
  // The listing gives them unless `unlistedTimes`; Look gives them unless
  // `noLookTimes`.
  std::map<std::string, std::map<std::string, std::int64_t>> times;
  bool unlistedTimes = false;
  bool noLookTimes = false;
  std::vector<std::string> looks;  // the names Look was asked for, in order
  std::vector<std::string> calls;
  // Runs at every call, once it is in `calls` (see FakePop).
  std::function<void(const std::string& call)> onCall;

 private:
  void Record(const std::string& call);
  std::int64_t ModifiedTime(const std::string& name);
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
  int failSendAt = 0;  // 1-based number of the send refused for now (451 to RCPT)
  int killAtSend = 0;  // 1-based number of the send the service dies in
  int opens = 0;       // connections tried
  int sends = 0;       // messages tried
  std::string bearer;  // the token of the last login
  // Runs first at every Open and Send (see FakePop).
  std::function<void(const std::string& call)> onCall;
};

struct HttpCall {
  std::string url, body;
};

class FakeHttp : public net::HttpClient {
 public:
  void Configure(const std::string&, int) override {}
  net::HttpOutcome Post(const std::string& url, const std::string& body,
                        std::string* answer) override;

  // Answers formAnswers in turn; with none left, no answer comes.
  net::HttpAnswer PostForm(const std::string& url, const std::string& body) override;
  void Reach(const std::string& url) override { reached.push_back(url); }

  std::vector<HttpCall> calls;
  std::vector<std::string> reached;
  net::HttpOutcome outcome = net::HttpOutcome::Done;
  std::string answer = R"({"message-count":"1","messages":[{"status":"0"}]})";
  std::deque<net::HttpAnswer> formAnswers;
  // Runs first at every call (see FakePop).
  std::function<void(const std::string& url)> onCall;
};

// Fakes owned by a service under test, with pointers kept for the test.
struct FakeClients {
  FakePop* pop = nullptr;
  FakeFtp* ftp = nullptr;
  FakeSmtp* smtp = nullptr;
  FakeHttp* http = nullptr;
  FakeHttp* tokens = nullptr;
  net::Clients Take();  // creates the fakes and hands over ownership
};

}  // namespace testing_support
