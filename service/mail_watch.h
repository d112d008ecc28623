// [LabMail] Idle=1 over IMAP: between ticks the service waits in IDLE on
// the lab folder, on a connection of its own, and new mail asks for an
// early tick at once. IDLE ends before each tick (the folder's UIDNEXT then
// is what the tick's drain covers) and resumes after it, when mail that
// came meanwhile (a UIDNEXT above that one) asks for one more tick. It is
// renewed before the server's 29 minutes run out. A connection that fails
// or drops is tried again after 5 seconds, then twice as long each time up
// to 5 minutes; the outage and its end are logged once each.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "datafolder/service_log.h"
#include "net/imap_idle.h"
#include "platform/clock.h"
#include "platform/service_host.h"

namespace service {

inline constexpr double kIdleRenewSeconds = 25 * 60;
inline constexpr double kIdleFirstRetrySeconds = 5;
inline constexpr double kIdleLongestRetrySeconds = 300;

struct MailWatchSettings {
  bool on = false;  // [LabMail] Idle=1 with Protocol=imap and a Server
  net::ServerSettings server;
  std::string folder;
};

class MailWatch {
 public:
  // Without `idle` (a test's clients) the watch is never on.
  MailWatch(std::unique_ptr<net::MailIdle> idle, platform::Clock& clock,
            datafolder::ServiceLog& log)
      : idle_(std::move(idle)), clock_(clock), log_(log) {}

  // Before a tick: notes the folder's UIDNEXT, connecting first when the
  // watch is on and not connected (at the first tick, say).
  void Pause(const MailWatchSettings& settings);
  // Between ticks: the wake source for `settings`, connecting, resuming or
  // closing as they ask; none when the watch is off.
  std::vector<platform::WakeSource> Sources(const MailWatchSettings& settings);
  void Close();

 private:
  // Closes and starts afresh when `settings` name another account.
  void Apply(const MailWatchSettings& settings);
  std::int64_t Wake();
  void Connect();
  void Lost(const std::string& why);
  std::string Server() const;
  // Mail came since the last pause.
  void Compare(std::uint32_t uidNext);

  std::unique_ptr<net::MailIdle> idle_;
  platform::Clock& clock_;
  datafolder::ServiceLog& log_;
  MailWatchSettings settings_;
  bool paused_ = false;
  bool wanted_ = false;            // an early tick to ask for at the next wake
  std::uint32_t uidNextSeen_ = 0;  // at the last pause; 0: not known
  double idleSince_ = 0;           // monotonic seconds
  double nextAttempt_ = 0;
  double retry_ = kIdleFirstRetrySeconds;
};

}  // namespace service
