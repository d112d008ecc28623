/*
 * Runs known message and digest pairs through both digest functions, the file one reading back
 * what was just written, so that the two must agree on the same bytes.
 */
#include "platform/digest.h"

#include <gtest/gtest.h>

#include "platform/confined_file_system.h"
#include "tests/test_support.h"

namespace {

// FIPS 180-2 examples, the last one longer than a file read's piece.
const struct {
  // Holds its own length, so the million-byte row can be built in place.
  std::string bytes;
  const char* hex;
} kVectors[] = {
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

TEST(Digest, BytesAndFilesGiveTheKnownDigests) {
  testing_support::TempDir dir;
  platform::ConfinedFileSystem files;
  files.SetRoots({dir.path()});
  const std::string path = dir / "report.xml";
  for (const auto& v : kVectors) {
    // Shows at most eight bytes and the length, so that a failure does not print a million
    // characters; substr(0, 8) is valid on the empty row too.
    SCOPED_TRACE(v.bytes.substr(0, 8) + " (" + std::to_string(v.bytes.size()) + " bytes)");
    EXPECT_EQ(platform::Sha256Hex(v.bytes), v.hex);
    testing_support::WriteAll(path, v.bytes);
    std::unique_ptr<platform::ReadableFile> file;
    ASSERT_TRUE(files.OpenForReading(path, &file).ok());
    EXPECT_EQ(platform::FileSha256Hex(*file), v.hex);
  }
}

}  // namespace
