#include "datafolder/ledger.h"

#include <gtest/gtest.h>

#include "tests/test_support.h"

namespace {

using Entries = std::vector<std::string>;

// The ledgers of these tests are in memory.
class Ledger : public ::testing::Test, protected testing_support::InMemoryFiles {};

TEST_F(Ledger, AppendsLoadsAndRewrites) {
  const std::string path = dir / "Ledger.txt";
  EXPECT_EQ(datafolder::LoadLedger(files, path), Entries{});
  ASSERT_TRUE(datafolder::AppendLedgerEntry(files, path, "pop\tu1\tabc"));
  ASSERT_TRUE(datafolder::AppendLedgerEntry(files, path, "pop\tu2\tdef"));
  EXPECT_EQ(datafolder::LoadLedger(files, path), (Entries{"pop\tu1\tabc", "pop\tu2\tdef"}));
  ASSERT_TRUE(datafolder::RewriteLedger(files, path, {"pop\tu2\tdef"}));
  EXPECT_EQ(ReadAll(path), "pop\tu2\tdef\n");
  ASSERT_TRUE(datafolder::RewriteLedger(files, path, {}));
  EXPECT_FALSE(files.IsFile(path));
  EXPECT_TRUE(datafolder::RewriteLedger(files, path, {}));  // nothing to remove
}

// A crash in the middle of an append leaves part of a line: it is no entry,
// and the next entry must not be glued to it.
TEST_F(Ledger, ATornLastLineIsCutOff) {
  const std::string path = dir / "Ledger.txt";
  WriteAll(path, "done\tabc\ndone\tde");
  EXPECT_EQ(datafolder::LoadLedger(files, path), Entries{"done\tabc"});
  ASSERT_TRUE(datafolder::AppendLedgerEntry(files, path, "done\txyz"));
  EXPECT_EQ(datafolder::LoadLedger(files, path), (Entries{"done\tabc", "done\txyz"}));

  WriteAll(path, "don");
  EXPECT_EQ(datafolder::LoadLedger(files, path), Entries{});
  EXPECT_EQ(ReadAll(path), "");
}

TEST_F(Ledger, AnUnwritableLedgerSaysSo) {
  EXPECT_FALSE(datafolder::AppendLedgerEntry(files, dir / "missing/Ledger.txt", "x"));
  EXPECT_FALSE(datafolder::RewriteLedger(files, dir / "missing/Ledger.txt", {"x"}));
}

}  // namespace
