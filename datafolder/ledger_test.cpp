#include "datafolder/ledger.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "tests/test_support.h"

namespace {

using testing_support::ReadAll;
using testing_support::TempDir;
using testing_support::WriteAll;
using Entries = std::vector<std::string>;

TEST(Ledger, AppendsLoadsAndRewrites) {
  TempDir dir;
  const std::string path = dir / "Ledger.txt";
  EXPECT_EQ(datafolder::LoadLedger(path), Entries{});
  ASSERT_TRUE(datafolder::AppendLedgerEntry(path, "pop\tu1\tabc"));
  ASSERT_TRUE(datafolder::AppendLedgerEntry(path, "pop\tu2\tdef"));
  EXPECT_EQ(datafolder::LoadLedger(path), (Entries{"pop\tu1\tabc", "pop\tu2\tdef"}));
  ASSERT_TRUE(datafolder::RewriteLedger(path, {"pop\tu2\tdef"}));
  EXPECT_EQ(ReadAll(path), "pop\tu2\tdef\n");
  ASSERT_TRUE(datafolder::RewriteLedger(path, {}));
  EXPECT_FALSE(platform::FileExists(path));
  EXPECT_TRUE(datafolder::RewriteLedger(path, {}));  // nothing to remove
}

// A crash in the middle of an append leaves part of a line: it is no entry,
// and the next entry must not be glued to it.
TEST(Ledger, ATornLastLineIsCutOff) {
  TempDir dir;
  const std::string path = dir / "Ledger.txt";
  WriteAll(path, "done\tabc\ndone\tde");
  EXPECT_EQ(datafolder::LoadLedger(path), Entries{"done\tabc"});
  ASSERT_TRUE(datafolder::AppendLedgerEntry(path, "done\txyz"));
  EXPECT_EQ(datafolder::LoadLedger(path), (Entries{"done\tabc", "done\txyz"}));

  WriteAll(path, "don");
  EXPECT_EQ(datafolder::LoadLedger(path), Entries{});
  EXPECT_EQ(ReadAll(path), "");
}

TEST(Ledger, AnUnwritableLedgerSaysSo) {
  TempDir dir;
  EXPECT_FALSE(datafolder::AppendLedgerEntry(dir / "missing/Ledger.txt", "x"));
  EXPECT_FALSE(datafolder::RewriteLedger(dir / "missing/Ledger.txt", {"x"}));
}

}  // namespace
