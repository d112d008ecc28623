// Files other programs drop into the store for the service (the personnel
// list, the schedule set, the queue left by the last stop). A drop-in is
// claimed (moved into the Backups folder beside it under ".claimed") before
// it is read, then kept there as its backup, or put back where it was
// delivered, or set aside under ".bad-" and a timestamp with a log entry.
// A file that cannot be opened or claimed stays in place, logged once.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "datafolder/service_log.h"
#include "platform/clock.h"
#include "platform/file_system.h"

namespace stores {

class DropIns {
 public:
  DropIns(platform::FileSystem& files, datafolder::ServiceLog& log, platform::Clock& clock)
      : files_(files), log_(log), clock_(clock) {}

  // Whether something was delivered at `path` (a file, or what stands there
  // in its place).
  bool Delivered(const std::string& path);
  // Opens a store file read-only; false, logged once, when it cannot be (a
  // missing file is not logged).
  bool Open(const std::string& path, std::unique_ptr<platform::ReadableFile>* file);
  // False, logged, when it cannot be moved, or when what was moved is no
  // longer the file `opened` (its writer replaced it meanwhile: it goes
  // back, to be read next time).
  bool Claim(const std::string& path, const platform::ReadableFile& opened);
  void Commit(const std::string& path);
  void Return(const std::string& path);
  void SetAside(const std::string& path, const std::string& problem);
  // At start: what a service that died while reading left claimed.
  void ReturnClaimed(const std::string& path);

  // Opens, claims and reads one drop-in with `read`, then keeps it as its
  // backup; when `read` throws, sets it aside. True when it was read.
  bool Load(const std::string& path, const std::function<void(platform::ReadableFile&)>& read);

 private:
  platform::FileSystem& files_;
  datafolder::ServiceLog& log_;
  platform::Clock& clock_;
};

}  // namespace stores
