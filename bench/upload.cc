// `quorvane upload` of a large file to a loopback server that discards the body, against `curl -T`
// of the same file to the same server: both run as fresh processes the same number of times,
// interleaved, and the ratio of the median times is printed (above 1: faster than curl).
//
//     bench_upload [--size-mib N] [--runs N]     (defaults: 1024 MiB, 5 runs)
//     bench_upload --serve                       (only the server, for profiling by hand)
//
// The file is written once into $QV_BENCH_DIR (default /tmp/quorvane-bench).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench_util.h"

namespace {

std::string bench_dir() {
  const char* d = std::getenv("QV_BENCH_DIR");
  return d && *d ? d : "/tmp/quorvane-bench";
}

// An MCAP-looking file (magic at both ends) of `mib` MiB of pseudo-random bytes.
std::string ensure_file(std::uint64_t mib) {
  std::filesystem::create_directories(bench_dir());
  std::string path = bench_dir() + "/upload-" + std::to_string(mib) + "MiB.mcap";
  if (std::filesystem::exists(path)) return path;
  std::string tmp = path + ".tmp";
  std::FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return {};
  const char magic[] = "\x89MCAP0\r\n";
  std::vector<char> block(1 << 20);
  std::uint64_t x = 88172645463325252ull;
  for (std::uint64_t i = 0; i < mib; ++i) {
    for (std::size_t j = 0; j < block.size(); j += 8) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      std::memcpy(block.data() + j, &x, 8);
    }
    if (i == 0) std::memcpy(block.data(), magic, 8);
    if (i + 1 == mib) std::memcpy(block.data() + block.size() - 8, magic, 8);
    std::fwrite(block.data(), 1, block.size(), f);
  }
  std::fclose(f);
  std::filesystem::rename(tmp, path);
  return path;
}

// Answers the upload request with a link back to itself and takes every PUT body into nothing.
class DiscardServer {
 public:
  DiscardServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 16);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    std::thread([this] {
      for (;;) {
        int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        std::thread([this, c] { serve(c); }).detach();
      }
    }).detach();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  void serve(int c) {
    std::vector<char> buf(1 << 20);
    std::string head;
    for (;;) {
      std::size_t end;
      while ((end = head.find("\r\n\r\n")) == std::string::npos) {
        ssize_t n = ::recv(c, buf.data(), buf.size(), 0);
        if (n <= 0) return (void)::close(c);
        head.append(buf.data(), static_cast<std::size_t>(n));
      }
      std::string request = head.substr(0, end);
      head.erase(0, end + 4);
      std::uint64_t length = 0;
      for (std::size_t at = 0; (at = request.find('\n', at)) != std::string::npos; ++at) {
        if (strncasecmp(request.c_str() + at + 1, "content-length:", 15) == 0)
          length = std::strtoull(request.c_str() + at + 16, nullptr, 10);
      }
      std::uint64_t have = std::min<std::uint64_t>(length, head.size());
      head.erase(0, have);
      for (std::uint64_t left = length - have; left > 0;) {
        ssize_t n = ::recv(c, buf.data(), std::min<std::uint64_t>(left, buf.size()), 0);
        if (n <= 0) return (void)::close(c);
        left -= static_cast<std::uint64_t>(n);
      }
      std::string body;
      if (request.rfind("POST /v1/data/upload", 0) == 0) {
        body = "{\"link\":\"" + base() + "/put/obj?sig=bench\",\"requestId\":\"bench\"}";
      }
      std::string reply =
          "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
          "\r\n\r\n" + body;
      if (::send(c, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) return (void)::close(c);
    }
  }

  int fd_ = -1;
  int port_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--serve") == 0) {
    DiscardServer server;
    std::printf("QUORVANE_BASE_URL=%s\n", server.base().c_str());
    std::fflush(stdout);
    for (;;) ::pause();
  }
  std::uint64_t mib = 1024;
  int runs = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--size-mib") == 0) mib = std::strtoull(argv[i + 1], nullptr, 10);
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
  }
  std::string file = ensure_file(mib);
  if (file.empty()) return 2;
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string quorvane = std::filesystem::path(self).parent_path() / "quorvane";
  DiscardServer server;
  std::string home = bench_dir() + "/upload-home";
  std::filesystem::create_directories(home);
  const std::map<std::string, std::string> env = {{"QUORVANE_BASE_URL", server.base()},
                                                  {"QUORVANE_BEARER_TOKEN", "bench"},
                                                  {"HOME", home},
                                                  {"no_proxy", "*"},
                                                  {"NO_PROXY", "*"}};
  // Warms the page cache for both.
  bench::spawn({"cat", file}, {}, true);
  std::vector<double> ours, curl;
  for (int i = 0; i < runs; ++i) {
    // Alternate which goes first, so neither always follows the other.
    for (int side = 0; side < 2; ++side) {
      bool ours_turn = (side == 0) == (i % 2 == 0);
      bench::Run t = ours_turn ? bench::spawn({quorvane, "upload", file}, env, true)
                               : bench::spawn({"curl", "-sS", "-f", "-H", "Expect:", "-o", "/dev/null", "-T", file,
                                               server.base() + "/put/obj?sig=bench"},
                                              env, true);
      if (t.status != 0) {
        std::fprintf(stderr, "%s failed\n", ours_turn ? "quorvane upload" : "curl -T");
        return 1;
      }
      (ours_turn ? ours : curl).push_back(t.seconds);
    }
  }
  double o = bench::median(ours), c = bench::median(curl);
  std::printf("upload of %llu MiB, %d runs each, interleaved: quorvane median %.3f s, curl -T median %.3f s\n",
              static_cast<unsigned long long>(mib), runs, o, c);
  std::printf("ratio upload %.3f of curl -T (aim: at least 0.8)\n", c / o);
  return 0;
}
