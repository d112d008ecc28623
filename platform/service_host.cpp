#include "platform/service_host.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <systemd/sd-daemon.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <exception>

#include "platform/text_encoding.h"
#include "platform/tick_timing.h"

namespace platform {
namespace {

std::int64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The earlier of two waits in milliseconds, -1 meaning for ever.
std::int64_t Shorter(std::int64_t a, std::int64_t b) {
  if (a < 0) return b;
  if (b < 0) return a;
  return std::min(a, b);
}

// SIGTERM and SIGINT, blocked and read from a descriptor: a stop asked for
// during a tick waits there until the tick ends.
int StopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  const int fd = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
  // Without the descriptor a stop could never be heard: the signals end
  // the process as they would without a host.
  if (fd < 0) pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
  return fd;
}

class Waiter {
 public:
  Waiter(const HostedService& service, int stopFd) : service_(service), stopFd_(stopFd) {}

  // Waits for the next tick, pinging the watchdog and hearing the wake
  // sources; false when a stop was asked for instead.
  bool WaitForTick(TickTimes* t) {
    for (;;) {
      const std::int64_t period = service_.periodMs();
      t->nextTimed = NextTimedTick(lastTimedEnd_, period);
      t->minGap = service_.minEarlyGapMs ? service_.minEarlyGapMs() : 0;
      t->now = NowMs();
      due_ = DueTick(*t);
      if (due_ != TickDue::None) return true;
      std::vector<WakeSource> sources;
      if (service_.wakeSources) sources = service_.wakeSources();
      std::int64_t wait = MsUntilDue(*t);
      if (service_.watchdog && service_.watchdog->PingIntervalMs() > 0)
        wait = Shorter(wait, service_.watchdog->PingIntervalMs());
      std::vector<pollfd> fds = {{stopFd_, POLLIN, 0}};
      for (const WakeSource& source : sources) {
        wait = Shorter(wait, source.dueMs);
        fds.push_back({source.fd, POLLIN, 0});  // a negative fd is skipped by poll
      }
      const int timeout = static_cast<int>(std::min<std::int64_t>(wait, INT_MAX));
      if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) return false;
      if (fds[0].revents) return false;
      const std::int64_t now = NowMs();
      for (size_t i = 0; i < sources.size(); ++i) {
        const WakeSource& source = sources[i];
        const bool due = source.dueMs >= 0 && now - t->now >= source.dueMs;
        if (!fds[i + 1].revents && !due) continue;
        const std::int64_t after = source.wake ? source.wake() : -1;
        if (after >= 0) t->earlyWanted = std::max(t->earlyWanted, NowMs() + after);
      }
      if (service_.watchdog) service_.watchdog->Moved();
    }
  }

  // A tick ended: a timed one restarts the timer; either serves every
  // request heard before it began.
  void TickEnded(TickTimes* t) {
    t->lastTickEnd = NowMs();
    if (due_ == TickDue::Timed) lastTimedEnd_ = t->lastTickEnd;
    t->earlyWanted = -1;
  }
  void Started() { lastTimedEnd_ = NowMs(); }

 private:
  const HostedService& service_;
  int stopFd_;
  std::int64_t lastTimedEnd_ = 0;
  TickDue due_ = TickDue::None;
};

}  // namespace

void NotifyServiceManager(const std::string& state) { sd_notify(0, state.c_str()); }

int RunService(const HostedService& service) {
  const int stopFd = StopSignals();
  try {
    service.start();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: start failed: %s\n", service.name.c_str(),
                 PrintSafe(e.what()).c_str());
    NotifyServiceManager("STATUS=start failed");
    return 1;
  }
  NotifyServiceManager("READY=1\nSTATUS=" + service.status());
  if (service.watchdog) {
    service.watchdog->Ready();
    service.watchdog->Moved();
  }

  Waiter waiter(service, stopFd);
  waiter.Started();
  TickTimes times;
  times.lastTickEnd = NowMs();
  while (waiter.WaitForTick(&times)) {
    // What a wake source heard from now on asks for the tick after this one.
    times.earlyWanted = -1;
    try {
      service.tick();
    } catch (const std::exception& e) {
      // A failed tick ends that tick only; the next period tries again.
      std::fprintf(stderr, "%s: tick failed: %s\n", service.name.c_str(),
                   PrintSafe(e.what()).c_str());
    }
    waiter.TickEnded(&times);
    NotifyServiceManager("STATUS=" + service.status());
    std::fflush(stdout);
  }
  NotifyServiceManager("STOPPING=1");
  service.stop();
  if (stopFd >= 0) ::close(stopFd);
  return 0;
}

}  // namespace platform
