// An exclusive advisory lock on a file, held until the object goes away.
// Used so that two processes never work the same settings or store.
#pragma once

#include <string>

namespace platform {

class FileLock {
 public:
  FileLock() = default;
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Creates the file when missing and locks it without waiting. False only
  // when another process holds the lock; a file that cannot be opened (a
  // read-only folder) leaves nothing to guard and counts as success, with
  // held() false.
  bool TryLock(const std::string& path);
  bool held() const { return fd_ >= 0; }

  // Whether another process holds the lock on `path` now. Neither creates
  // the file nor keeps a lock.
  static bool HeldElsewhere(const std::string& path);

 private:
  int fd_ = -1;
};

}  // namespace platform
