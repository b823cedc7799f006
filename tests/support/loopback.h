// Loopback ports for tests that need one nothing listens on, and a server for replies that no
// scripted platform sends: a body without end, or one that trickles in.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace qvtest {

// A loopback TCP port the kernel just handed out and that is closed again, so nothing listens
// on it until someone binds it.
int unused_loopback_port();

// An HTTP server on 127.0.0.1 (a free port) that answers every request, one connection after
// another, with the bytes of `head` and then with the pieces `next` gives (it may wait between
// them), until the client goes away or `next` gives none. The reply is sent as it is: the test
// writes the status line, the headers and any chunk framing itself.
class RawReplyServer {
 public:
  using Next = std::function<std::optional<std::string>()>;
  RawReplyServer(std::string head, Next next);
  ~RawReplyServer();
  RawReplyServer(const RawReplyServer&) = delete;
  RawReplyServer& operator=(const RawReplyServer&) = delete;

  // "http://127.0.0.1:PORT"
  std::string base_url() const;
  // Requests answered so far (a connection counts once its request head arrived).
  int answered() const { return answered_.load(); }

 private:
  void serve(int fd);

  std::string head_;
  Next next_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> answered_{0};
  std::thread thread_;
};

// "1000\r\n" + the bytes + "\r\n": one piece of a chunked body.
std::string http_chunk(const std::string& bytes);

}  // namespace qvtest
