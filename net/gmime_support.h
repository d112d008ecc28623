// GMime set-up and ownership helpers for the net layer's own files.
#pragma once

#include <gmime/gmime.h>

#include <memory>
#include <string>

namespace net {

// Initialises GMime once per process.
void EnsureGMime();

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};
template <typename T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

// The bytes of a GMime stream that holds them in memory.
std::string MemStreamBytes(GMimeStream* stream);

}  // namespace net
