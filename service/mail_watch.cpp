/*
 * Watches the lab mailbox over IMAP IDLE, so that new mail can start a tick without waiting for
 * the timer. Pause comes before a tick's drain and notes the mailbox's UIDNEXT; Sources resumes
 * IDLE afterwards and hands out a descriptor and a due time, and Wake answers when either fires.
 * News from any of these steps gathers in wanted_ until it is served. A network error ends in
 * Lost, which closes the session and sets the time of the next attempt.
 */
#include "service/mail_watch.h"

#include <algorithm>

#include "datafolder/log.h"
#include "datafolder/problem_kinds.h"

namespace service {
namespace {

const std::string kProblem = datafolder::problem::kMailIdle.Key();

// A field left out here could change without Apply noticing, and the old session would go on.
bool SameAccount(const MailWatchSettings& a, const MailWatchSettings& b) {
  return a.on == b.on && a.folder == b.folder && a.server.host == b.server.host &&
         a.server.port == b.server.port && a.server.username == b.server.username &&
         a.server.password == b.server.password && a.server.useTLS == b.server.useTLS &&
         a.server.caFile == b.server.caFile && a.server.oauth == b.server.oauth;
}

std::int64_t Ms(double seconds) { return static_cast<std::int64_t>(std::max(0.0, seconds) * 1000); }

}  // namespace

void MailWatch::Pause(const MailWatchSettings& settings) {
  Apply(settings);
  if (!settings_.on || !idle_ || paused_) return;
  try {
    // The first tick too: mail that comes after its drain and before the
    // watch would otherwise have no UIDNEXT to be compared with.
    if (!idle_->connected() && clock_.MonotonicSeconds() >= nextAttempt_) Connect();
    // Whatever was heard before now, the tick serves.
    wanted_ = false;
    if (!idle_->connected()) return;
    // Stored without Compare, because the coming tick serves mail up to here and must not be asked
    // for again.
    uidNextSeen_ = idle_->Pause();
    paused_ = true;
  } catch (const net::NetError& e) {
    Lost(e.what());
  }
}

void MailWatch::Close() {
  if (idle_) idle_->Close();
  paused_ = false;
}

// Unchanged settings return early, which keeps the session, the retry delay and the UIDNEXT mark
// across calls. A mark from another account means nothing, so it goes back to 0.
void MailWatch::Apply(const MailWatchSettings& settings) {
  if (SameAccount(settings, settings_)) return;
  Close();
  settings_ = settings;
  uidNextSeen_ = 0;
  retry_ = kIdleFirstRetrySeconds;
  nextAttempt_ = 0;
  log_.ClearProblem(kProblem);
}

std::vector<platform::WakeSource> MailWatch::Sources(const MailWatchSettings& settings) {
  Apply(settings);
  if (!settings_.on || !idle_) return {};
  const double now = clock_.MonotonicSeconds();
  // Mail that came during the tick shows here: with 10 noted at Pause and 11 at Resume, wanted_ is
  // set and the source is due at once.
  if (idle_->connected() && paused_) {
    try {
      const std::uint32_t uidNext = idle_->Resume();
      paused_ = false;
      idleSince_ = now;
      Compare(uidNext);
      // What IDLE's own answer told is read now: no byte may follow it.
      if (idle_->NewMail()) wanted_ = true;
    } catch (const net::NetError& e) {
      Lost(e.what());
    }
  }
  platform::WakeSource source;
  source.fd = idle_->fd();
  source.dueMs = wanted_              ? 0
                 : idle_->connected() ? Ms(idleSince_ + kIdleRenewSeconds - now)
                                      : Ms(nextAttempt_ - now);
  source.wake = [this] { return Wake(); };
  return {source};
}

std::int64_t MailWatch::Wake() {
  const double now = clock_.MonotonicSeconds();
  try {
    if (!idle_->connected() && now >= nextAttempt_) Connect();
    if (idle_->connected() && now >= idleSince_ + kIdleRenewSeconds) {
      Compare(idle_->Resume());
      idleSince_ = now;
    }
    if (idle_->NewMail()) wanted_ = true;
  } catch (const net::NetError& e) {
    Lost(e.what());
  }
  // Cleared as it is read, so the same news is not answered twice.
  const bool wanted = wanted_;
  wanted_ = false;
  return wanted ? 0 : -1;
}

// Errors pass to the caller, which must catch them. The mark outlives an outage, so Compare also
// finds mail that came while disconnected.
void MailWatch::Connect() {
  const std::uint32_t uidNext = idle_->Begin(settings_.server, settings_.folder);
  idleSince_ = clock_.MonotonicSeconds();
  paused_ = false;
  retry_ = kIdleFirstRetrySeconds;
  Compare(uidNext);
  if (idle_->NewMail()) wanted_ = true;
  if (log_.Problems().count(kProblem)) {
    log_.ClearProblem(kProblem);
    log_.Write("LabMail", " IDLE on " + datafolder::LogSafe(Server()) +
                              " works again: new mail starts a tick at once," +
                              log_.DateTimeSuffix());
  }
}

// Zero stands for no value: from a mark of 0, a first 10 only sets it, 12 then asks for a tick,
// and a later 0 leaves 12 in place.
void MailWatch::Compare(std::uint32_t uidNext) {
  if (uidNextSeen_ != 0 && uidNext > uidNextSeen_) wanted_ = true;
  if (uidNext != 0) uidNextSeen_ = uidNext;
}

void MailWatch::Lost(const std::string& why) {
  idle_->Close();
  paused_ = false;
  // Uses the present delay before doubling it, so the first retry comes after the shortest wait.
  nextAttempt_ = clock_.MonotonicSeconds() + retry_;
  retry_ = std::min(retry_ * 2, kIdleLongestRetrySeconds);
  // Once an outage: what a later attempt says differently is no news.
  if (log_.Problems().count(kProblem)) {
    log_.CountFailure(kProblem);
    return;
  }
  log_.ReportProblem("error", kProblem,
                     "IDLE on the lab mailbox " + datafolder::LogSafe(Server()) + " failed (" +
                         datafolder::LogSafe(why) +
                         "); new mail waits for the next tick until it is back, tried again "
                         "within 5 minutes at most");
}

std::string MailWatch::Server() const {
  return settings_.server.host + ":" + std::to_string(settings_.server.port) + " (" +
         settings_.folder + ")";
}

}  // namespace service
