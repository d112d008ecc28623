// The SFTP client against the test sshd: a chrooted internal-sftp account
// whose login folder's parent holds the upload folders, as on the FTP
// server.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <filesystem>

#include "net/sftp_client.h"
#include "tests/integration/test_servers.h"
#include "tests/test_support.h"

namespace fs = std::filesystem;
using integration::EmptyFolder;
using integration::Env;
using integration::SftpSettings;
using integration::SftpUploads;
using testing_support::ReadAll;
using testing_support::TempDir;
using testing_support::WriteAll;

namespace {

// Runs the libssh2 client against the test sshd and checks its work from the other side, by
// reading and writing the upload folders directly on disk. EnterUploads opens a session and walks
// to a folder, Get downloads into the temporary folder, and the caller closes the session. The
// host key and login tests run tables of settings in which an empty refusal means the connection
// must succeed. Both upload folders are emptied around each test, which the exact listings depend
// on.
class SftpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_TEST_SERVERS();
    for (const char* sub : {"Samples", "Schedules"}) EmptyFolder(SftpUploads(sub));
  }
  void TearDown() override {
    // TearDown also runs after SetUp has stopped at the server check, when there are no folders to
    // empty.
    if (!integration::ServersAvailable()) return;
    for (const char* sub : {"Samples", "Schedules"}) EmptyFolder(SftpUploads(sub));
  }
  // Opens for appending, so each download needs a path of its own or its bytes would follow older
  // ones. What GetFile throws passes through to the caller; a failed ASSERT leaves only this
  // helper, not the test.
  void Get(net::FtpClient& sftp, const std::string& remote, const std::string& path) {
    std::unique_ptr<platform::WritableFile> file;
    ASSERT_TRUE(testing_support::Files(local.path()).OpenForAppending(path, &file, nullptr).ok());
    sftp.GetFile(remote, *file);
    ASSERT_TRUE(file->Close().ok());
  }
  // The order is the path itself: the session starts in the login folder, and Uploads is reached
  // only through its parent. Works again on the same client after Close.
  void EnterUploads(net::FtpClient& sftp, const std::string& kind) {
    sftp.Open();
    sftp.ChangeToParentDir();
    sftp.ChangeCurrentDir("Uploads");
    sftp.ChangeCurrentDir(kind);
  }
  TempDir local;
};

// Sorted, because a server may list a folder in any order. The order is by byte, so capitals come
// before small letters.
std::vector<std::string> Names(const std::vector<net::RemoteFile>& files) {
  std::vector<std::string> names;
  for (const net::RemoteFile& file : files) names.push_back(file.name);
  std::sort(names.begin(), names.end());
  return names;
}

// Sets access and modification time alike, in whole seconds, so the value can be compared exactly
// with what the client reports.
void SetModified(const std::string& path, std::int64_t seconds) {
  const utimbuf times{static_cast<time_t>(seconds), static_cast<time_t>(seconds)};
  ASSERT_EQ(::utime(path.c_str(), &times), 0) << path;
}

TEST_F(SftpTest, ListGetDeleteAndPutThroughTheParentOfTheLoginFolder) {
  std::string bytes;
  // Any 256 bytes in a row from a multiple of 256 hold every byte value, so a text conversion
  // would show. The i / 256 term shifts each block by one (byte 0 is 0, byte 256 is 1), so
  // neighbouring blocks differ and a lost or swapped one is noticed.
  for (size_t i = 0; i < 700000; ++i) bytes += static_cast<char>((i * 7 + i / 256) % 256);
  WriteAll(SftpUploads("Samples/P1_Sample_3_Station_A.xml"), bytes);
  WriteAll(SftpUploads("Samples/P2_SAMPLE_4.XML"), "<x/>");
  WriteAll(SftpUploads("Samples/report.pdf"), "%PDF");
  WriteAll(SftpUploads("Samples/line\nbreak.xml"), "named so");
  // The folder and the link both match *.xml by name, so only their type can keep them out of the
  // list. The link points at an existing regular file, which shows that links are not followed.
  fs::create_directory(SftpUploads("Samples/folder.xml"));
  fs::create_symlink("report.pdf", SftpUploads("Samples/link.xml"));
  // A fixed time, so that a client reporting the time of writing or of listing would fail.
  SetModified(SftpUploads("Samples/P2_SAMPLE_4.XML"), 1778403600);

  net::Libssh2SftpClient sftp;
  sftp.Configure(SftpSettings());
  EnterUploads(sftp, "Samples");
  // The pattern has to match without regard to case, as P2_SAMPLE_4.XML is expected in the result.
  const std::vector<net::RemoteFile> listed = sftp.GetList("*.xml");
  const std::vector<std::string> names = Names(listed);
  // Folders and links are left out; a name is taken as the server gives it.
  EXPECT_EQ(names, (std::vector<std::string>{"P1_Sample_3_Station_A.xml", "P2_SAMPLE_4.XML",
                                             "line\nbreak.xml"}));
  for (const net::RemoteFile& file : listed) {
    const std::string path = SftpUploads("Samples/" + file.name);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(file.size, st.st_size) << file.name;
    EXPECT_EQ(file.modified, st.st_mtime) << file.name;
    // Look must agree with the listing in whatever RemoteFile compares, not just in the name.
    EXPECT_EQ(sftp.Look(file.name), file);
  }
  EXPECT_EQ(sftp.Look("P2_SAMPLE_4.XML").modified, 1778403600);

  // The local name comes from the length of the remote one, which avoids a line break in it. The
  // lengths are 25, 15 and 14, so no two downloads share a file, and got-25 is the large one.
  for (const std::string& name : names)
    Get(sftp, name, local / ("got-" + std::to_string(name.size())));
  EXPECT_EQ(ReadAll(local / "got-25"), bytes);
  for (const std::string& name : names) sftp.Delete(name);
  // folder.xml and link.xml are still there; the list is empty because they are never part of it.
  EXPECT_TRUE(sftp.GetList("*.xml").empty());
  EXPECT_TRUE(fs::exists(SftpUploads("Samples/report.pdf")));
  sftp.Close();

  WriteAll(local / "Schedule42.xml", bytes);
  EnterUploads(sftp, "Schedules");
  // The remote name is given apart from the local one and lands in the folder entered last.
  sftp.PutFile(*testing_support::Open(local / "Schedule42.xml"), "7_Schedule_42.xml");
  sftp.Close();
  EXPECT_EQ(ReadAll(SftpUploads("Schedules/7_Schedule_42.xml")), bytes);
}

