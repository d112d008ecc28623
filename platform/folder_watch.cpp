/*
 * Turns the kernel's inotify events into pairs of folder and file name. Add ties a watch
 * descriptor to the folder's path, and ReadChanges uses that table to name the folder of each
 * event. ReadChanges also keeps the table current: a folder found deleted, moved or unmounted is
 * erased there, so Watching is only as fresh as the last read.
 */
#include "platform/folder_watch.h"

#include <errno.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace platform {
namespace {

constexpr std::uint32_t kWritten = IN_CLOSE_WRITE | IN_MOVED_TO;
// A watched folder that goes away takes its watch with it.
constexpr std::uint32_t kGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;

}  // namespace

FolderWatch::FolderWatch() : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

FolderWatch::~FolderWatch() {
  if (fd_ >= 0) ::close(fd_);
}

Status FolderWatch::Add(const std::string& folder) {
  if (Watching(folder)) return Status();
  if (fd_ < 0) return Status::Error(EBADF, folder + ": no inotify descriptor");
  const int wd = inotify_add_watch(
      fd_, folder.c_str(),
      kWritten | IN_MOVE_SELF | IN_DELETE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK);
  if (wd < 0) return Status::Error(errno, folder + ": " + std::strerror(errno));
  watches_.emplace_back(wd, folder);
  return Status();
}

void FolderWatch::Clear() {
  // Events already queued for these descriptors stay in the queue; ReadChanges finds no entry for
  // them and skips them.
  for (const auto& [wd, folder] : watches_) inotify_rm_watch(fd_, wd);
  watches_.clear();
}

bool FolderWatch::Watching(const std::string& folder) const {
  return std::any_of(watches_.begin(), watches_.end(),
                     [&](const auto& w) { return w.second == folder; });
}

std::vector<FolderChange> FolderWatch::ReadChanges() {
  std::vector<FolderChange> changes;
  // Events are read in place through a cast pointer, so the buffer needs their alignment.
  alignas(inotify_event) char buffer[64 * 1024];
  while (fd_ >= 0 && changes.size() < kMostChanges) {
    const ssize_t got = ::read(fd_, buffer, sizeof buffer);
    if (got <= 0) break;  // EAGAIN: nothing more now
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // Advances before any `continue`, or a skipped event would be parsed again without end.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      // Tested before the lookup, since an overflow event belongs to no watch and would be dropped
      // there.
      if (event->mask & IN_Q_OVERFLOW) {
        changes.push_back({"", ""});
        continue;
      }
      auto watch = std::find_if(watches_.begin(), watches_.end(),
                                [&](const auto& w) { return w.first == event->wd; });
      if (watch == watches_.end()) continue;
      if (event->mask & kGone) {
        // A watch follows the folder itself through a rename, so it is removed explicitly. The
        // IN_IGNORED that follows finds no entry and is skipped.
        if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) inotify_rm_watch(fd_, watch->first);
        watches_.erase(watch);
        continue;
      }
      // The kernel pads the name with NUL bytes and counts them in len; strnlen cuts them off.
      if ((event->mask & kWritten) && event->len > 0)
        changes.push_back(
            {watch->second, std::string(event->name, strnlen(event->name, event->len))});
    }
  }
  return changes;
}

}  // namespace platform
