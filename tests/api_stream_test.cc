// Export streams and attachment downloads against the fake platform.
#include <gtest/gtest.h>

#include <thread>

#include "api/stream.h"
#include "support/client_fixtures.h"
#include "support/fake_platform.h"

namespace {

using namespace std::chrono;
using api::ApiError;
using qvtest::FakePlatform;
using qvtest::Reply;

// Each test gets its own server, client and token. A test scripts the platform's replies first,
// then starts a stream and reads it piece by piece.
class StreamTest : public ::testing::Test {
 protected:
  StreamTest() {
    request.recording_id = "rec";
    request.output_format = "mcap";
  }
  // The POST answered with a link to the fake platform's /signed path.
  void link_to(const std::string& link, int post_status = 200) {
    // The link is pasted into the JSON unescaped, so it must hold no quote or backslash.
    platform.on("POST", "/v1/data/stream", Reply::json(post_status, R"({"link":")" + link + R"("})"));
  }
  std::string signed_link() const { return platform.base_url() + "/signed/obj?sig=abc&exp=1"; }

  // Joins the pieces until the stream reports its end as an ok result with no value. A failed read
  // is recorded as a non-fatal failure and returns what had arrived, so the caller's comparison
  // still runs.
  std::string drain(api::ResponseStream& s) {
    std::string all;
    for (;;) {
      auto c = s.next_chunk();
      EXPECT_TRUE(c.ok()) << c.error().text();
      if (!c.ok() || !*c) return all;
      all += **c;
    }
  }

  FakePlatform platform;
  qvtest::ClientSetup setup;
  // Must stay below platform and setup: members are initialised in declaration order, and this
  // initialiser uses both.
  api::QuorvaneClient client = setup.make(platform.base_url(), "tok", true);
  api::StreamRequest request;
  api::CancellationToken token;
};

TEST_F(StreamTest, PostsTheRequestThenGetsTheLinkWithoutTheToken) {
  link_to(signed_link());
  Reply body;
  body.content_type = "application/octet-stream";
  body.chunks = {"MCAP", "-bytes", "-end"};
  // A 206 shows that the GET takes a success status other than 200, and that the debug line prints
  // the status received.
  body.status = 206;
  platform.on("GET", "/signed/obj", body);
  auto s = client.stream_with_cancellation(request, token);
  ASSERT_TRUE(s.ok()) << s.error().text();
  EXPECT_EQ(drain(*s), "MCAP-bytes-end");
  // Reading past the end is allowed and reports the end again, not an error.
  auto again = s->next_chunk();
  ASSERT_TRUE(again.ok());
  EXPECT_FALSE(again->has_value());

  auto reqs = platform.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].body, "{\"recordingId\":\"rec\",\"outputFormat\":\"mcap\",\"topics\":[]}\n");
  EXPECT_EQ(reqs[0].header("Authorization"), "Bearer tok");
  EXPECT_EQ(reqs[1].target, "/signed/obj?sig=abc&exp=1");
  // The link carries its own signature in the query, so the bearer token must not travel to the
  // storage address.
  EXPECT_EQ(reqs[1].header("Authorization"), std::nullopt);
  EXPECT_EQ(reqs[1].header("User-Agent"), "quorvane-cli/test");
  const std::string o = platform.base_url();
  // The path is kept but the whole query is replaced, so the signature stays out of the log.
  // Comparing "(0 ms)" exactly needs a clock that stands still during a request.
  EXPECT_EQ(*setup.debug_out, "[DEBUG] POST " + o +
                                  "/v1/data/stream -> 200 OK (0 ms)\n"
                                  "[DEBUG] GET " +
                                  o + "/signed/obj?<redacted> -> 206 Partial Content (0 ms)\n");
}

TEST_F(StreamTest, StatusRulesOfPostAndLink) {
  // The link in this reply is usable, so the refusal comes from the status alone: the POST must
  // answer 200, while the GET below passes with 201.
  link_to(signed_link(), 201);
  auto refused = client.stream_with_cancellation(request, token);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), "unexpected status 201");

  platform.clear();
  link_to(signed_link());
  platform.on("GET", "/signed/obj", Reply::json(201, "x"));
  EXPECT_TRUE(client.stream_with_cancellation(request, token).ok());

  platform.clear();
  link_to(signed_link());
  // For an error status the client reads the reply's body before it returns, and takes the message
  // from the "error" member.
  platform.on("GET", "/signed/obj", Reply::json(403, R"({"error":"link expired"})"));
  auto expired = client.stream_with_cancellation(request, token);
  ASSERT_FALSE(expired.ok());
  EXPECT_EQ(expired.error().text(), "link expired");
}

