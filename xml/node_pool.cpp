#include "xml/node_pool.h"

#include <algorithm>

namespace xml {
namespace {

// Slabs start small (most store files are) and double up to a cap.
constexpr size_t kFirstSlabBlocks = 32;
constexpr size_t kMaxSlabBlocks = 8192;

}  // namespace

NodePool::NodePool(size_t blockSize)
    : blockSize_((std::max(blockSize, sizeof(FreeBlock)) + alignof(std::max_align_t) - 1) /
                 alignof(std::max_align_t) * alignof(std::max_align_t)),
      blocksPerSlab_(kFirstSlabBlocks) {}

void NodePool::AddSlab() {
  // Array new gives memory aligned for any fundamental type; blocks are
  // whole multiples of that alignment.
  slabs_.push_back(std::make_unique_for_overwrite<char[]>(blockSize_ * blocksPerSlab_));
  cursor_ = slabs_.back().get();
  limit_ = cursor_ + blockSize_ * blocksPerSlab_;
  blocksPerSlab_ = std::min(blocksPerSlab_ * 2, kMaxSlabBlocks);
}

}  // namespace xml
