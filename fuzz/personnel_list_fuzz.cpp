// The personnel text of a notification rule ("first, last*ID; ..."), read
// from the schedule files.
#include <cstddef>
#include <cstdint>
#include <string>

#include "dispatch/dispatch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  size_t total = 0;
  for (const dispatch::RecipientEntry& entry : dispatch::ParsePersonnelList(text)) {
    // Every part of an entry is a piece of the entry's own text.
    if (entry.Text.size() > text.size() || entry.FirstName.size() > entry.Text.size() ||
        entry.LastName.size() > entry.Text.size())
      __builtin_trap();
    total += entry.Text.size();
  }
  if (total > text.size()) __builtin_trap();
  return 0;
}
