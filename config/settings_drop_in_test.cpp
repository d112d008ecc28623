/*
 * Tests the take-over of dropped settings at three levels. The refusal rule and the splitting of
 * names run on plain values, without a disk. ReadDroppedSettings runs on real files in a temporary
 * folder, where owner, mode and size come from the system. The last test changes one setting at a
 * time and looks at which servers are marked for a new check.
 */
#include "config/settings_drop_in.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/accounts.h"
#include "platform/confined_file_system.h"
#include "tests/test_support.h"

namespace {

using config::DroppedSettings;
using platform::FileAccess;
using Who = platform::FileAccess::Who;

// None of these is 0, so no case passes by counting as root. The ids go straight to the rule and
// need not exist on the machine.
constexpr unsigned kService = 990, kAlice = 1001, kMallory = 1002;

// Turns a permission mode into the access entries the rule expects, so cases can be written as
// 0600 or 0640.
std::vector<FileAccess> Mode(unsigned mode) { return platform::AccessOfMode(mode); }

// Each case departs from an acceptable file in one respect, so a refusal can be traced to the
// check that gave it.
TEST(SettingsDropIn, OnlyATrustedOwnersPrivateFileWithOneLinkIsTaken) {
  struct Case {
    const char* name;
    DroppedSettings file;
    std::string refusal;                       // the start of it; empty: taken
    // Applies wherever a case leaves the list out. Only the case of the service's own file names
    // the service as well, which shows that being the service is not enough to be trusted as an
    // owner.
    std::vector<unsigned> trusted = {kAlice};  // SettingsDropInFrom
  };
  const std::string notTrusted = "it belongs to ";
  const std::string shared = "others than its owner may read or write it";
  // The service reads through its own entry while group and others have no bits, so nothing but
  // the exemption for the service is at work here.
  const std::vector<FileAccess> aclForService = {
      {Who::NamedUser, kService, 4}, {Who::Group, 0, 0}, {Who::Others, 0, 0}};
  for (const Case& c : {
           Case{"root's, 0600", {0, "root", 1, Mode(0600)}, ""},
           Case{"root's, read by the service's ACL entry", {0, "root", 1, aclForService}, ""},
           Case{"a named account's, 0600", {kAlice, "alice", 1, Mode(0600)}, ""},
           Case{"the service's own, named, 0600",
                {kService, "karrowin", 1, Mode(0600)},
                "",
                {kAlice, kService}},
           Case{"another account's",
                {kMallory, "mallory", 1, Mode(0600)},
                notTrusted + "mallory, neither root"},
           Case{"the service's own, not named (a file it wrote, renamed)",
                {kService, "karrowin", 1, Mode(0600)},
                notTrusted + "karrowin"},
           Case{"root's, 0640", {0, "root", 1, Mode(0640)}, shared},
           Case{"root's, 0604", {0, "root", 1, Mode(0604)}, shared},
           Case{"root's, 0620 (the group writes it)", {0, "root", 1, Mode(0620)}, shared},
           Case{"root's, 0611 (execute alone reads nothing)", {0, "root", 1, Mode(0611)}, ""},
           Case{"root's, another user's ACL entry",
                {0, "root", 1, {{Who::NamedUser, kMallory, 4}, {Who::Others, 0, 0}}},
                shared},
           Case{"root's, a group's ACL entry",
                {0, "root", 1, {{Who::NamedGroup, 50, 6}, {Who::Group, 0, 0}}},
                shared},
           Case{"root's, two links", {0, "root", 2, Mode(0600)}, "it has 2 links"},
       }) {
    const std::string got = config::SettingsDropInRefusal(c.file, c.trusted, kService);
    if (c.refusal.empty()) {
      EXPECT_EQ(got, "") << c.name;
    } else {
      // rfind with position 0 matches only at the start, so a case gives the opening words of the
      // reason and the rest may be reworded.
      EXPECT_EQ(got.rfind(c.refusal, 0), 0u) << c.name << ": " << got;
    }
  }
}

TEST(SettingsDropIn, AccountNamesAreSplitAtCommasAndBlanks) {
  EXPECT_EQ(config::AccountNames(""), std::vector<std::string>{});
  EXPECT_EQ(config::AccountNames("alice"), std::vector<std::string>{"alice"});
  // Covers a leading blank, a comma followed by a blank, a double blank and trailing commas; none
  // of them may produce an empty name.
  EXPECT_EQ(config::AccountNames(" alice, bob  carol,,"),
            (std::vector<std::string>{"alice", "bob", "carol"}));
}

// The dropped file as the take-over reads it: the bytes of a file it takes,
// and what the log is to say of each it does not.
TEST(SettingsDropIn, ADroppedFileIsReadOnlyWhenItMayBeTaken) {
  // The test's own account is named, so that the file it writes is trusted
  // whoever runs the tests.
  const std::string self = platform::AccountName(platform::ThisAccount());
  // The limit passed below is 20 bytes. The private file has 16 and fits; the one that is too
  // large has 27. That one expects no key for the account name, because the size is checked before
  // the names are looked up.
  struct Case {
    const char* name;
    const char* bytes;  // nullptr: no file
    unsigned mode;
    std::string dropInFrom;
    bool taken;
    std::vector<std::string> keys;  // of the findings, in order
    std::string text;               // the start of the last finding's text
  } cases[] = {
      {"private", "[Other]\nTimer=5\n", 0600, self, true, {"settings-drop-in-from:" + self}, ""},
      {"read by others",
       "[Other]\n",
       0644,
       self,
       false,
       {"settings-drop-in-from:" + self, "settings-drop-in"},
       "Settings file "},
      {"a name that is no account",
       "[Other]\n",
       0600,
       self + " no-such-account-here",
       true,
       {"settings-drop-in-from:" + self, "settings-drop-in-from:no-such-account-here"},
       "[Other] SettingsDropInFrom names no-such-account-here, which is no account here"},
      {"too large",
       "[Other]\nTimer=5\n0123456789\n",
       0600,
       self,
       false,
       {"prefs-drop-in"},
       "Cannot read the dropped settings file "},
      {"missing",
       nullptr,
       0600,
       self,
       false,
       {"prefs-drop-in"},
       "Cannot read the dropped settings file "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir dir;
    platform::ConfinedFileSystem files;
    // The file system is given the temporary folder as its only root, and the dropped file lies
    // inside it.
    files.SetRoots({dir.path()});
    const std::string path = dir / "network_service.ini";
    if (c.bytes) {
      testing_support::WriteAll(path, c.bytes);
      // Sets the mode explicitly, since the umask could have narrowed the one the file was created
      // with.
      ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    }
    const config::DroppedSettingsFile dropped =
        config::ReadDroppedSettings(files, path, c.dropInFrom, 20);
    EXPECT_EQ(dropped.taken, c.taken);
    // A refused file must give no text, even though it could be opened. The missing file's null
    // bytes are never used here, as that case is not taken.
    EXPECT_EQ(dropped.text, c.taken ? c.bytes : "");
    std::vector<std::string> keys;
    for (const config::Finding& f : dropped.findings) keys.push_back(f.key);
    EXPECT_EQ(keys, c.keys);
    // Guards the call to back() below, which is undefined on an empty vector.
    ASSERT_FALSE(dropped.findings.empty());
    EXPECT_EQ(dropped.findings.back().text.rfind(c.text, 0), 0u) << dropped.findings.back().text;
  }
}

TEST(SettingsDropIn, ServersGivenOtherSettingsAreCheckedAnew) {
  config::SPrefs before;
  before.LabMail.Server = "pop.example";
  before.FTP.Server = "ftp.example";
  struct Case {
    const char* name;
    // Lambdas that capture nothing convert to this plain function pointer.
    void (*change)(config::SPrefs&);
    bool labMail, ftp;
  } cases[] = {
      {"nothing", [](config::SPrefs&) {}, false, false},
      {"the mailbox's port", [](config::SPrefs& p) { p.LabMail.Port = 1110; }, true, false},
      {"the FTP password", [](config::SPrefs& p) { p.FTP.Password = "new"; }, false, true},
      {"the CA file", [](config::SPrefs& p) { p.CAFile = "/etc/ca.pem"; }, true, true},
      {"the time-out", [](config::SPrefs& p) { p.NetTimeout = 7; }, true, true},
      {"the SMTP server", [](config::SPrefs& p) { p.EMail.Server = "smtp.example"; }, false, false},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, so one change does not carry over into the next.
    config::SPrefs after = before;
    c.change(after);
    const config::ChangedServers changed = config::ServersChanged(before, after);
    EXPECT_EQ(changed.labMail, c.labMail) << c.name;
    EXPECT_EQ(changed.ftp, c.ftp) << c.name;
  }
}

}  // namespace