TEST_F(StreamTest, RefusedLinksSendNothing) {
  struct Case {
    std::string link;
    std::string text;
  };
  // The first link has no scheme and fails while being parsed. The other two parse and then fail
  // the scheme check.
  const std::vector<Case> cases = {
      {"storage.example/obj", "invalid stream URL: relative URL without a base"},
      {"http://storage.example/obj?sig=1", "invalid stream URL: the scheme must be https"},
      {"file:///etc/passwd", "invalid stream URL: the scheme must be https"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    // Also empties the recorded requests, which the count of one at the end of the loop body
    // relies on.
    platform.clear();
    link_to(c.link);
    auto r = client.stream_with_cancellation(request, token);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), ApiError::Kind::InvalidInput);
    EXPECT_EQ(r.error().text(), c.text);
    EXPECT_EQ(platform.requests().size(), 1u);
  }
}

TEST_F(StreamTest, BodyCutMidwayIsARequestErrorWithoutTheLink) {
  link_to(signed_link());
  Reply cut;
  cut.content_type = "application/octet-stream";
  cut.body = "partial";
  cut.cut = true;
  // The body holds 7 bytes against a length of 1000, so the connection ends while the client still
  // expects data.
  cut.cut_length = 1000;
  platform.on("GET", "/signed/obj", cut);
  auto s = client.stream_with_cancellation(request, token);
  ASSERT_TRUE(s.ok());
  std::string got;
  std::optional<ApiError> failure;
  // The bound turns a stream that never ends into a failed test instead of a hang. Bytes that came
  // before the cut must still be delivered, so they are collected until the failure shows up.
  for (int i = 0; i < 100 && !failure; ++i) {
    auto c = s->next_chunk();
    if (!c.ok())
      failure = c.error();
    else if (!*c)
      break;
    else
      got += **c;
  }
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->kind(), ApiError::Kind::RequestError);
  EXPECT_EQ(failure->text().rfind("request failed", 0), 0u) << failure->text();
  EXPECT_EQ(failure->text().find("sig=abc"), std::string::npos);
  EXPECT_EQ(got, "partial");
  // The failure is reported once, and the next read looks like a normal end. A caller must
  // therefore act on the first error, or it would take a cut body for a complete one.
  auto after = s->next_chunk();
  ASSERT_TRUE(after.ok());
  EXPECT_FALSE(after->has_value());
}

TEST_F(StreamTest, ChunkedBodyCutBeforeItsLastChunk) {
  link_to(signed_link());
  Reply cut;
  cut.chunks = {"one", "two"};
  // A chunked body announces no total length, so the missing final chunk is the sign that it was
  // cut.
  cut.cut = true;
  platform.on("GET", "/signed/obj", cut);
  auto s = client.stream_with_cancellation(request, token);
  ASSERT_TRUE(s.ok());
  bool failed = false;
  for (int i = 0; i < 100; ++i) {
    auto c = s->next_chunk();
    if (!c.ok()) {
      failed = true;
      break;
    }
    // A clean end here leaves failed at false, so a cut body passed off as complete fails the
    // test.
    if (!*c) break;
  }
  EXPECT_TRUE(failed);
}

TEST_F(StreamTest, CancelDuringASlowBodyEndsTheRead) {
  link_to(signed_link());
  Reply slow;
  slow.chunks = {"first", "never"};
  slow.chunk_delay = 30s;
  platform.on("GET", "/signed/obj", slow);
  auto s = client.stream_with_cancellation(request, token);
  ASSERT_TRUE(s.ok());
  auto first = s->next_chunk();
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(**first, "first");
  std::thread canceller([&] {
    std::this_thread::sleep_for(200ms);
    token.cancel();
  });
  auto start = steady_clock::now();
  auto next = s->next_chunk();
  // Joined before the first ASSERT after the thread starts: a fatal assertion returns from the
  // test, and destroying a joinable std::thread terminates the process.
  canceller.join();
  ASSERT_FALSE(next.ok());
  EXPECT_EQ(next.error().text(), "operation cancelled");
  EXPECT_LT(steady_clock::now() - start, 10s);
  // Unlike a cut body, a cancelled stream keeps giving the same error on later reads.
  EXPECT_EQ(s->next_chunk().error().text(), "operation cancelled");
  platform.stop_waits();
}

