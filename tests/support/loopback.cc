/*
 * Finds free loopback ports and runs a raw socket server whose reply bytes come from the test. The
 * constructor binds, listens and starts one thread, which serves a connection to its end before it
 * accepts the next. Socket waits are polls of 50 ms that look at the stop flag again, so the
 * destructor can set it and join; a call to `next_` under way must return first.
 */
#include "support/loopback.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace qvtest {

int unused_loopback_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed address leaves port 0, which makes the kernel pick a free one; getsockname reads it
  // back.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// The size is in hex. An empty string gives "0\r\n\r\n", which ends a chunked body.
std::string http_chunk(const std::string& bytes) { return fmt::format("{:x}\r\n{}\r\n", bytes.size(), bytes); }

RawReplyServer::RawReplyServer(std::string head, Next next) : head_(std::move(head)), next_(std::move(next)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(listen_fd_, 8) != 0 || ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    throw std::runtime_error("raw reply server: cannot listen");
  port_ = ntohs(a.sin_port);
  // Started last, since the thread uses the listening descriptor at once.
  thread_ = std::thread([this] {
    while (!stopping_) {
      pollfd p{listen_fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int fd = ::accept(listen_fd_, nullptr, nullptr);
      if (fd < 0) continue;
      serve(fd);
      ::close(fd);
    }
  });
}

RawReplyServer::~RawReplyServer() {
  // Flag, join, close, in this order: the thread must be gone before its descriptor is closed.
  stopping_ = true;
  thread_.join();
  ::close(listen_fd_);
}

std::string RawReplyServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void RawReplyServer::serve(int fd) {
  // The request head is read and dropped (a body, if any, is left unread).
  std::string request;
  char buf[4096];
  while (request.find("\r\n\r\n") == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (stopping_ || ::poll(&p, 1, 50) < 0) return;
    if (p.revents == 0) continue;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    request.append(buf, static_cast<std::size_t>(n));
  }
  // Counted before the reply goes out, so a test can see it while the body is still being sent.
  ++answered_;
  auto send_all = [&](const std::string& bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
      // A client that stops reading without going away holds the server only until it stops.
      pollfd p{fd, POLLOUT, 0};
      if (stopping_ || ::poll(&p, 1, 50) < 0) return false;
      if (p.revents == 0) continue;
      // MSG_NOSIGNAL turns a vanished client into an error instead of SIGPIPE. A send may take
      // only part of the bytes; `at` keeps the place.
      ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      if (n <= 0) return false;
      at += static_cast<std::size_t>(n);
    }
    return true;
  };
  if (!send_all(head_)) return;
  while (!stopping_) {
    auto piece = next_();
    if (!piece || !send_all(*piece)) return;
  }
}

}  // namespace qvtest