TEST_F(SftpTest, MissingFoldersAndFilesAndPathsForNamesFail) {
  WriteAll(SftpUploads("Samples/a.xml"), "a");
  net::Libssh2SftpClient sftp;
  sftp.Configure(SftpSettings());
  EnterUploads(sftp, "Samples");
  try {
    sftp.ChangeCurrentDir("NoSuchFolder");
    ADD_FAILURE() << "entered a missing folder";
  } catch (const net::NetError& e) {
    EXPECT_EQ(std::string(e.what()),
              "SFTP server 127.0.0.1:" + Env("TEST_SFTP_PORT") +
                  ": change to folder NoSuchFolder failed (no such file or folder)");
  }
  // The failed change must leave the session usable and still in Samples.
  EXPECT_EQ(Names(sftp.GetList("*.xml")), std::vector<std::string>{"a.xml"});
  EXPECT_THROW(Get(sftp, "missing.xml", local / "missing.xml"), net::NetError);
  EXPECT_THROW(sftp.Delete("missing.xml"), net::NetError);
  // From Samples this path leads to a file that exists, so the deletion can fail only because a
  // path is refused where a name is expected. The check after Close confirms the file stayed.
  EXPECT_THROW(sftp.Delete("../Samples/a.xml"), net::NetError);
  EXPECT_THROW(sftp.Look("missing.xml"), net::NetError);
  sftp.Close();
  EXPECT_TRUE(fs::exists(SftpUploads("Samples/a.xml")));
}

// The known_hosts file the test writes: the server's own line, or another
// key for the same host.
std::string KnownHosts(const TempDir& dir, bool right) {
  std::string line = ReadAll(Env("TEST_SFTP_KNOWN_HOSTS"));
  // Same host, port and key type with a different key, so the refusal is about a mismatch and not
  // about an unknown host.
  if (!right)
    line = "[127.0.0.1]:" + Env("TEST_SFTP_PORT") +
           " ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIJJeSBPJHFkbfcJ297hp8qJSZ1Q3dHbP8RazfdQtY6b7\n";
  // Two names, since the table of cases uses both files in the same folder at once.
  std::string path = dir / (right ? "known_hosts" : "other_known_hosts");
  WriteAll(path, line);
  return path;
}

