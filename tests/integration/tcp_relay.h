// A TCP relay in front of a real test server, for tests in which the server
// goes away: it refuses connections as a stopped server does, or holds one
// session in the middle of a transfer until the test cuts it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace e2e {

// Forwards each connection on its own port to the target port on 127.0.0.1.
class TcpRelay {
 public:
  explicit TcpRelay(int targetPort);
  ~TcpRelay();
  int port() const { return port_; }
  void SetRefusing(bool refusing);
  // The next session that receives more than `bytes` from the server is held.
  void HoldAfter(size_t bytes);
  bool WaitHeld(int timeoutMs);
  // Drops the held session on both sides; later sessions pass freely.
  void CutHeld();

 private:
  void AcceptLoop();
  void Pump(int client, int server);
  int listenFd_ = -1, port_ = 0, target_ = 0;
  std::atomic<bool> stop_{false}, refusing_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t holdAfter_ = 0;  // 0: not armed
  bool held_ = false, cut_ = false;
  std::thread acceptor_;
  std::vector<std::thread> pumps_;
};

}  // namespace e2e
