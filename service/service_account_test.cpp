/*
 * Tries the choice of account on owners given in a table, so it needs neither files on disk nor
 * root rights.
 */
#include "service/service_account.h"

#include <gtest/gtest.h>

namespace {

using platform::Account;

// Root's commands work the store as the owner of the settings file, else
// of the store's Service folder, else as root.
TEST(ServiceAccount, TheFirstOwnerThatIsNotRoot) {
  const Account root{0, 0, "root"}, karrowin{990, 990, "karrowin"}, other{1001, 1001, "ann"};
  struct Case {
    const char* name;
    std::optional<Account> settings, serviceFolder;
    std::optional<Account> chosen;
    // The path expected with the account; empty where none is chosen, and not compared there.
    std::string because;
  } cases[] = {
      {"settings of the service's account", karrowin, root, karrowin, "/s.ini"},
      {"settings root's, Service folder the service's", root, karrowin, karrowin, "/st/Service"},
      {"both the service's", karrowin, other, karrowin, "/s.ini"},
      {"no settings file", std::nullopt, karrowin, karrowin, "/st/Service"},
      {"both root's", root, root, std::nullopt, ""},
      {"nothing there", std::nullopt, std::nullopt, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got =
        service::ServiceAccountOf({{"/s.ini", c.settings}, {"/st/Service", c.serviceFolder}});
    // Has to end the test on a mismatch: the lines below dereference both optionals.
    ASSERT_EQ(got.has_value(), c.chosen.has_value());
    // Both are empty here, which is a pass.
    if (!got) continue;
    EXPECT_EQ(got->first, *c.chosen);
    EXPECT_EQ(got->second, c.because);
  }
}

}  // namespace
