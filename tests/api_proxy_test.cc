// A real forward proxy on loopback carries the client's requests when the proxy variables point at
// it, in either case, and NO_PROXY bypasses it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "api/client.h"
#include "json/value.h"
#include "runtime.h"
#include "support/binary_driver.h"
#include "support/client_fixtures.h"
#include "support/fake_platform.h"
#include "support/loopback.h"
#include "support/map_environment.h"

namespace {

using namespace std::chrono;

// Connects to the port on loopback and closes at once, sending nothing. TinyProxy uses it to see
// whether its proxy is listening yet, and RefusingProxy uses it to wake its own blocked accept.
bool accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// Runs a real tinyproxy as a child process for the life of the object. The constructor writes the
// configuration, forks and waits for the port; the destructor ends the child and reaps it. A start
// that fails does not throw, so a test has to check running() first.
class TinyProxy {
 public:
  TinyProxy() : port_(qvtest::unused_loopback_port()) {
    dir_.write("tinyproxy.conf", "Port " + std::to_string(port_) +
                                     "\nListen 127.0.0.1\nTimeout 30\nAllow 127.0.0.1\nMaxClients 10\n"
                                     "LogLevel Critical\n");
    pid_ = ::fork();
    // With -d tinyproxy stays in the foreground, so pid_ remains the process to signal later. If
    // the exec fails, _exit ends the child without running the exit handlers it inherited from the
    // test binary.
    if (pid_ == 0) {
      std::string conf = dir_.file("tinyproxy.conf");
      ::execlp("tinyproxy", "tinyproxy", "-d", "-c", conf.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Polls up to 200 times, 25 ms apart, so about five seconds pass before a proxy that never
    // listens is given up.
    for (int i = 0; i < 200 && !accepts(port_); ++i) std::this_thread::sleep_for(25ms);
  }
  ~TinyProxy() {
    // A failed fork leaves -1 here, and kill with -1 would signal every process this user may
    // signal.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool running() const { return accepts(port_); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  qvtest::TempDir dir_;
  int port_;
  pid_t pid_ = -1;
};

// Unsets the proxy variables on leaving the test, also when a failed ASSERT returns early, so that
// later tests in the process don't inherit them. Values set before the test are removed, not
// restored.
class ProxyEnvGuard {
 public:
  ~ProxyEnvGuard() {
    for (const char* n :
         {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "NO_PROXY", "no_proxy", "ALL_PROXY", "all_proxy"})
      ::unsetenv(n);
  }
};

TEST(TinyProxyTest, ProxyVariablesInEitherCaseAndNoProxy) {
  if (::system("command -v tinyproxy >/dev/null 2>&1") != 0) GTEST_SKIP() << "tinyproxy is not installed";
  TinyProxy proxy;
  ASSERT_TRUE(proxy.running());
  qvtest::FakePlatform platform;
  platform.on("GET", "/v1/me", qvtest::Reply::json(200, "{}"));
  // localhost rather than 127.0.0.1, so that NO_PROXY can name it.
  const std::string base = "http://localhost:" + std::to_string(platform.port());
  ProxyEnvGuard guard;

  for (const char* name : {"HTTP_PROXY", "http_proxy"}) {
    SCOPED_TRACE(name);
    ::setenv(name, proxy.url().c_str(), 1);
    qvtest::ClientSetup s;
    auto c = s.make(base);
    auto r = c.get<json::Any>("/v1/me");
    ASSERT_TRUE(r.ok()) << r.error().text();
    // The proxy adds Via to what it forwards, so the header as the platform received it shows
    // which way the request went.
    auto via = platform.requests().back().header("Via");
    ASSERT_TRUE(via.has_value());
    EXPECT_NE(via->find("tinyproxy"), std::string::npos);
    ::unsetenv(name);
  }

  ::setenv("HTTP_PROXY", proxy.url().c_str(), 1);
  ::setenv("NO_PROXY", "localhost", 1);
  qvtest::ClientSetup s;
  auto c = s.make(base);
  ASSERT_TRUE(c.get<json::Any>("/v1/me").ok());
  EXPECT_EQ(platform.requests().back().header("Via"), std::nullopt);
  // One request for each spelling of the variable and one direct: 2 + 1 = 3.
  EXPECT_EQ(platform.requests().size(), 3u);
}

// Answers every request, CONNECT included, with 502 and closes: a proxy that refuses the tunnel.
// With `answers` false it closes the connection without a word once it has read the request.
class RefusingProxy {
 public:
  explicit RefusingProxy(bool answers = true) : answers_(answers) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // The port stays zero, so the kernel picks a free one and getsockname reads it back. The
    // socket listens before the thread starts, so clients can connect as soon as the constructor
    // returns.
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 8);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      for (;;) {
        int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0 || stop_) {
          if (c >= 0) ::close(c);
          return;
        }
        std::string head;
        char buf[1024];
        // The head may arrive in several reads; a peer that closes early ends the loop with
        // whatever came.
        while (head.find("\r\n\r\n") == std::string::npos) {
          ssize_t n = ::read(c, buf, sizeof buf);
          if (n <= 0) break;
          head.append(buf, static_cast<std::size_t>(n));
        }
        // Counted before the reply or the close, so a client that has seen its failure finds its
        // attempt already in the count.
        if (head.rfind("CONNECT ", 0) == 0) ++connects;
        const char reply[] = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        if (answers_) (void)!::write(c, reply, sizeof reply - 1);
        ::close(c);
      }
    });
  }
  ~RefusingProxy() {
    // Must be set before the wake-up connection: otherwise the thread could take that connection
    // for a client, go back to accept, and leave join waiting forever.
    stop_ = true;
    accepts(port_);  // wakes the accept
    thread_.join();
    ::close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::atomic<int> connects{0};

 private:
  bool answers_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(ProxyTunnelTest, RefusedTunnelIsAConnectFailureThatAGetRetries) {
  RefusingProxy proxy;
  ProxyEnvGuard guard;
  ::setenv("https_proxy", proxy.url().c_str(), 1);
  qvtest::ClientSetup s;
  auto c = s.make("https://127.0.0.1:9/");
  auto r = c.get<json::Any>("/v1/me");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().text().find("502"), std::string::npos) << r.error().text();
  // The first attempt and two retries make three CONNECTs, with waits of 1 s and 2 s between them.
  EXPECT_EQ(proxy.connects.load(), 3);
  EXPECT_EQ(s.sleeper->waits(), (std::vector<nanoseconds>{1s, 2s}));
}

