// Replies no honest server sends, from a raw loopback server: a connection closed inside the head,
// an over-long header line, a head or trailers past the bound; and a callback of ours that throws
// while libcurl is calling it. Each ends in its own words, and the client goes on working.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <new>
#include <stdexcept>

#include <fmt/format.h>

#include "api/client.h"
#include "api/http.h"
#include "json/any.h"
#include "support/binary_driver.h"
#include "support/client_fixtures.h"
#include "support/export_server.h"
#include "support/fake_platform.h"
#include "support/loopback.h"

namespace {

using api::ApiError;
using qvtest::Reply;
namespace fs = std::filesystem;

const std::string kChunkedHead =
    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";

// `total` bytes of trailer lines of about 100 bytes each after the last chunk, then the blank line
// that ends them; a zero total never ends.
qvtest::RawReplyServer::Next trailers(std::size_t total) {
  std::string lines;
  while (lines.size() < 64 * 1024) lines += "X-T: " + std::string(93, 'y') + "\r\n";
  auto sent = std::make_shared<std::size_t>(0);
  return [=]() -> std::optional<std::string> {
    if (total == 0) return lines;
    if (*sent > total) return std::nullopt;
    *sent += lines.size();
    return *sent > total ? "\r\n" : lines;
  };
}

std::string repeat(const std::string& text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

// A head of `total` bytes, its blank line included: the status line, header lines of 96 bytes,
// one shorter line to make up the rest, then `[]` to the end of the connection.
std::string head_of(std::size_t total) {
  std::string head = "HTTP/1.1 200 OK\r\n";
  const std::string line = "X-H: " + std::string(89, 'y') + "\r\n";
  while (head.size() + line.size() + 2 + 8 <= total) head += line;
  head += "X-F: " + std::string(total - head.size() - 2 - 7, 'y') + "\r\n\r\n";
  return head + "[]";
}

qvtest::RawReplyServer::Next nothing_more() {
  return []() -> std::optional<std::string> { return std::nullopt; };
}

TEST(HostileReplyTest, FaultsOfTheHeadAndTrailersSayWhatHappened) {
  struct Case {
    std::string name;
    std::string head;
    qvtest::RawReplyServer::Next next;
    std::string text;  // "{}" stands for the origin; empty when the reply reads as []
  };
  const std::string closed = "request to {} failed: the connection closed before the reply's headers ended";
  const std::vector<Case> cases = {
      {"closed after the status line", "HTTP/1.1 200 OK\r\n", nothing_more(), closed},
      {"closed inside a header line", "HTTP/1.1 200 OK\r\nContent-Type: appl", nothing_more(), closed},
      {"closed after a header line", "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n", nothing_more(), closed},
      {"header line of 200 KB", "HTTP/1.1 200 OK\r\nX-Big: " + std::string(200'000, 'y') + "\r\n\r\n[]", nothing_more(),
       "request to {} failed: a header line of the reply is larger than 100 KiB"},
      {"trailer line of 8 KiB", kChunkedHead + "2\r\n[]\r\n0\r\nX-T: " + std::string(8192, 'y') + "\r\n\r\n",
       nothing_more(), "request to {} failed: a trailer line of the reply is too long"},
      {"4 MiB of trailers", kChunkedHead + "2\r\n[]\r\n0\r\n", trailers(std::size_t{4} << 20),
       "invalid response from {}: the reply's headers and trailers are larger than 300 KiB"},
      {"trailers without end", kChunkedHead + "2\r\n[]\r\n0\r\n", trailers(0),
       "invalid response from {}: the reply's headers and trailers are larger than 300 KiB"},
      // Trailers within the bound are no fault.
      {"200 KiB of trailers", kChunkedHead + "2\r\n[]\r\n0\r\n", trailers(200 << 10), ""},
      // The head has the same bound, libcurl's own, and reads the same.
      {"10,000 header lines of 96 bytes",
       "HTTP/1.1 200 OK\r\n" + repeat("X-H: " + std::string(89, 'y') + "\r\n", 10'000) + "\r\n[]", nothing_more(),
       "invalid response from {}: the reply's headers and trailers are larger than 300 KiB"},
      {"a head of 300 KiB and a byte", head_of((300 << 10) + 1), nothing_more(),
       "invalid response from {}: the reply's headers and trailers are larger than 300 KiB"},
      {"a head of 300 KiB", head_of(300 << 10), nothing_more(), ""},
  };
  qvtest::ClientSetup setup;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qvtest::RawReplyServer server(c.head, c.next);
    auto client = setup.make(server.base_url());
    auto r = client.get<json::Any>("/v1/sites");
    if (c.text.empty()) {
      ASSERT_TRUE(r.ok()) << r.error().text();
      EXPECT_EQ(r->library().dump(), "[]");
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().text(), fmt::format(fmt::runtime(c.text), server.base_url()));
    }
    EXPECT_EQ(server.answered(), 1);  // none of them is tried again
  }
}

// What a command shows: its failure line and exit 1; an export leaves no file and no staging
// behind, though the whole export came before the trailers.
TEST(HostileReplyTest, CommandsFailWithTheirLine) {
  struct Listed {
    std::string name;
    std::string head;
    qvtest::RawReplyServer::Next next;
  };
  const std::vector<Listed> lists = {
      {"trailers past the bound", kChunkedHead + "2\r\n[]\r\n0\r\n", trailers(std::size_t{4} << 20)},
      {"a head past the bound", head_of(std::size_t{1} << 20), nothing_more()},
  };
  for (const auto& c : lists) {
    SCOPED_TRACE(c.name);
    qvtest::RawReplyServer list(c.head, c.next);
    auto listed = qvtest::run_quorvane(qvtest::against_platform(list.base_url(), {"sites", "list"}));
    EXPECT_EQ(listed.exit_code, 1);
    EXPECT_EQ(listed.err, "Failed to list sites: invalid response from " + list.base_url() +
                              ": the reply's headers and trailers are larger than 300 KiB\n");
    EXPECT_EQ(listed.out, "");
    EXPECT_EQ(list.answered(), 1);
  }

  const std::string mcap = qvtest::export_bytes(qvtest::Recording::sample(3), "mcap", std::nullopt, std::nullopt);
  struct Case {
    std::string name;
    std::string head;
    qvtest::RawReplyServer::Next next;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"trailers past the bound",
       "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nTransfer-Encoding: chunked\r\n\r\n" +
           qvtest::http_chunk(mcap) + "0\r\n",
       trailers(std::size_t{4} << 20),
       "\rexporting: " + std::to_string(mcap.size()) +
           " bytes\nExport failed: invalid response: the reply's headers and trailers are larger than 300 KiB\n"},
      {"closed after the status line", "HTTP/1.1 200 OK\r\n", nothing_more(),
       "Export failed: request failed: the connection closed before the reply's headers ended\n"},
      {"a head past the bound", head_of(std::size_t{1} << 20), nothing_more(),
       "Export failed: invalid response: the reply's headers and trailers are larger than 300 KiB\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qvtest::RawReplyServer link(c.head, c.next);
    qvtest::FakePlatform platform;
    platform.on("POST", "/v1/data/stream", Reply::json(200, R"({"link":")" + link.base_url() + R"(/signed?sig=s"})"));
    qvtest::TempDir dir;
    const fs::path out = fs::path(dir.path()) / "out.mcap";
    auto exported = qvtest::run_quorvane(
        qvtest::against_platform(platform.base_url(), {"export", "--recording-id", "r", "-o", out.string()}));
    EXPECT_EQ(exported.exit_code, 1);
    EXPECT_EQ(qvtest::without_redraws(exported.err), c.err);
    EXPECT_EQ(link.answered(), 1);
    EXPECT_TRUE(fs::is_empty(dir.path()));
  }
}

// A body reader that throws instead of returning its failure.
class ThrowingReader : public api::BodyReader {
 public:
  explicit ThrowingReader(std::function<void()> thrower) : thrower_(std::move(thrower)) {}
  qv::Result<std::size_t, ApiError> read(char*, std::size_t) override {
    thrower_();
    return std::size_t{0};
  }

 private:
  std::function<void()> thrower_;
};

// An exception in a callback stops at the callback while libcurl ends the transfer, and goes on
// from the call into the HTTP layer (an allocation that failed reaches the command's own catch,
// as any other); the handles stay sound, so the next requests on the same instance succeed.
TEST(HostileReplyTest, AnExceptionInACallbackNeitherCrossesLibcurlNorBreaksTheInstance) {
  qvtest::FakePlatform platform;
  platform.on("PUT", "/put", Reply::empty(200));
  platform.on("GET", "/ok", Reply::json(200, "{}"));
  api::HttpSettings settings;
  settings.read_timeout = std::chrono::seconds(10);
  auto made = api::HttpInstance::create(settings);
  ASSERT_TRUE(made.ok());
  api::HttpInstance& http = **made;
  auto put = [&](std::function<void()> thrower) {
    api::HttpRequest req;
    req.method = api::Method::Put;
    req.url = platform.base_url() + "/put";
    req.stream = std::make_shared<ThrowingReader>(std::move(thrower));
    req.stream_size = 100;
    return http.execute(std::move(req), std::nullopt);
  };
  auto get_ok = [&] {
    api::HttpRequest req;
    req.url = platform.base_url() + "/ok";
    auto got = http.execute(std::move(req), std::nullopt);
    ASSERT_EQ(got.kind, api::HttpOutcome::Kind::Response) << api::transport_text(got.error);
    EXPECT_EQ(got.response->status(), 200);
    auto body = got.response->read_all(std::nullopt);
    ASSERT_TRUE(body.ok()) << api::transport_text(body.error());
    EXPECT_EQ(*body, "{}");
  };

  EXPECT_THROW(put([] { throw std::bad_alloc(); }), std::bad_alloc);
  get_ok();
  EXPECT_THROW(put([] { throw std::logic_error("reader broke"); }), std::logic_error);
  get_ok();
  get_ok();  // the handle given back after the exception serves again
}

}  // namespace
