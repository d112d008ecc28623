// The FTP client against the test pure-ftpd: the upload folders lie one
// level above the login folder, as on the field server.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "net/ftp_client.h"
#include "tests/integration/test_servers.h"
#include "tests/test_support.h"

namespace fs = std::filesystem;
using integration::EmptyFolder;
using integration::FtpSettings;
using integration::FtpUploads;
using testing_support::ReadAll;
using testing_support::TempDir;
using testing_support::WriteAll;

namespace {

// Bytes that any text conversion on the way would change.
std::string BinaryBytes(size_t size) {
  std::string bytes;
  // As 7 is odd, i * 7 runs through all 256 byte values in each block of 256, NUL, CR and LF among
  // them. i / 256 shifts the next block by one: byte 0 is 0, byte 256 is (1792 + 1) % 256 = 1. A
  // lost or repeated block therefore shows up in the comparison.
  for (size_t i = 0; i < size; ++i) bytes += static_cast<char>((i * 7 + i / 256) % 256);
  return bytes + "\r\n\n\r\x00end";
}

class FtpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_TEST_SERVERS();
    for (const char* sub : {"Samples", "Schedules", "LabResults"}) EmptyFolder(FtpUploads(sub));
  }
  void TearDown() override {
    if (!integration::ServersAvailable()) return;
    for (const char* sub : {"Samples", "Schedules", "LabResults"}) EmptyFolder(FtpUploads(sub));
  }
  // Downloads into a local file, as the intake does through its file system.
  void Get(net::FtpClient& ftp, const std::string& remote, const std::string& path) {
    std::unique_ptr<platform::WritableFile> file;
    ASSERT_TRUE(testing_support::Files(local.path()).OpenForAppending(path, &file, nullptr).ok());
    ftp.GetFile(remote, *file);
    ASSERT_TRUE(file->Close().ok());
  }
  // Into Uploads/<kind> the way the intake goes: up from the login folder.
  void EnterUploads(net::FtpClient& ftp, const std::string& kind) {
    ftp.Open();
    ftp.ChangeToParentDir();
    ftp.ChangeCurrentDir("Uploads");
    ftp.ChangeCurrentDir(kind);
  }
  TempDir local;
};