TEST_F(SftpTest, HostKeyMustBeTheOneTheSettingsName) {
  const std::string shown = Env("TEST_SFTP_HOST_KEY");
  const std::string wrong = "SHA256:SneJDmlRZ/9oemOTxxh+ZHa5LCFgn5tnT3nIBx99DGY";
  struct Case {
    std::string hostKey, knownHosts;
    const char* refusal;  // empty: it connects
  };
  // The first four connect and the last three are refused. substr(7) cuts off "SHA256:", so the
  // fingerprint is accepted with or without that prefix. The fourth shows that a matching
  // known_hosts line is enough even when HostKey differs.
  const Case cases[] = {
      {shown, "", ""},
      {shown.substr(7), "", ""},
      {"", KnownHosts(local, true), ""},
      {wrong, KnownHosts(local, true), ""},  // either will do
      {wrong, "", "[FTP] HostKey is SHA256:SneJ"},
      {"", KnownHosts(local, false), "holds another key for this host"},
      {"", local / "missing_known_hosts", "cannot be read"},
  };
  for (const Case& c : cases) {
    net::ServerSettings settings = SftpSettings();
    settings.hostKey = c.hostKey;
    settings.knownHosts = c.knownHosts;
    net::Libssh2SftpClient sftp;
    sftp.Configure(settings);
    const std::string label = c.hostKey + " " + c.knownHosts;
    if (!*c.refusal) {
      EXPECT_NO_THROW(sftp.Open()) << label;
      sftp.Close();
      continue;
    }
    try {
      sftp.Open();
      ADD_FAILURE() << "connected: " << label;
    } catch (const net::HostKeyRefused& e) {
      // The exception carries the key the server presented, whatever the reason for refusing it,
      // so an operator can compare it.
      EXPECT_EQ(e.shown(), shown);
      EXPECT_EQ(e.kind(), net::FailureKind::Route);
      const std::string text = e.what();
      EXPECT_NE(text.find("host key " + shown + " (ssh-ed25519) refused"), std::string::npos)
          << text;
      EXPECT_NE(text.find(c.refusal), std::string::npos) << text;
    }
  }
}

// With no key to trust there is no connection at all (the port here is
// closed: the failure is not one of connecting); the handshake alone shows
// the key for an operator to compare.
TEST_F(SftpTest, WithoutATrustedKeyNothingIsConnected) {
  net::ServerSettings settings = SftpSettings();
  settings.hostKey.clear();
  net::Libssh2SftpClient sftp;
  settings.port = integration::ClosedPort();
  sftp.Configure(settings);
  try {
    sftp.Open();
    ADD_FAILURE() << "opened";
  } catch (const net::NetError& e) {
    EXPECT_NE(std::string(e.what()).find("neither [FTP] HostKey nor [FTP] KnownHosts is set, so "
                                         "no host key is trusted and no connection is made"),
              std::string::npos)
        << e.what();
  }
  // HostKey stays cleared and only the port changes: ShownHostKey has to work with the very
  // settings that Open turns down.
  settings.port = integration::EnvInt("TEST_SFTP_PORT");
  sftp.Configure(settings);
  EXPECT_EQ(sftp.ShownHostKey(), Env("TEST_SFTP_HOST_KEY"));
}

TEST_F(SftpTest, LogsInWithAPasswordOrAKey) {
  struct Case {
    std::string key, password;
    const char* refusal;
  };
  // With a key file set, the password serves as its passphrase. The refusals differ by route: a
  // wrong password is a refused login, while a wrong passphrase and a missing key file are both
  // reported as a login with the key.
  const Case cases[] = {
      {"", Env("TEST_SFTP_PASSWORD"), ""},
      {Env("TEST_SFTP_KEY"), "", ""},
      {Env("TEST_SFTP_ECDSA_KEY"), Env("TEST_SFTP_PASSWORD"), ""},  // the passphrase
      {"", "wrong", ": login refused ("},
      {Env("TEST_SFTP_ECDSA_KEY"), "wrong", ": login with the key "},
      {local / "no_such_key", "", ": login with the key "},
  };
  for (const Case& c : cases) {
    net::ServerSettings settings = SftpSettings();
    settings.privateKeyFile = c.key;
    settings.password = c.password;
    net::Libssh2SftpClient sftp;
    sftp.Configure(settings);
    if (!*c.refusal) {
      // Listing the folder proves that the session is usable after the login; SetUp emptied it, so
      // even "*" finds nothing.
      EnterUploads(sftp, "Samples");
      EXPECT_TRUE(sftp.GetList("*").empty()) << c.key;
      sftp.Close();
      continue;
    }
    try {
      sftp.Open();
      ADD_FAILURE() << "logged in: " << c.key << " " << c.password;
    } catch (const net::NetError& e) {
      EXPECT_EQ(e.kind(), net::FailureKind::Route);
      EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
      // Searching for an empty string finds it at position 0, so the row without a password would
      // fail the check below.
      if (!c.password.empty()) {
        EXPECT_EQ(std::string(e.what()).find(c.password), std::string::npos) << e.what();
      }
    }
  }
}

TEST_F(SftpTest, ClosedPortFailsToConnect) {
  net::ServerSettings settings = SftpSettings();
  // The host key settings are left as they are, so the client gets as far as connecting, unlike in
  // the test without a key, where the same closed port is never tried.
  settings.port = integration::ClosedPort();
  net::Libssh2SftpClient sftp;
  sftp.Configure(settings);
  try {
    sftp.Open();
    ADD_FAILURE() << "connected";
  } catch (const net::NetError& e) {
    EXPECT_EQ(std::string(e.what()), "SFTP server 127.0.0.1:" + std::to_string(settings.port) +
                                         ": cannot connect (connection refused)");
  }
}

}  // namespace
