#include "platform/service_host.h"

#include <pthread.h>
#include <signal.h>
#include <systemd/sd-daemon.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/text_encoding.h"

namespace platform {
namespace {

std::mutex stop_mutex;
std::condition_variable stop_signal;
bool stop_requested = false;

// Waits for SIGTERM or SIGINT on a thread of its own and wakes the loop.
void WatchSignals(sigset_t signals) {
  int received = 0;
  sigwait(&signals, &received);
  std::lock_guard<std::mutex> lock(stop_mutex);
  stop_requested = true;
  stop_signal.notify_all();
}

// Waits up to `ms` (forever when 0 or less); true when a stop was requested.
bool WaitForStop(std::int64_t ms) {
  std::unique_lock<std::mutex> lock(stop_mutex);
  if (ms <= 0) {
    stop_signal.wait(lock, [] { return stop_requested; });
    return true;
  }
  return stop_signal.wait_for(lock, std::chrono::milliseconds(ms), [] { return stop_requested; });
}

// Waits one period, pinging the watchdog along the way: waiting for the
// next tick is this loop's work, on this thread. True when a stop was
// requested instead.
bool WaitForNextTick(std::int64_t period_ms, Watchdog* watchdog) {
  const std::int64_t slice = watchdog ? watchdog->PingIntervalMs() : 0;
  if (slice <= 0) return WaitForStop(period_ms);
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(period_ms);
  for (;;) {
    std::int64_t wait = slice;
    if (period_ms > 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            end - std::chrono::steady_clock::now())
                            .count();
      if (left <= 0) return false;
      wait = std::min<std::int64_t>(wait, left);
    }
    if (WaitForStop(wait)) return true;
    watchdog->Moved();
  }
}

}  // namespace

void NotifyServiceManager(const std::string& state) { sd_notify(0, state.c_str()); }

int RunService(const HostedService& service) {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread watcher(WatchSignals, signals);
  watcher.detach();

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

  while (!WaitForNextTick(service.periodMs(), service.watchdog)) {
    try {
      service.tick();
    } catch (const std::exception& e) {
      // A failed tick ends that tick only; the next period tries again.
      std::fprintf(stderr, "%s: tick failed: %s\n", service.name.c_str(),
                   PrintSafe(e.what()).c_str());
    }
    NotifyServiceManager("STATUS=" + service.status());
    std::fflush(stdout);
  }
  NotifyServiceManager("STOPPING=1");
  service.stop();
  return 0;
}

}  // namespace platform
