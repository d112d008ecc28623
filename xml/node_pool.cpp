#include "xml/node_pool.h"

#include <algorithm>

namespace xml {
namespace {

// Slabs start small (most store files are) and double up to a cap.
constexpr size_t kFirstSlabBlocks = 32;
constexpr size_t kMaxSlabBlocks = 8192;

size_t RoundUp(size_t size, size_t alignment) {
  return (size + alignment - 1) / alignment * alignment;
}

}  // namespace

// Blocks are whole multiples of the alignment; slabs (array new) are
// aligned for any fundamental type.
NodePool::NodePool(size_t blockSize, size_t alignment)
    : blockSize_(
          RoundUp(std::max(blockSize, sizeof(FreeBlock)), std::max(alignment, alignof(FreeBlock)))),
      blocksPerSlab_(kFirstSlabBlocks) {}

void NodePool::Reset() {
  free_ = nullptr;
  if (slabs_.empty()) return;
  std::unique_ptr<char[]> kept = std::move(slabs_.back());
  slabs_.clear();
  cursor_ = kept.get();
  limit_ = cursor_ + blockSize_ * slabBlocks_;
  slabs_.push_back(std::move(kept));
}

void NodePool::AddSlab() {
  slabs_.push_back(std::make_unique_for_overwrite<char[]>(blockSize_ * blocksPerSlab_));
  cursor_ = slabs_.back().get();
  limit_ = cursor_ + blockSize_ * blocksPerSlab_;
  slabBlocks_ = blocksPerSlab_;
  blocksPerSlab_ = std::min(blocksPerSlab_ * 2, kMaxSlabBlocks);
}

}  // namespace xml