// A server may list files in any order; sorting lets tests compare with a fixed list.
std::vector<std::string> Names(const std::vector<net::RemoteFile>& files) {
  std::vector<std::string> names;
  for (const net::RemoteFile& file : files) names.push_back(file.name);
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(FtpTest, ListGetDeleteAndPutThroughTheParentOfTheLoginFolder) {
  const std::string bytes = BinaryBytes(70000);
  WriteAll(FtpUploads("Samples/P1_Sample_3_Station_A.xml"), bytes);
  WriteAll(FtpUploads("Samples/P2_SAMPLE_4.XML"), "<x/>");
  WriteAll(FtpUploads("Samples/report.pdf"), "%PDF");
  WriteAll(FtpUploads("Samples/Sample #5 100%.xml"), "escaped");
  fs::create_directory(FtpUploads("Samples/folder"));

  net::CurlFtpClient ftp;
  ftp.Configure(FtpSettings());
  EnterUploads(ftp, "Samples");
  const std::vector<net::RemoteFile> listed = ftp.GetList("*.xml");
  std::vector<std::string> names = Names(listed);
  EXPECT_EQ(names, (std::vector<std::string>{"P1_Sample_3_Station_A.xml", "P2_SAMPLE_4.XML",
                                             "Sample #5 100%.xml"}));
  // The one listing (MLSD) gives the sizes and exact times; SIZE and MDTM
  // tell the same of one file.
  for (const net::RemoteFile& file : listed) {
    struct stat st {};
    ASSERT_EQ(::stat(FtpUploads("Samples/" + file.name).c_str(), &st), 0);
    EXPECT_EQ(file.size, st.st_size) << file.name;
    EXPECT_EQ(file.modified, st.st_mtime) << file.name;
    EXPECT_EQ(ftp.Look(file.name), file);
  }
  EXPECT_EQ(Names(ftp.GetList("*.pdf")), std::vector<std::string>{"report.pdf"});
  EXPECT_TRUE(ftp.GetList("*.doc").empty());

  for (const std::string& name : names) Get(ftp, name, local / name);
  EXPECT_EQ(ReadAll(local / "P1_Sample_3_Station_A.xml"), bytes);
  EXPECT_EQ(ReadAll(local / "Sample #5 100%.xml"), "escaped");

  for (const std::string& name : names) ftp.Delete(name);
  EXPECT_TRUE(ftp.GetList("*.xml").empty());
  EXPECT_FALSE(fs::exists(FtpUploads("Samples/P1_Sample_3_Station_A.xml")));
  EXPECT_TRUE(fs::exists(FtpUploads("Samples/report.pdf")));
  ftp.Close();

  WriteAll(local / "Schedule42.xml", bytes);
  EnterUploads(ftp, "Schedules");
  ftp.PutFile(*testing_support::Open(local / "Schedule42.xml"), "7_Schedule_42.xml");
  ftp.Close();
  EXPECT_EQ(ReadAll(FtpUploads("Schedules/7_Schedule_42.xml")), bytes);
}

TEST_F(FtpTest, MissingFolderFailsAndLeavesTheWorkingFolder) {
  WriteAll(FtpUploads("Samples/a.xml"), "a");
  net::CurlFtpClient ftp;
  ftp.Configure(FtpSettings());
  EnterUploads(ftp, "Samples");
  EXPECT_THROW(ftp.ChangeCurrentDir("NoSuchFolder"), net::NetError);
  EXPECT_EQ(Names(ftp.GetList("*.xml")), std::vector<std::string>{"a.xml"});
  ftp.Close();
}

TEST_F(FtpTest, MissingRemoteFilesFail) {
  net::CurlFtpClient ftp;
  ftp.Configure(FtpSettings());
  EnterUploads(ftp, "Samples");
  EXPECT_THROW(Get(ftp, "missing.xml", local / "missing.xml"), net::NetError);
  // Get created the local file before the server refused, so it exists, but nothing of the failed
  // transfer may have been written to it.
  EXPECT_EQ(ReadAll(local / "missing.xml"), "");
  EXPECT_THROW(ftp.Delete("missing.xml"), net::NetError);
  ftp.Close();
}

TEST_F(FtpTest, NamesWithLineBreaksNeverReachTheServer) {
  WriteAll(FtpUploads("Samples/keep.xml"), "k");
  net::CurlFtpClient ftp;
  ftp.Configure(FtpSettings());
  EnterUploads(ftp, "Samples");
  EXPECT_THROW(ftp.Delete("x.xml\r\nDELE keep.xml"), net::NetError);
  EXPECT_THROW(Get(ftp, "x\nDELE keep.xml", local / "x"), net::NetError);
  ftp.Close();
  EXPECT_TRUE(fs::exists(FtpUploads("Samples/keep.xml")));
}

// Sixty small files over one TLS connection: each transfer must end as soon
// as the server is done, not after a one-second wait.
TEST_F(FtpTest, SixtyFilesOverOneConnectionTakeWellUnderASecondEach) {
  for (int i = 0; i < 60; ++i)
    WriteAll(FtpUploads("Samples/P1_Sample_" + std::to_string(i) + "_Station_S.xml"),
             std::string(2000, 'x'));
  net::CurlFtpClient ftp;
  ftp.Configure(FtpSettings());
  auto start = std::chrono::steady_clock::now();
  EnterUploads(ftp, "Samples");
  const std::vector<std::string> names = Names(ftp.GetList("*.xml"));
  for (const std::string& name : names) {
    Get(ftp, name, local / name);
    ftp.Delete(name);
  }
  ftp.Close();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(names.size(), 60u);
  EXPECT_LT(seconds, 15.0);
  std::printf("60 files fetched and deleted over explicit TLS in %.2f s\n", seconds);
}

}  // namespace
