// Memory for the names, texts and values of one document. A data file's
// strings are many and short; kept each in its own heap block they cost an
// allocation and a free apiece and scatter the tree over fresh pages. The
// arena copies them one after the other into slabs of the document instead,
// and gives the memory back all at once.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace xml {

// Whether two short texts (names, mostly) are the same: a byte loop the
// compiler keeps inline, where a call of memcmp cost more than the compare.
inline bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a.size() > 32) return std::memcmp(a.data(), b.data(), a.size()) == 0;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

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

  // The same for a name: names repeat from element to element, so one
  // copied lately is handed out again instead of copied anew.
  std::string_view KeepName(std::string_view name) {
    for (std::string_view seen : names_)
      if (!name.empty() && SameText(seen, name)) return seen;
    const std::string_view kept = Keep(name);
    names_[nextName_++ % kNames] = kept;
    return kept;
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

  static constexpr size_t kNames = 4;
  std::string_view names_[kNames];  // the names copied last, kept or rewound with them
  size_t nextName_ = 0;
  size_t nextSlab_ = 4096;
  char* cursor_ = nullptr;
  char* limit_ = nullptr;
  std::vector<std::unique_ptr<char[]>> slabs_;
  size_t lastSlabSize_ = 0;
};

}  // namespace xml
