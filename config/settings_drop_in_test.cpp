#include "config/settings_drop_in.h"

#include <gtest/gtest.h>

namespace {

using config::DroppedSettings;
using platform::FileAccess;
using Who = platform::FileAccess::Who;

constexpr unsigned kService = 990, kAlice = 1001, kMallory = 1002;

std::vector<FileAccess> Mode(unsigned mode) { return platform::AccessOfMode(mode); }

TEST(SettingsDropIn, OnlyATrustedOwnersPrivateFileWithOneLinkIsTaken) {
  struct Case {
    const char* name;
    DroppedSettings file;
    std::string refusal;                       // the start of it; empty: taken
    std::vector<unsigned> trusted = {kAlice};  // SettingsDropInFrom
  };
  const std::string notTrusted = "it belongs to ";
  const std::string shared = "others than its owner may read or write it";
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
      EXPECT_EQ(got.rfind(c.refusal, 0), 0u) << c.name << ": " << got;
    }
  }
}

TEST(SettingsDropIn, AccountNamesAreSplitAtCommasAndBlanks) {
  EXPECT_EQ(config::AccountNames(""), std::vector<std::string>{});
  EXPECT_EQ(config::AccountNames("alice"), std::vector<std::string>{"alice"});
  EXPECT_EQ(config::AccountNames(" alice, bob  carol,,"),
            (std::vector<std::string>{"alice", "bob", "carol"}));
}

}  // namespace
