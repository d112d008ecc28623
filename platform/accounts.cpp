/*
 * Looks up accounts and file owners, and runs work under another account. InChildAs forks, the
 * child calls BecomeAccount and sends the text of the work through a pipe, and its exit code tells
 * the parent how it ended: 0 for done, 2 when it could not change account, 3 when the pipe failed.
 * The change of account is for good, so it is made in the child and the parent keeps its own
 * identity.
 */
#include "platform/accounts.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace platform {
namespace {

std::string UserName(uid_t uid) {
  const passwd* user = ::getpwuid(uid);
  return user ? user->pw_name : std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  const group* g = ::getgrgid(gid);
  return g ? g->gr_name : std::to_string(gid);
}

}  // namespace

bool RunningAsRoot() { return ::geteuid() == 0; }

std::string AccountName(unsigned uid) {
  const passwd* user = ::getpwuid(static_cast<uid_t>(uid));
  return user ? std::string(user->pw_name) : "user " + std::to_string(uid);
}

bool AccountId(const std::string& name, unsigned* uid) {
  const passwd* user = name.empty() ? nullptr : ::getpwnam(name.c_str());
  if (user) *uid = user->pw_uid;
  return user != nullptr;
}

unsigned ThisAccount() { return ::geteuid(); }

std::optional<Account> OwnerOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  Account account{st.st_uid, st.st_gid, ""};
  // The account's own group replaces the file's, which stays only for a user id without an
  // account.
  if (const passwd* user = ::getpwuid(st.st_uid)) {
    account.gid = user->pw_gid;
    account.name = user->pw_name;
  }
  return account;
}

bool OwnerAndModeOf(const std::string& path, unsigned* owner, unsigned* mode, bool follow) {
  struct stat st {};
  if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return false;
  *owner = st.st_uid;
  *mode = st.st_mode & 07777;
  return true;
}

std::string OwnerAndMode(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return Status::FromErrno(errno).reason();
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  return "owner " + UserName(st.st_uid) + ":" + GroupName(st.st_gid) + ", mode " + mode;
}

Status BecomeAccount(const Account& account) {
  // The user id goes last: once root is given up, the groups could no longer be changed. All three
  // ids of each kind are set, so none is left to return to.
  const int groups = account.name.empty() ? ::setgroups(0, nullptr)
                                          : ::initgroups(account.name.c_str(), account.gid);
  if (groups != 0 || ::setresgid(account.gid, account.gid, account.gid) != 0 ||
      ::setresuid(account.uid, account.uid, account.uid) != 0)
    return Status::FromErrno(errno);
  return Status();
}

Status InChildAs(const Account& account, const std::function<std::string()>& work,
                 std::string* result) {
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) return Status::FromErrno(errno);
  // Output still buffered would be copied by the fork and could be written twice.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) {
    const int code = errno;
    ::close(pipe[0]);
    ::close(pipe[1]);
    return Status::FromErrno(code);
  }
  if (child == 0) {
    ::close(pipe[0]);
    if (!BecomeAccount(account).ok()) ::_exit(2);
    const std::string out = work();
    for (size_t at = 0; at < out.size();) {
      const ssize_t n = ::write(pipe[1], out.data() + at, out.size() - at);
      if (n <= 0) ::_exit(3);
      at += static_cast<size_t>(n);
    }
    ::_exit(0);
  }
  ::close(pipe[1]);
  result->clear();
  char buffer[4096];
  // Read to the end before waiting: a child with more text than the pipe holds would block in
  // write and never exit. The end is seen only because the parent closed its own write end.
  for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    result->append(buffer, static_cast<size_t>(n));
  }
  ::close(pipe[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return Status();
  if (WIFEXITED(status) && WEXITSTATUS(status) == 2)
    return Status::Error(EPERM, "cannot become " + account.name);
  return Status::Error(ECHILD, "the child process that works as " + account.name + " failed");
}

}  // namespace platform
