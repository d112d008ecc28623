#include "intake/settle.h"

namespace intake {

Settle SettleByTime(std::int64_t modified, std::int64_t now, int settleSeconds) {
  if (modified > now + kClockSlackSeconds) return Settle::Ahead;
  // A time in the future may be a file written right now by a server whose
  // clock is a little ahead.
  if (modified > now || now - modified < settleSeconds) return Settle::Changing;
  return Settle::Settled;
}

bool SettledBySize(const std::optional<SizeLook>& earlier, std::int64_t size, std::int64_t now,
                   int settleSeconds) {
  return earlier && earlier->size == size && earlier->seen <= now &&
         now - earlier->seen >= settleSeconds;
}

bool UnchangedByDownload(const net::RemoteFile& listed, std::int64_t downloaded,
                         const net::RemoteFile& after) {
  if (listed.size >= 0 && downloaded != listed.size) return false;
  if (after.size >= 0 && after.size != downloaded) return false;
  if (listed.modified >= 0 && after.modified >= 0 && after.modified != listed.modified)
    return false;
  return true;
}

}  // namespace intake
