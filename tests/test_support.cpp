#include "tests/test_support.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "datafolder/log.h"
#include "datafolder/store_layout.h"
#include "net/outgoing_mail.h"
#include "net/smtp_failure.h"
#include "platform/datetime.h"
#include "stores/notification_history_file.h"

namespace testing_support {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "karrowin-XXXXXX").string();
  // mkdtemp writes the real name over the X's, so the string must be writable. On failure the path
  // stays empty, and the destructor then removes nothing.
  char* made = mkdtemp(pattern.data());
  path_ = made ? made : "";
}

TempDir::~TempDir() {
  // The error code keeps remove_all from throwing out of a destructor.
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

ReachableFolder::ReachableFolder() : owner_(::getpid()) {
  std::string pattern = (std::filesystem::temp_directory_path() / "karrowin-run-XXXXXX").string();
  // mkdtemp makes the folder for its owner alone (0700); 0755 lets other accounts enter and read
  // it.
  if (!mkdtemp(pattern.data()) || ::chmod(pattern.c_str(), 0755) != 0)
    throw std::runtime_error("cannot make a folder for other accounts in " + pattern);
  path_ = pattern;
}

ReachableFolder::~ReachableFolder() {
  // A forked child has a copy of this object; if its destructor ran there, the folder would vanish
  // under the parent.
  if (::getpid() != owner_) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ReachableFolder::Copy(const std::string& file) {
  namespace fs = std::filesystem;
  std::string copy = path_ + "/" + fs::path(file).filename().string();
  fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
  // The copy is open to everyone, and executable for everyone exactly when the owner could execute
  // the source file.
  const bool executable =
      (fs::status(file).permissions() & fs::perms::owner_exec) != fs::perms::none;
  if (::chmod(copy.c_str(), executable ? 0755 : 0644) != 0)
    throw std::runtime_error("cannot open " + copy + " to other accounts");
  return copy;
}

const std::string& ReachableBinary() {
  // Copied once per process, at the first call, and removed at its exit. The folder is declared
  // before the path that points into it.
  static ReachableFolder folder;
  static const std::string binary = folder.Copy(KARROWIN_BINARY);
  return binary;
}

// A file that cannot be opened gives "", just as an empty one does.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  // Moves on by one character, so overlapping matches count: "aa" is found twice in "aaa".
  for (size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) ++n;
  return n;
}

std::vector<SAMPLESPACE::SEvent> HistoryRecords(const std::string& path) {
  std::vector<SAMPLESPACE::SEvent> records;
  // When the file does not open, the list simply stays empty.
  if (std::unique_ptr<platform::ReadableFile> file = Open(path))
    stores::ScanHistory(*file, [&](const SAMPLESPACE::SEvent& r) { records.push_back(r); });
  return records;
}

void WriteAll(const std::string& path, const std::string& bytes) {
  // Makes the missing parent folders first, so a test can write to a path it has not prepared.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

bool IsFile(const std::string& path) {
  std::error_code ignored;
  // symlink_status does not follow links: a link to a file is not a file here, nor is a missing
  // path.
  return std::filesystem::symlink_status(path, ignored).type() ==
         std::filesystem::file_type::regular;
}

bool IsFolder(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::symlink_status(path, ignored).type() ==
         std::filesystem::file_type::directory;
}

void SetModified(const std::string& path, double when) {
  const platform::DateTimeParts t = platform::DecodeDateTime(when);
  std::tm local{};
  // std::tm counts years from 1900 and months from 0, so December 2025 becomes 125 and 11.
  local.tm_year = t.year - 1900;
  local.tm_mon = t.month - 1;
  local.tm_mday = t.day;
  local.tm_hour = t.hour;
  local.tm_min = t.minute;
  local.tm_sec = t.second;
  // Lets mktime work out whether summer time applies on that date.
  local.tm_isdst = -1;
  // Milliseconds become nanoseconds: 250 gives 250000000.
  const timespec at{std::mktime(&local), t.millisecond * 1000000L};
  // Access and modification time both get the value. The flag below changes a link itself, not its
  // target.
  const timespec times[2] = {at, at};
  if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
    throw std::runtime_error("cannot set the time of " + path);
}

unsigned Mode(const std::string& path) {
  struct stat st {};
  // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits: 0100644
  // gives 0644. A missing path gives 0, the same as a file without permissions.
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

void LayOutStore(const std::string& store) {
  for (const std::string& folder : datafolder::StoreFolderPaths(store))
    std::filesystem::create_directories(folder);
  // Each history starts with nothing but the XML declaration, as a history without records.
  for (const std::string& file : datafolder::HistoryFiles(datafolder::StoreFilePaths(store)))
    WriteAll(file, datafolder::kXmlDeclaration);
}

std::vector<std::string> TemporaryFilesIn(const std::string& folder) {
  std::vector<std::string> found;
  // Looks at this folder only, not at those inside it.
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().filename().string().rfind(platform::kTemporaryPrefix, 0) == 0)
      found.push_back(entry.path());
  return found;
}

std::unique_ptr<platform::ReadableFile> Open(const std::string& path) {
  std::unique_ptr<platform::ReadableFile> file;
  // The status is not passed on; callers have to check the pointer.
  Files(platform::ParentFolder(path)).OpenForReading(path, &file);
  return file;  // an open file needs no file system
}

InMemoryFiles::InMemoryFiles() {
  files.SetRoots({dir.path()});
  files.CreateFolder(dir.path());
}

platform::FileSystem& InMemoryFiles::Files(const std::string&) { return files; }

std::string InMemoryFiles::ReadAll(const std::string& path) {
  std::string bytes;
  // A failed read gives "", as the ReadAll for real files does.
  return files.ReadFile(path, &bytes).ok() ? bytes : "";
}

void InMemoryFiles::WriteAll(const std::string& path, const std::string& bytes) {
  if (!files.CreateFolders(platform::ParentFolder(path)).ok() ||
      !files.WriteFileAtomic(path, bytes).ok())
    throw std::runtime_error("cannot write " + path + " in memory");
}

std::unique_ptr<platform::ReadableFile> InMemoryFiles::Open(const std::string& path) {
  std::unique_ptr<platform::ReadableFile> file;
  files.OpenForReading(path, &file);
  return file;
}

bool InMemoryFiles::IsFile(const std::string& path) { return files.IsFile(path); }

// Runs the check in a fork, so what it does to its process, such as giving up root, does not touch
// the test. The failure text comes back through a pipe, and "" means success.
std::string InChildProcess(const std::function<std::string()>& check) {
  int pipe[2];
  if (::pipe(pipe) != 0) return "cannot make a pipe";
  const pid_t child = ::fork();
  if (child < 0) return "cannot fork";
  // The child leaves with _exit, which skips exit handlers and static destructors that belong to
  // the parent's copy of the objects.
  if (child == 0) {
    ::close(pipe[0]);
    const std::string failure = check();
    (void)!::write(pipe[1], failure.data(), failure.size());
    ::_exit(0);
  }
  ::close(pipe[1]);
  std::string failure;
  char buffer[256];
  // Reads to the end before waiting: a child with more text than the pipe holds would block in
  // write while the parent waited for it. The end only comes because the parent has closed its own
  // write end.
  for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
    failure.append(buffer, static_cast<size_t>(n));
  ::close(pipe[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child that crashed may have written nothing, which alone would look like success.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return failure + " (the child died)";
  return failure;
}

std::string AsUnprivileged(const std::function<std::string()>& check) {
  // Root passes over file permissions, so a check of refused access has to run as another user;
  // any other account can run it directly.
  if (::geteuid() != 0) return check();
  return InChildProcess([&]() -> std::string {
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody) return "no user nobody";
    // The order matters: groups first, then group id, then user id, because without root the
    // process may no longer change its groups. Setting the real, effective and saved ids together
    // leaves no way back.
    if (::setgroups(0, nullptr) != 0 ||
        ::setresgid(nobody->pw_gid, nobody->pw_gid, nobody->pw_gid) != 0 ||
        ::setresuid(nobody->pw_uid, nobody->pw_uid, nobody->pw_uid) != 0)
      return "cannot become nobody";
    return check();
  });
}

FakeNotifySocket::FakeNotifySocket(long long watchdogUsec) {
  const std::string path = dir_ / "notify";
  // Datagrams keep each notification a message of its own, and the non-blocking flag lets Received
  // stop when the queue is empty.
  socket_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copies one byte less than the field holds, so the zeroed address keeps its terminator.
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    throw std::runtime_error("cannot bind the fake notify socket " + path);
  ::setenv("NOTIFY_SOCKET", path.c_str(), 1);
  ::setenv("WATCHDOG_USEC", std::to_string(watchdogUsec).c_str(), 1);
}

FakeNotifySocket::~FakeNotifySocket() {
  ::unsetenv("NOTIFY_SOCKET");
  ::unsetenv("WATCHDOG_USEC");
  ::close(socket_);
}

std::vector<std::string> FakeNotifySocket::Received() {
  std::vector<std::string> messages;
  char buffer[512];
  // Ends at the error for an empty queue. An empty datagram returns 0 and still counts, hence ">=
  // 0"; anything beyond 512 bytes of a message is cut off.
  for (ssize_t n; (n = ::recv(socket_, buffer, sizeof buffer, 0)) >= 0;)
    messages.emplace_back(buffer, static_cast<size_t>(n));
  return messages;
}

bool FakeNotifySocket::QuietFor(int ms) {
  pollfd ready{socket_, POLLIN, 0};
  // Zero means the time ran out with nothing to read. A message that is waiting stays in the queue
  // for Received.
  return ::poll(&ready, 1, ms) == 0;
}

// Keeps `uidls` parallel to `mailbox`, so a test may just append messages: with three messages and
// one UIDL, the first keeps its name and two new ones are made. Surplus names are cut.
void FakePop::NameNewMessages() {
  uidls.resize(std::min(uidls.size(), mailbox.size()));
  // Unique across fakes, as a restarted service meets the same server.
  static int lastUid = 0;
  while (uidls.size() < mailbox.size()) uidls.push_back("u" + std::to_string(++lastUid));
}

// Callers record before they check for errors, so refused calls appear in `calls` too, and the
// hook can still change the state the call will meet.
void FakePop::Record(const std::string& call) {
  calls.push_back(call);
  if (onCall) onCall(call);
}

void FakePop::Open() {
  Record("open");
  // The token is fetched before failOpen is looked at, so a refused connection has asked for one
  // as well.
  if (settings.oauth) bearer = settings.oauth->AccessToken();
  if (failOpen) throw net::NetError("connection refused");
  open = true;
  listed_ = false;
  // Deletions count only when a session ends with Close, so marks left by a broken session are
  // forgotten.
  marked.clear();
  NameNewMessages();
}

void FakePop::Greet() {
  Record("greet");
  if (failOpen) throw net::NetError("connection refused");
}

std::string FakePop::Uidl(int n) {
  Record("uidl " + std::to_string(n));
  if (!open) throw net::NetError("not connected");
  NameNewMessages();
  // Message numbers start at 1; at() throws for one beyond the mailbox.
  return noUidl ? "" : uidls.at(static_cast<size_t>(n - 1));
}

int FakePop::MessageCount() {
  if (!open) throw net::NetError("not connected");
  return static_cast<int>(mailbox.size());
}

std::int64_t FakePop::MessageSize(int n) {
  if (!open) throw net::NetError("not connected");
  // One listing serves the whole session: asking for three sizes records "list" once.
  if (!listed_) Record("list");
  listed_ = true;
  return static_cast<std::int64_t>(mailbox.at(static_cast<size_t>(n - 1)).size());
}

void FakePop::Prefetch(int n) { Record("prefetch " + std::to_string(n)); }

std::string FakePop::Retrieve(int n) {
  Record("retr " + std::to_string(n));
  if (!open) throw net::NetError("not connected");
  // Killed stands for the death of the process. failRetrieveAt is a lost connection instead: it
  // clears `open`, so later calls fail until the next Open.
  if (n == killAtRetrieve) throw Killed();
  if (n == failRetrieveAt) {
    open = false;
    throw net::NetError("connection reset");
  }
  return mailbox.at(static_cast<size_t>(n - 1));
}

void FakePop::Delete(int n) {
  Record("dele " + std::to_string(n));
  if (!open) throw net::NetError("not connected");
  // Only marks the message; Close removes it, so the numbers stay the same during the session.
  marked.push_back(n);
}

void FakePop::Close() {
  Record("quit");
  if (!open) throw net::NetError("not connected");
  open = false;
  // The session is over but nothing is deleted, so the marked messages are there again at the next
  // Open.
  if (failClose) throw net::NetError("quit failed");
  // Noted now because `marked` is cleared before it is needed.
  const bool deleted = !marked.empty();
  NameNewMessages();
  std::vector<std::string> kept, keptUidls;
  for (size_t i = 0; i < mailbox.size(); ++i) {
    bool gone = false;
    // Marks count from 1 and `i` from 0: with mark 2, a mailbox of a, b, c keeps a and c, together
    // with their UIDLs.
    for (int m : marked) gone |= m == static_cast<int>(i + 1);
    if (gone) continue;
    kept.push_back(mailbox[i]);
    keptUidls.push_back(uidls[i]);
  }
  mailbox = kept;
  uidls = keptUidls;
  marked.clear();
  // Dies after the server has deleted but before the caller hears of it, and only if something was
  // deleted.
  if (killAfterClose && deleted) throw Killed();
}

FakeFtp::FakeFtp() {
  // Naming a key in the map is enough to create an empty folder.
  folders["/home/Uploads"];
  for (const char* name :
       {"LabResults", "Samples", "Stations", "Boreholes", "Projects", "Schedules"})
    folders[std::string("/home/Uploads/") + name];
}

void FakeFtp::Record(const std::string& call) {
  calls.push_back(call);
  if (onCall) onCall(call);
}

void FakeFtp::Open() {
  Record("open");
  if (failOpen) throw net::NetError("connection refused");
  open = true;
  cwd = loginDir;
}

void FakeFtp::ChangeToParentDir() {
  if (!open) throw net::NetError("not connected");
  size_t slash = cwd.find_last_of('/');
  // From "/home/Uploads" this goes to "/home" and then to "", which stands for the root, since
  // ChangeCurrentDir puts "/" before each name.
  cwd = slash == 0 || slash == std::string::npos ? "" : cwd.substr(0, slash);
}

void FakeFtp::ChangeCurrentDir(const std::string& name) {
  if (!open) throw net::NetError("not connected");
  std::string next = cwd + "/" + name;
  // Checked before `cwd` changes, so a failed change leaves the client where it was.
  if (!folders.count(next)) throw net::NetError("550 no such folder " + next);
  cwd = next;
}

std::vector<net::RemoteFile> FakeFtp::GetList(const std::string& mask) {
  if (!open) throw net::NetError("not connected");
  std::vector<net::RemoteFile> files;
  for (const auto& [name, bytes] : folders[cwd])
    if (fnmatch(mask.c_str(), name.c_str(), FNM_CASEFOLD) == 0)
      files.push_back({name, unlistedSizes ? -1 : static_cast<std::int64_t>(bytes.size()),
                       unlistedTimes ? -1 : ModifiedTime(name)});
  return files;
}

std::int64_t FakeFtp::ModifiedTime(const std::string& name) {
  const auto& folder = times[cwd];
  const auto it = folder.find(name);
  // Files without a time set by the test all share one fixed time.
  return it == folder.end() ? 1000000000 : it->second;
}

net::RemoteFile FakeFtp::Look(const std::string& remote) {
  // Goes into a list of its own, so tests that compare `calls` do not see looks; the hook hears of
  // both.
  looks.push_back(remote);
  if (onCall) onCall("look " + remote);
  if (!open) throw net::NetError("not connected");
  const auto& folder = folders[cwd];
  const auto it = folder.find(remote);
  if (it == folder.end()) throw net::NetError("550 no such file");
  return {remote, static_cast<std::int64_t>(it->second.size()),
          noLookTimes ? -1 : ModifiedTime(remote)};
}

void FakeFtp::GetFile(const std::string& remote, platform::WritableFile& local) {
  Record("get " + remote);
  if (!open) throw net::NetError("not connected");
  // Fails before a byte is written, so the local file gets nothing.
  if (remote == failGet) throw net::NetError("426 transfer aborted");
  auto& folder = folders[cwd];
  auto it = folder.find(remote);
  if (it == folder.end()) throw net::NetError("550 no such file");
  platform::Status s = local.Append(it->second);
  if (!s.ok()) throw net::NetError("cannot write " + local.path() + ": " + s.reason());
}

void FakeFtp::Delete(const std::string& remote) {
  Record("dele " + remote);
  if (!open) throw net::NetError("not connected");
  // The file stays on the server, although the service did ask for its deletion.
  if (remote == failDelete) throw net::NetError("421 connection lost");
  if (!folders[cwd].erase(remote)) throw net::NetError("550 no such file");
}

void FakeFtp::PutFile(platform::ReadableFile& local, const std::string& remote) {
  Record("put " + remote);
  if (!open) throw net::NetError("not connected");
  std::string bytes;
  char buffer[4096];
  // Reads on from the number of bytes gathered so far until a read gives none: 10000 bytes come as
  // 4096, 4096, 1808 and 0. The remote file is set only afterwards, so a failed read leaves no
  // partial upload.
  for (size_t got = 0;; bytes.append(buffer, got)) {
    platform::Status s = local.Read(bytes.size(), sizeof buffer, buffer, &got);
    if (!s.ok()) throw net::NetError("cannot read " + local.path() + ": " + s.reason());
    if (got == 0) break;
  }
  folders[cwd][remote] = bytes;
}

void FakeFtp::Close() {
  Record("close");
  open = false;
}

namespace {

// The fake's own short wording, which the tests of the service match; the
// real client's texts have a table of their own.
[[noreturn]] void Refuse(const std::string& command, int reply) {
  // The kind of failure comes from the classifier in net, not from the fake, so the service meets
  // the same distinctions here.
  net::SmtpRefusal refusal{command, reply, "", "", ""};
  throw net::NetError("fake SMTP: " + (command.empty() ? std::string("greeting") : command) +
                          " refused with " + std::to_string(reply),
                      net::ClassifySmtpFailure(refusal));
}

}  // namespace

void FakeSmtp::Open() {
  if (onCall) onCall("open");
  ++opens;
  if (settings.oauth) bearer = settings.oauth->AccessToken();
  if (failOpen) throw net::NetError("connection refused");
  // Only the commands of connecting and logging in are met here, with "" for the greeting; Send
  // handles the rest. The first match in the test's list decides.
  for (const Refusal& r : refusals)
    if (r.command == "" || r.command == "EHLO" || r.command == "STARTTLS" || r.command == "AUTH")
      Refuse(r.command, r.reply);
  open = true;
}

void FakeSmtp::Send(const net::OutgoingMail& mail) {
  if (onCall) onCall("send");
  if (!open) throw net::NetError("not connected");
  // Counts attempts, failed ones included, and is not reset by Open, so killAtSend and failSendAt
  // count from 1 across sessions. A call without a connection is not counted.
  ++sends;
  if (sends == killAtSend) throw Killed();
  if (sends == failSendAt) Refuse("RCPT", 451);
  net::BuildMail(mail);  // addresses it cannot use fail as they would on the wire
  // The outer loop follows the order of SMTP, so a refused MAIL wins over a refused DATA wherever
  // they stand in the list. A refusal without an address meets every mail; otherwise its address
  // must occur in `to`. Only a mail that passes all of them reaches `sent`.
  for (const char* command : {"MAIL", "RCPT", "DATA"})
    for (const Refusal& r : refusals)
      if (r.command == command &&
          (r.address.empty() || mail.to.find(r.address) != std::string::npos))
        Refuse(r.command, r.reply);
  sent.push_back(mail);
}

net::HttpOutcome FakeHttp::Post(const std::string& url, const std::string& body,
                                std::string* reply) {
  if (onCall) onCall(url);
  calls.push_back({url, body});
  // For any other outcome the caller's `reply` is left untouched.
  if (outcome == net::HttpOutcome::Done) *reply = answer;
  return outcome;
}

net::HttpAnswer FakeHttp::PostForm(const std::string& url, const std::string& body) {
  if (onCall) onCall(url);
  calls.push_back({url, body});
  // Answers are used up in order, one per call; when none is left, the server counts as
  // unreachable.
  if (formAnswers.empty()) throw net::NetError("Failed to connect to the server");
  net::HttpAnswer next = formAnswers.front();
  formAnswers.pop_front();
  return next;
}

net::Clients FakeClients::Take() {
  net::Clients c;
  auto p = std::make_unique<FakePop>();
  auto f = std::make_unique<FakeFtp>();
  auto s = std::make_unique<FakeSmtp>();
  auto h = std::make_unique<FakeHttp>();
  auto t = std::make_unique<FakeHttp>();
  // Taken before the moves below empty the owners. These pointers are good only while the receiver
  // keeps the clients, and the next Take points them at new ones.
  pop = p.get();
  ftp = f.get();
  smtp = s.get();
  http = h.get();
  tokens = t.get();
  c.pop = std::move(p);
  c.ftp = std::move(f);
  c.smtp = std::move(s);
  c.http = std::move(h);
  c.tokens = std::move(t);
  return c;
}

std::string HandledLedgerLines(const std::string& ledgerText) {
  std::string handled;
  size_t start = 0;
  // Only lines ended by a newline count, so a half-written last line is passed over:
  // "pop\ta\nx\t1\nftp\tb" gives just "pop\ta\n".
  for (size_t end; (end = ledgerText.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = ledgerText.substr(start, end + 1 - start);
    if (line.rfind("pop\t", 0) == 0 || line.rfind("ftp\t", 0) == 0) handled += line;
  }
  return handled;
}

}  // namespace testing_support
