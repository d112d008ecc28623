// Memory for the names, texts and values of one document. A data file's
// strings are many and short; kept each in its own heap block they cost an
// allocation and a free apiece and scatter the tree over fresh pages. The
// arena copies them one after the other into slabs of the document instead,
// and gives the memory back all at once.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace xml {

class TextArena {
 public:
  TextArena() = default;
  TextArena(const TextArena&) = delete;
  TextArena& operator=(const TextArena&) = delete;

  // A copy of `text` that lives until the next Reset; throws std::bad_alloc.
  std::string_view Keep(std::string_view text) {
    if (text.empty()) return {};
    if (static_cast<size_t>(limit_ - cursor_) < text.size()) AddSlab(text.size());
    char* copy = cursor_;
    text.copy(copy, text.size());
    cursor_ += text.size();
    return {copy, text.size()};
  }

  // Drops every copy. The newest slab is kept for the copies to come, so a
  // document read record by record reuses the same memory.
  void Reset();

  // Where the next copy goes: Rewind drops every copy made since, and keeps
  // those made before. A slab begun since is kept for the copies to come
  // (the rest of the marked one is not used again), so an entry read and
  // dropped again and again never takes a slab and gives it back each time.
  struct Mark {
    size_t slabs;
    char* cursor;
  };
  Mark Here() const { return {slabs_.size(), cursor_}; }
  void Rewind(const Mark& mark);

 private:
  void AddSlab(size_t atLeast);

  size_t nextSlab_ = 4096;
  char* cursor_ = nullptr;
  char* limit_ = nullptr;
  std::vector<std::unique_ptr<char[]>> slabs_;
  size_t lastSlabSize_ = 0;
};

}  // namespace xml
