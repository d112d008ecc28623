#include "xml/text_arena.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(TextArena, CopiesStayIntactAcrossSlabs) {
  xml::TextArena arena;
  std::vector<std::pair<std::string, std::string_view>> kept;
  // Short and long texts, past several slabs, and one longer than any slab.
  for (int i = 0; i < 3000; ++i) {
    std::string text = std::to_string(i) +
                       std::string(static_cast<size_t>(i % 300), static_cast<char>('a' + i % 26));
    kept.emplace_back(text, arena.Keep(text));
  }
  const std::string huge(3 << 20, 'h');
  kept.emplace_back(huge, arena.Keep(huge));
  kept.emplace_back("after", arena.Keep("after"));
  for (const auto& [text, copy] : kept) ASSERT_EQ(copy, text);
  EXPECT_TRUE(arena.Keep("").empty());
}

TEST(TextArena, ResetReusesTheNewestSlab) {
  xml::TextArena arena;
  for (int i = 0; i < 1000; ++i) arena.Keep(std::string(100, 'x'));
  const std::string_view before = arena.Keep("marker");
  arena.Reset();
  const std::string_view first = arena.Keep("first");
  EXPECT_EQ(first, "first");
  // The kept slab is the one the marker went into: copies start at its beginning.
  EXPECT_LE(first.data(), before.data());
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(arena.Keep("again"), "again");
}

// An entry's texts are dropped once it is handed over; those of the
// elements around it stay. A slab the entry began is kept for the next.
TEST(TextArena, RewindDropsOnlyTheCopiesSinceTheMark) {
  xml::TextArena arena;
  const std::string_view before = arena.Keep("before");
  const xml::TextArena::Mark mark = arena.Here();
  const std::string_view dropped = arena.Keep("dropped");
  arena.Rewind(mark);
  EXPECT_EQ(arena.Keep("again").data(), dropped.data());
  EXPECT_EQ(before, "before");

  const xml::TextArena::Mark here = arena.Here();
  std::string_view last = arena.Keep("x");
  const char* newestSlab = nullptr;
  for (int i = 0; i < 100; ++i) {  // past several slabs
    const std::string_view copy = arena.Keep(std::string(1000, 'x'));
    if (copy.data() != last.data() + last.size()) newestSlab = copy.data();
    last = copy;
  }
  ASSERT_NE(newestSlab, nullptr);
  arena.Rewind(here);
  EXPECT_EQ(arena.Keep("next").data(), newestSlab);
  EXPECT_EQ(before, "before");
}

}  // namespace
