#include "xml/node_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

TEST(NodePool, BlocksAreDistinctAlignedAndReused) {
  xml::NodePool pool(40);
  std::vector<void*> blocks;
  std::set<uintptr_t> seen;
  // Several slabs' worth.
  for (int i = 0; i < 5000; ++i) {
    void* block = pool.Allocate();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignof(std::max_align_t), 0u);
    EXPECT_TRUE(seen.insert(reinterpret_cast<uintptr_t>(block)).second) << i;
    blocks.push_back(block);
  }
  // Blocks never overlap: each can hold its full size.
  for (size_t i = 0; i < blocks.size(); ++i) std::memset(blocks[i], static_cast<int>(i), 40);
  for (size_t i = 0; i < blocks.size(); ++i)
    ASSERT_EQ(static_cast<unsigned char*>(blocks[i])[39], static_cast<unsigned char>(i)) << i;

  // A freed block is the next one given out, before any fresh memory.
  pool.Free(blocks[17]);
  pool.Free(blocks[3]);
  EXPECT_EQ(pool.Allocate(), blocks[3]);
  EXPECT_EQ(pool.Allocate(), blocks[17]);
}

TEST(NodePool, MakesAndDestroysObjects) {
  xml::NodePool pool(sizeof(std::string));
  std::string* text = xml::MakeIn<std::string>(pool, 100, 'x');  // on the heap itself
  EXPECT_EQ(*text, std::string(100, 'x'));
  xml::DestroyIn(pool, text);
  EXPECT_EQ(xml::MakeIn<std::string>(pool, "again"), text);  // the same block
  xml::DestroyIn(pool, text);
}

}  // namespace
