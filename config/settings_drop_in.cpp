/*
 * Decides whether a dropped settings file may be taken over, and which servers new settings
 * affect. ReadDroppedSettings opens the file and checks its size, Refusal gathers owner, links and
 * access from that open file, and the bytes are read only when SettingsDropInRefusal finds no
 * reason against it. Errors and refusals both come back as findings with no text, so `taken` is
 * what tells a caller to use the result.
 */
#include "config/settings_drop_in.h"

#include <algorithm>

#include "platform/accounts.h"

namespace config {

std::string SettingsDropInRefusal(const DroppedSettings& file, const std::vector<unsigned>& trusted,
                                  unsigned service) {
  // User id 0 is root and passes unlisted. The first check that fails gives the reason, so a
  // stranger's file with two links is refused for its owner.
  if (file.owner != 0 && std::find(trusted.begin(), trusted.end(), file.owner) == trusted.end())
    return "it belongs to " + file.ownerName +
           ", neither root nor an account [Other] SettingsDropInFrom names";
  if (file.links != 1)
    return "it has " + std::to_string(file.links) + " links, and may be another file's name";
  for (const platform::FileAccess& a : file.access) {
    // 4 is read and 2 is write; an entry with execute alone, as in mode 0611, does not expose the
    // contents.
    if ((a.bits & 06) == 0) continue;
    // Only an entry for the service's user id is exempt. A group entry that can read still refuses
    // the file, even if the service belongs to that group.
    if (a.who == platform::FileAccess::Who::NamedUser && a.id == service) continue;
    return "others than its owner may read or write it, and it holds passwords (chmod 600; "
           "setfacl -m u:ACCOUNT:r lets the service's account read it)";
  }
  return "";
}

std::vector<std::string> AccountNames(const std::string& value) {
  std::vector<std::string> names;
  std::string name;
  // The added comma flushes the last name, so no separate step is needed after the loop.
  for (char c : value + ",") {
    if (c == ',' || c == ' ' || c == '\t') {
      if (!name.empty()) names.push_back(name);
      name.clear();
    } else {
      name += c;
    }
  }
  return names;
}

namespace {

// Why the open file is not taken over (see SettingsDropInRefusal), empty when
// it is; a name of `dropInFrom` that is no account is a finding.
platform::Status Refusal(platform::ReadableFile& file, const std::string& dropInFrom,
                         std::string* refusal, std::vector<Finding>* findings) {
  DroppedSettings dropped;
  dropped.owner = file.owner();
  dropped.ownerName = platform::AccountName(file.owner());
  dropped.links = file.links();
  platform::Status s = file.OthersAccess(&dropped.access);
  if (!s.ok()) return s;
  std::vector<unsigned> trusted;
  for (const std::string& name : AccountNames(dropInFrom)) {
    unsigned uid = 0;
    if (platform::AccountId(name, &uid)) {
      trusted.push_back(uid);
      // The empty text closes a finding logged under this key while the name was no account.
      findings->push_back({problem::kSettingsDropInFrom.Key(name), ""});
    } else {
      findings->push_back(
          {problem::kSettingsDropInFrom.Key(name),
           "[Other] SettingsDropInFrom names " + name + ", which is no account here"});
    }
  }
  *refusal = SettingsDropInRefusal(dropped, trusted, platform::ThisAccount());
  return s;
}

}  // namespace

DroppedSettingsFile ReadDroppedSettings(platform::FileSystem& files, const std::string& path,
                                        const std::string& dropInFrom, std::uint64_t limit) {
  DroppedSettingsFile dropped;
  std::unique_ptr<platform::ReadableFile> file;
  std::string refusal;
  platform::Status s = files.OpenForReading(path, &file);
  // Runs before Refusal, so a file that is too large yields no findings about account names.
  if (s.ok() && file->size() > limit) s = platform::TooLarge(file->size(), limit);
  if (s.ok()) s = Refusal(*file, dropInFrom, &refusal, &dropped.findings);
  if (s.ok() && refusal.empty()) s = platform::ReadAllOf(*file, &dropped.text);
  if (!s.ok()) {
    dropped.findings.push_back(
        {problem::kPrefsDropIn.Key(), "Cannot read the dropped settings file " + path + " (" +
                                          s.reason() + "); it is left where it is"});
    // Bytes read before a failure must not reach the caller.
    dropped.text.clear();
    return dropped;
  }
  if (!refusal.empty()) {
    dropped.findings.push_back(
        {problem::kSettingsDropIn.Key(),
         "Settings file " + path + " not taken over: " + refusal + "; it is left where it is"});
    return dropped;
  }
  dropped.taken = true;
  return dropped;
}

// Where the servers are reached from (the CA file, the time-out) changes
// every server's check.
ChangedServers ServersChanged(const SPrefs& before, const SPrefs& after) {
  // A new time-out alone marks both servers, even when their own settings are equal.
  const bool reach = after.CAFile != before.CAFile || after.NetTimeout != before.NetTimeout;
  return {reach || !(after.LabMail == before.LabMail), reach || !(after.FTP == before.FTP)};
}

}  // namespace config
