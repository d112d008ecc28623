// The accounts of the machine: who owns a file, and a process that becomes
// another account. Run as root, the operator's commands work the store as
// the account that runs the service, so that root never leaves a file the
// service cannot append to, replace or lock.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/file_system.h"

namespace platform {

struct Account {
  uid_t uid = 0;
  gid_t gid = 0;     // the account's own group
  std::string name;  // empty when the user id has no account
  bool operator==(const Account&) const = default;
};

bool RunningAsRoot();
// The account name of a user id, or "user N" when it has none.
std::string AccountName(unsigned uid);
// The user id of an account name; false when there is no such account.
bool AccountId(const std::string& name, unsigned* uid);
// The account this process runs as (its effective user id).
unsigned ThisAccount();
// The owner of what is at `path` (a link itself, not what it names).
std::optional<Account> OwnerOf(const std::string& path);
// The owner and mode bits (07777) of what is at `path`: of a link itself,
// or with `follow` of what it names; false when nothing is there.
bool OwnerAndModeOf(const std::string& path, unsigned* owner, unsigned* mode, bool follow = false);
// Owner, group and permission bits, as "owner root:staff, mode 2770".
std::string OwnerAndMode(const std::string& path);
// This process becomes `account` for good: its supplementary groups (as a
// login, or as systemd's User= gives them), its group and its user.
Status BecomeAccount(const Account& account);
// Runs `work` in a child process that becomes `account` first, and returns
// what `work` returned; an error when the child could not become it or died.
Status InChildAs(const Account& account, const std::function<std::string()>& work,
                 std::string* result);

}  // namespace platform
