#include "tests/integration/tcp_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>

namespace e2e {

TcpRelay::TcpRelay(int targetPort) : target_(targetPort) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listenFd_, 16) != 0)
    throw std::runtime_error("relay cannot listen");
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  // The address was bound with port 0, so the system chose a free port, which is read back here.
  // The acceptor starts last because it uses the listening socket.
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread(&TcpRelay::AcceptLoop, this);
}

TcpRelay::~TcpRelay() {
  stop_ = true;
  {
    // A held pump sleeps on the condition variable and does not look at stop_, so it has to be
    // woken through cut_ or the join below would hang.
    std::lock_guard<std::mutex> lock(mutex_);
    cut_ = true;
    changed_.notify_all();
  }
  // The acceptor goes first: it alone adds to pumps_, so the list is final once it has ended.
  acceptor_.join();
  for (std::thread& t : pumps_) t.join();
  ::close(listenFd_);
}

void TcpRelay::SetRefusing(bool refusing) { refusing_ = refusing; }

void TcpRelay::HoldAfter(size_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  holdAfter_ = bytes;
  held_ = cut_ = false;
}

bool TcpRelay::WaitHeld(int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The condition is tested before waiting, so a hold reached earlier counts too. False means the
  // time ran out.
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return held_; });
}

void TcpRelay::CutHeld() {
  std::lock_guard<std::mutex> lock(mutex_);
  cut_ = true;
  holdAfter_ = 0;
  changed_.notify_all();
}

void TcpRelay::AcceptLoop() {
  while (!stop_) {
    pollfd p{listenFd_, POLLIN, 0};
    // The short timeout lets the loop notice stop_ within about 50 ms.
    if (::poll(&p, 1, 50) <= 0) continue;
    int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    if (refusing_) {
      ::close(client);  // like a server that went down
      continue;
    }
    int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(target_));
    if (::connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(server);
      ::close(client);
      continue;
    }
    pumps_.emplace_back(&TcpRelay::Pump, this, client, server);
  }
}

void TcpRelay::Pump(int client, int server) {
  size_t fromServer = 0;
  char buffer[16384];
  while (!stop_) {
    pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    if (::poll(fds, 2, 50) <= 0) continue;
    if (fds[0].revents) {
      ssize_t n = ::read(client, buffer, sizeof buffer);
      if (n <= 0 || ::send(server, buffer, static_cast<size_t>(n), MSG_NOSIGNAL) != n) break;
    }
    if (fds[1].revents) {
      ssize_t n = ::read(server, buffer, sizeof buffer);
      if (n <= 0) break;
      fromServer += static_cast<size_t>(n);
      std::unique_lock<std::mutex> lock(mutex_);
      // The chunk that crosses the limit is not passed on. With a limit of 1000, 900 bytes
      // delivered and 400 just read, the client stays at 900.
      if (holdAfter_ && fromServer > holdAfter_ && !held_) {
        // Hold the session here, the rest of the transfer undelivered,
        // until the test cuts it.
        held_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return cut_; });
        break;
      }
      // Sending can block, so the mutex is released first to keep the test's calls and other pumps
      // going.
      lock.unlock();
      if (::send(client, buffer, static_cast<size_t>(n), MSG_NOSIGNAL) != n) break;
    }
  }
  ::close(client);
  ::close(server);
}

}  // namespace e2e
