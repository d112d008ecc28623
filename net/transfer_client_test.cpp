/*
 * Checks with two fakes that the configured protocol decides which client is opened, and that an
 * unknown protocol opens neither.
 */
#include "net/transfer_client.h"

#include <gtest/gtest.h>

#include "tests/test_support.h"

namespace {

using testing_support::FakeFtp;

TEST(TransferClient, TheProtocolChoosesTheClient) {
  struct Case {
    const char* protocol;
    int ftpOpens, sftpOpens;
    bool refused;
  };
  const Case cases[] = {
      {"ftp", 1, 0, false},
      {"FTP", 1, 0, false},
      {"sftp", 0, 1, false},
      {"Sftp", 0, 1, false},
      // Neither: a typing error must not send the password over plain FTP.
      {"ftps", 0, 0, true},
      {"", 1, 0, false},  // left empty: the default
  };
  for (const Case& c : cases) {
    auto ftp = std::make_unique<FakeFtp>();
    auto sftp = std::make_unique<FakeFtp>();
    // Taken before the move: the client owns the fakes from then on, and these references stay
    // valid while it lives.
    FakeFtp& f = *ftp;
    FakeFtp& s = *sftp;
    net::TransferClient client(std::move(ftp), std::move(sftp));
    net::ServerSettings settings;
    settings.protocol = c.protocol;
    client.Configure(settings);
    // Configure accepts "ftps" silently; the error comes only from Open.
    if (c.refused) {
      EXPECT_THROW(client.Open(), net::NetError) << c.protocol;
    } else {
      client.Open();
      client.ChangeToParentDir();
      client.ChangeCurrentDir("Uploads");
      client.Close();
    }
    const auto opens = [](const FakeFtp& fake) {
      return std::count(fake.calls.begin(), fake.calls.end(), "open");
    };
    EXPECT_EQ(opens(f), c.ftpOpens) << c.protocol;
    EXPECT_EQ(opens(s), c.sftpOpens) << c.protocol;
    // Both clients get the settings as written, chosen or not, even when Open refuses.
    EXPECT_EQ(f.settings.protocol, c.protocol);
    EXPECT_EQ(s.settings.protocol, c.protocol);
  }
}

}  // namespace
