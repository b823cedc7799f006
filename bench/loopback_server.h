// HTTP servers on a loopback port, for the benchmarks' stand-in platforms: one whose routes are
// added to `routes()`, and one that sends files by sendfile(2) as a static file server does.
#pragma once

#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace bench {

class LoopbackServer {
 public:
  LoopbackServer() = default;
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;
  ~LoopbackServer() {
    if (!thread_.joinable()) return;
    server_.stop();
    thread_.join();
  }

  httplib::Server& routes() { return server_; }
  // Returns once the server accepts connections.
  void start() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

// A file body served by SendfileServer: the file, and how many of its bytes to send before the
// connection closes (all of them by default; the length announced is always the file's size).
struct SentFile {
  std::filesystem::path file;
  std::uint64_t cut = UINT64_MAX;
};

// GET requests answered from files by sendfile(2), the way static file servers and CDNs send, so
// the client gets the bytes as fast as the kernel moves them: `resolve` maps a request path (with
// its query) to a file, or to nothing for a 404. Connections are kept alive; one thread each.
class SendfileServer {
 public:
  using Resolve = std::function<std::optional<SentFile>(const std::string& target)>;

  explicit SendfileServer(Resolve resolve) : resolve_(std::move(resolve)) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(listen_fd_, 64) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      std::perror("sendfile server");
      std::exit(1);
    }
    port_ = ntohs(addr.sin_port);
    accept_ = std::thread([this] { accept_loop(); });
  }
  SendfileServer(const SendfileServer&) = delete;
  SendfileServer& operator=(const SendfileServer&) = delete;
  ~SendfileServer() {
    ::shutdown(listen_fd_, SHUT_RDWR);
    accept_.join();
    ::close(listen_fd_);
    std::lock_guard<std::mutex> g(mutex_);
    for (auto& c : connections_) {
      ::shutdown(c->fd, SHUT_RDWR);
      c->thread.join();
      ::close(c->fd);
    }
  }

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  struct Connection {
    int fd = -1;
    std::thread thread;
  };

  void accept_loop() {
    for (;;) {
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR) continue;
        return;  // shut down
      }
      std::lock_guard<std::mutex> g(mutex_);
      auto c = std::make_unique<Connection>();
      c->fd = fd;
      c->thread = std::thread([this, fd] { serve(fd); });
      connections_.push_back(std::move(c));
    }
  }

  static bool send_all(int fd, const std::string& text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
      const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  // Requests on one connection until it closes: a head up to its blank line (bodies are not read:
  // only GET is served), then the answer.
  void serve(int fd) {
    std::string head;
    char buf[4096];
    for (;;) {
      std::size_t end = head.find("\r\n\r\n");
      while (end == std::string::npos) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return;
        head.append(buf, static_cast<std::size_t>(n));
        end = head.find("\r\n\r\n");
      }
      const std::string request = head.substr(0, end);
      head.erase(0, end + 4);
      const std::size_t sp1 = request.find(' '), sp2 = request.find(' ', sp1 + 1);
      const std::string method = request.substr(0, sp1), target = request.substr(sp1 + 1, sp2 - sp1 - 1);
      std::optional<SentFile> file;
      if (method == "GET") file = resolve_(target);
      const int in = file ? ::open(file->file.c_str(), O_RDONLY | O_CLOEXEC) : -1;
      struct stat st {};
      if (in < 0 || ::fstat(in, &st) != 0) {
        if (in >= 0) ::close(in);
        if (!send_all(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")) return;
        continue;
      }
      const auto size = static_cast<std::uint64_t>(st.st_size);
      const std::uint64_t send = std::min(size, file->cut);
      bool ok = send_all(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                                 std::to_string(size) + "\r\n\r\n");
      off_t offset = 0;
      while (ok && static_cast<std::uint64_t>(offset) < send) {
        const ssize_t n = ::sendfile(fd, in, &offset, static_cast<std::size_t>(send - offset));
        if (n <= 0 && errno != EINTR) ok = false;
      }
      ::close(in);
      if (!ok || send < size) {
        ::shutdown(fd, SHUT_RDWR);  // cut: the connection closes before the announced length
        return;
      }
    }
  }

  Resolve resolve_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::thread accept_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Connection>> connections_;
};

}  // namespace bench
