/*
 * Grows the arena by slabs and empties it, wholly or back to a mark, keeping the newest slab for
 * reuse.
 */
#include "xml/text_arena.h"

#include <algorithm>

namespace xml {
namespace {

// Slabs double from a page up to this; a longer text gets a slab its size.
constexpr size_t kMaxSlab = 1 << 20;

}  // namespace

void TextArena::AddSlab(size_t atLeast) {
  const size_t size = std::max(nextSlab_, atLeast);
  slabs_.push_back(std::make_unique_for_overwrite<char[]>(size));
  cursor_ = slabs_.back().get();
  limit_ = cursor_ + size;
  lastSlabSize_ = size;
  nextSlab_ = std::min(nextSlab_ * 2, kMaxSlab);
}

void TextArena::Reset() {
  // These views point into memory about to be freed or overwritten, and KeepName would compare
  // against them and hand them out.
  for (std::string_view& name : names_) name = {};
  if (slabs_.empty()) return;
  std::unique_ptr<char[]> kept = std::move(slabs_.back());
  slabs_.clear();
  cursor_ = kept.get();
  limit_ = cursor_ + lastSlabSize_;
  slabs_.push_back(std::move(kept));
}

void TextArena::Rewind(const Mark& mark) {
  for (std::string_view& name : names_) name = {};
  if (slabs_.size() == mark.slabs) {
    cursor_ = mark.cursor;
    return;
  }
  std::unique_ptr<char[]> newest = std::move(slabs_.back());
  // Marked at 1 slab with 4 now, the second and third are freed and the fourth becomes the second.
  slabs_.resize(mark.slabs);
  cursor_ = newest.get();
  limit_ = cursor_ + lastSlabSize_;
  slabs_.push_back(std::move(newest));
}

}  // namespace xml
