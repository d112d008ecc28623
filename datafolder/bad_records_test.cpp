/*
 * Tests setting bad bytes aside on real files, with a fixed time so that the name of the new file
 * is known beforehand. One test checks how the bytes are divided, the other what remains when the
 * rewrite fails halfway.
 */
#include "datafolder/bad_records.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/datetime.h"
#include "tests/test_support.h"

namespace {

using datafolder::ByteRange;
using testing_support::ReadAll;
using testing_support::TempDir;
using testing_support::WriteAll;

// Gives the stamp 20260510-120007 in the file names expected below.
const double kNow = platform::EncodeDateTime(2026, 5, 10, 12, 0, 7);

TEST(SetAsideBadRecords, KeepsTheBadBytesAsideAndTheOthersInTheFile) {
  // The ranges lie in the middle, at both ends, and over the whole file; the last leaves an empty
  // file rather than none.
  const struct {
    std::vector<ByteRange> bad;
    const char* kept;
    const char* setAside;
  } cases[] = {
      {{{3, 5}}, "abcfghij", "de"},
      {{{0, 2}, {4, 6}, {9, 10}}, "cdghi", "abefj"},
      {{{0, 10}}, "", "abcdefghij"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string file = dir / "History.xml";
    WriteAll(file, "abcdefghij");
    std::string keptIn;
    testing_support::DiskFiles files(dir.path());
    const std::string done = datafolder::SetAsideBadRecords(files, file, c.bad, kNow, &keptIn);
    const std::string bad = file + ".bad-20260510-120007";
    EXPECT_EQ(keptIn, bad);
    EXPECT_EQ(ReadAll(file), c.kept);
    EXPECT_EQ(ReadAll(bad), c.setAside);
    EXPECT_NE(done.find("; they are kept in " + bad + ", and the file was rewritten"),
              std::string::npos)
        << done;
    EXPECT_TRUE(testing_support::TemporaryFilesIn(dir.path()).empty());
  }
}

// The bad bytes are kept before the file changes: a file that cannot be
// rewritten stays whole beside them, and no temporary file is left.
TEST(SetAsideBadRecords, AFileThatCannotBeRewrittenStaysAsItWas) {
  TempDir dir;
  const std::string file = dir / "History.xml";
  WriteAll(file, "abcdefghij");
  // Occupies the first name, so the new bytes must go to the one ending in "-2".
  WriteAll(file + ".bad-20260510-120007", "earlier");
  testing_support::DiskFiles disk(dir.path());
  platform::FaultFileSystem faults(disk);
  // The first rename puts the bad bytes in place; the second, which would replace the file itself,
  // fails.
  faults.Fail(platform::FaultFileSystem::Op::Rename, ENOSPC, platform::kTemporaryPrefix, 2);
  const std::string done = datafolder::SetAsideBadRecords(faults, file, {{3, 5}}, kNow);
  EXPECT_EQ(ReadAll(file), "abcdefghij");
  EXPECT_EQ(ReadAll(file + ".bad-20260510-120007"), "earlier");  // never over an earlier one
  EXPECT_EQ(ReadAll(file + ".bad-20260510-120007-2"), "de");
  EXPECT_NE(done.find("the file cannot be rewritten without them"), std::string::npos) << done;
  EXPECT_TRUE(testing_support::TemporaryFilesIn(dir.path()).empty());
}

}  // namespace