TEST_F(StreamTest, ReadLimitAppliesBetweenPiecesOfTheBody) {
  qvtest::ClientSetup short_limit;
  // Set before make(), so that the client is built with the limit.
  short_limit.read_timeout = 1s;
  auto c = short_limit.make(platform.base_url());
  link_to(signed_link());
  Reply slow;
  slow.chunks = {"first", "late"};
  // The delay falls between the pieces, not before the first: "first" arrives within the 1 s
  // limit, then 5 s of silence exceed it.
  slow.chunk_delay = 5s;
  platform.on("GET", "/signed/obj", slow);
  auto s = c.stream_with_cancellation(request, token);
  ASSERT_TRUE(s.ok());
  auto first = s->next_chunk();
  ASSERT_TRUE(first.ok()) << first.error().text();
  EXPECT_EQ(**first, "first");
  auto late = s->next_chunk();
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().kind(), ApiError::Kind::RequestError);
  EXPECT_EQ(late.error().text(), "request failed: operation timed out");
  platform.stop_waits();
}

// Time the caller spends between two pieces is not the server's: a long pause of the reader
// does not use up the read limit.
TEST_F(StreamTest, TheReadersPausesDoNotCountAgainstTheReadLimit) {
  qvtest::ClientSetup short_limit;
  short_limit.read_timeout = 1s;
  auto c = short_limit.make(platform.base_url());
  const std::string body(std::size_t{3} << 20, 'b');
  platform.on("GET", "/v1/recording-attachments/a/download", Reply::text(200, body));
  auto s = c.attachment_with_cancellation("a", token);
  ASSERT_TRUE(s.ok()) << s.error().text();
  auto first = s->next_chunk();
  ASSERT_TRUE(first.ok() && *first) << (first.ok() ? "ended" : first.error().text());
  std::string all(**first);
  // Longer than the 1 s limit. If the pause were counted, the next read would time out and drain
  // would record the failure.
  std::this_thread::sleep_for(1500ms);
  all += drain(*s);
  EXPECT_EQ(all, body);
}

// A long body moves through the buffers its reader hands in: the one given for a piece comes
// back filled with the piece after, so no piece needs memory of its own.
TEST_F(StreamTest, PiecesComeBackInTheBuffersHandedIn) {
  std::string body;
  // Counting numbers make a lost, repeated or swapped piece visible, which a body of one repeated
  // letter would not.
  for (int i = 0; body.size() < (std::size_t{8} << 20); ++i) body += std::to_string(i) + ",";
  platform.on("GET", "/v1/recording-attachments/a/download", Reply::text(200, body));
  auto s = client.attachment_with_cancellation("a", token);
  ASSERT_TRUE(s.ok()) << s.error().text();
  std::string piece;
  piece.reserve(std::size_t{4} << 20);
  const char* handed_in = piece.data();
  std::string all;
  for (int n = 1;; ++n) {
    auto more = s->next_chunk(piece);
    ASSERT_TRUE(more.ok()) << more.error().text();
    if (!*more) break;
    // Two buffers take turns. Call 1 hands in this one and gets piece 1 in another; call 2 hands
    // that other in and gets piece 2 in this one. So the address returns at pieces 2, 4, 6 and so
    // on.
    if (n % 2 == 0) {
      EXPECT_EQ(piece.data(), handed_in) << "piece " << n;
    }
    all += piece;
  }
  EXPECT_EQ(all, body);
}

TEST_F(StreamTest, AttachmentDownloadIsAuthenticatedAndEncodesTheId) {
  Reply body = Reply::text(200, "attachment bytes");
  // The slash in the id must be sent as %2F, or "a/b" would become two path segments and miss this
  // route.
  platform.on("GET", "/v1/recording-attachments/a%2Fb/download", body);
  auto s = client.attachment_with_cancellation("a/b", token);
  ASSERT_TRUE(s.ok()) << s.error().text();
  EXPECT_EQ(drain(*s), "attachment bytes");
  EXPECT_EQ(platform.requests()[0].header("Authorization"), "Bearer tok");

  // Percent-encoding leaves dots as they are, so ".." would still act as a parent directory in the
  // path. It is refused as bad input instead.
  auto bad = client.attachment_with_cancellation("..", token);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().kind(), ApiError::Kind::InvalidInput);
}

}  // namespace