// Closing the connection before the tunnel stands is the same transient failure as a 502: the
// request never went out, so it is retried with the same back-off.
TEST(ProxyTunnelTest, TunnelClosedUnansweredIsAConnectFailureThatAGetRetries) {
  RefusingProxy proxy(false);
  ProxyEnvGuard guard;
  ::setenv("https_proxy", proxy.url().c_str(), 1);
  qvtest::ClientSetup s;
  auto c = s.make("https://127.0.0.1:9/");
  auto r = c.get<json::Any>("/v1/me");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(proxy.connects.load(), 3) << r.error().text();
  EXPECT_EQ(s.sleeper->waits(), (std::vector<nanoseconds>{1s, 2s}));
}

// The runtime's environment is where the client finds its proxy: a map environment names one proxy
// and the process environment another, and only the first is asked.
TEST(ProxyTunnelTest, ProxyVariablesComeFromTheRuntimeEnvironment) {
  RefusingProxy named;
  RefusingProxy ignored;
  ProxyEnvGuard guard;
  ::setenv("https_proxy", ignored.url().c_str(), 1);
  // The two environments also differ in the spelling of the name, so a lookup that fell back to
  // the process environment would show up in the count of `ignored`.
  qvtest::MapEnvironment env = {{"HTTPS_PROXY", named.url()}, {"QUORVANE_BASE_URL", "https://127.0.0.1:9/"}};
  qvtest::ClientSetup s;
  runtime::LoadOptions load;
  load.env = &env;
  load.client_options.sleeper = s.sleeper;
  auto rt = runtime::load(std::nullopt, std::nullopt, false, std::move(load));
  ASSERT_TRUE(rt.ok()) << rt.error();
  auto r = rt->client.get<json::Any>("/v1/me");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().text().find("502"), std::string::npos) << r.error().text();
  EXPECT_EQ(named.connects.load(), 3);
  EXPECT_EQ(ignored.connects.load(), 0);

  // NO_PROXY from the same environment sends the request past the proxy.
  env.vars["NO_PROXY"] = "127.0.0.1";
  runtime::LoadOptions direct;
  direct.env = &env;
  direct.client_options.sleeper = s.sleeper;
  auto bypassed = runtime::load(std::nullopt, std::nullopt, false, std::move(direct));
  ASSERT_TRUE(bypassed.ok()) << bypassed.error();
  EXPECT_FALSE(bypassed->client.get<json::Any>("/v1/me").ok());
  // Still the three from the first client: the direct request fails too, but without a CONNECT to
  // either proxy.
  EXPECT_EQ(named.connects.load(), 3);
  EXPECT_EQ(ignored.connects.load(), 0);
}

}  // namespace
