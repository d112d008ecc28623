// Memory for the elements and attributes of one document. A data file holds
// hundreds of thousands of small nodes; taking each from the general heap
// and giving it back one by one cost more than reading the file. The pool
// carves fixed-size blocks from slabs that grow with the document and keeps
// freed blocks for the next node, so a file read element by element runs in
// the memory of a few elements. The slabs go with the document.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace xml {

class NodePool {
 public:
  // Blocks of `blockSize` bytes aligned as `alignment` (at most that of
  // any fundamental type) asks.
  explicit NodePool(size_t blockSize, size_t alignment = alignof(std::max_align_t));
  NodePool(const NodePool&) = delete;
  NodePool& operator=(const NodePool&) = delete;

  // A block of the pool's size, suitably aligned for any node; throws
  // std::bad_alloc when no slab can be had.
  void* Allocate() {
    if (free_) {
      FreeBlock* block = free_;
      free_ = block->next;
      return block;
    }
    if (cursor_ == limit_) AddSlab();
    void* block = cursor_;
    cursor_ += blockSize_;
    return block;
  }

  // Takes back a block this pool gave out.
  void Free(void* block) {
    FreeBlock* freed = static_cast<FreeBlock*>(block);
    freed->next = free_;
    free_ = freed;
  }

  // Takes back every block at once, for nodes that own nothing: no walk
  // over them. The newest slab is kept for the nodes to come.
  void Reset();

 private:
  struct FreeBlock {
    FreeBlock* next;
  };
  void AddSlab();

  size_t blockSize_;
  size_t blocksPerSlab_;   // of the next slab
  size_t slabBlocks_ = 0;  // of the newest
  FreeBlock* free_ = nullptr;
  char* cursor_ = nullptr;
  char* limit_ = nullptr;
  std::vector<std::unique_ptr<char[]>> slabs_;
};

// A node made in a pool, and its end.
template <typename T, typename... Args>
T* MakeIn(NodePool& pool, Args&&... args) {
  void* block = pool.Allocate();
  try {
    return new (block) T(std::forward<Args>(args)...);
  } catch (...) {
    pool.Free(block);
    throw;
  }
}

template <typename T>
void DestroyIn(NodePool& pool, T* node) {
  node->~T();
  pool.Free(node);
}

}  // namespace xml
