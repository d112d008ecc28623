// When an uploaded file has stopped changing. A logger or lab that is still
// uploading a file when a poll cycle lists the folder must not have it cut
// at what has arrived and deleted on the server: a file is taken only once
// it has not changed for [FTP] SettleSeconds, judged by its exact
// modification time against our clock, or, where the server gives no
// exact time, by two looks that far apart agreeing on its size.
#pragma once

#include <cstdint>
#include <optional>

#include "net/clients.h"

namespace intake {

// A file time more than this ahead of our clock is a clock problem, not a
// file being written.
inline constexpr std::int64_t kClockSlackSeconds = 60;

enum class Settle {
  Settled,
  Changing,  // changed within the settle time (or a little ahead of us)
  Ahead,     // stamped more than kClockSlackSeconds ahead of our clock
};

// By the exact time of the file's last change (seconds since 1970, UTC).
Settle SettleByTime(std::int64_t modified, std::int64_t now, int settleSeconds);

// A size the server listed without an exact time, and when we saw it.
struct SizeLook {
  std::int64_t size = -1;
  std::int64_t seen = 0;
  bool operator==(const SizeLook&) const = default;
};

// Settled when an earlier look (perhaps of an earlier cycle) saw the same
// size at least settleSeconds ago.
bool SettledBySize(const std::optional<SizeLook>& earlier, std::int64_t size, std::int64_t now,
                   int settleSeconds);

// The download is the file the listing showed: as many bytes as it listed,
// and the server tells the same size and time of it afterwards (what either
// side does not say is not compared).
bool UnchangedByDownload(const net::RemoteFile& listed, std::int64_t downloaded,
                         const net::RemoteFile& after);

}  // namespace intake
