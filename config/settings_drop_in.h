// Whose settings file dropped into the store is taken over. The settings
// hold every password and server, so the file must come from root or from
// an account [Other] SettingsDropInFrom names, and nobody else may read or
// write it: the service reads it as its owner, or through an entry of its
// own in the file's access control list (setfacl -m u:karrowin:r). A file
// with more than one link could be another file's second name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/prefs.h"
#include "platform/file_system.h"
#include "platform/problem_kind.h"

namespace config {

// What the open file says of itself.
struct DroppedSettings {
  unsigned owner = 0;
  std::string ownerName;
  unsigned links = 1;
  std::vector<platform::FileAccess> access;  // who else may read or write it
};

// Why the file is not taken over, or empty when it is. `trusted` are the
// user ids of the accounts SettingsDropInFrom names; root is always
// trusted. `service` is the service's own account, which may read it.
std::string SettingsDropInRefusal(const DroppedSettings& file, const std::vector<unsigned>& trusted,
                                  unsigned service);

// The account names of a SettingsDropInFrom value, separated by commas or
// blanks.
std::vector<std::string> AccountNames(const std::string& value);

// The kinds of problem a settings take-over reports (see
// platform/problem_kind.h), in the order of their names.
namespace problem {
inline constexpr platform::ProblemKind kPrefsDropIn{"prefs-drop-in", platform::kNeedsPerson,
                                                    "a dropped settings file is taken over"};
inline constexpr platform::ProblemKind kSettingsDropIn{
    "settings-drop-in", platform::kNeedsPerson, "the dropped settings file is gone, or taken over"};
inline constexpr platform::ProblemKind kSettingsDropInFrom{
    "settings-drop-in-from", platform::kNeedsPerson,
    "[Other] SettingsDropInFrom names only accounts of this machine"};
inline constexpr const platform::ProblemKind* kAll[] = {&kPrefsDropIn, &kSettingsDropIn,
                                                        &kSettingsDropInFrom};
}  // namespace problem

// A problem the log names once under `key`; an empty text: it is over.
struct Finding {
  std::string key;
  std::string text;
};

// A dropped settings file as it was read, and what the log is to say of it.
struct DroppedSettingsFile {
  // The file is taken over with `text`, the bytes read and checked.
  bool taken = false;
  std::string text;
  std::vector<Finding> findings;
};

// Opens the settings file dropped at `path` and checks it through the one
// descriptor it then reads: what was checked is what is read. A file above
// `limit` bytes, one that cannot be read, and one SettingsDropInRefusal
// refuses are not taken, and stay where they are. `dropInFrom` is [Other]
// SettingsDropInFrom; a name in it that is no account is named too.
DroppedSettingsFile ReadDroppedSettings(platform::FileSystem& files, const std::string& path,
                                        const std::string& dropInFrom, std::uint64_t limit);

// The servers that settings taken over give other settings, to be checked
// anew.
struct ChangedServers {
  bool labMail = false;
  bool ftp = false;
};
ChangedServers ServersChanged(const SPrefs& before, const SPrefs& after);

}  // namespace config
