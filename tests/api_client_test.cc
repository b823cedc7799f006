// The client against the fake platform: base URLs and paths, headers, retries and their waits, trace
// lines, error texts, accepted statuses of the typed methods, redirects and proxies.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "api/client.h"
#include "json/any.h"
#include "json/record.h"
#include "support/binary_driver.h"
#include "support/client_fixtures.h"
#include "support/fake_platform.h"
#include "support/loopback.h"
#include "support/map_environment.h"

namespace {

using namespace std::chrono;
using api::ApiError;
using api::Method;
using qvtest::FakePlatform;
using qvtest::Reply;

// Trace lines start with scheme, host and port. base_url() has no trailing slash, so a test can
// append the path directly.
std::string origin_of(const FakePlatform& p) { return p.base_url(); }

// A record with one integer field, for the tests that need a reply decoded into a declared type
// instead of json::Any.
struct Thing {
  std::int64_t a = 0;
  static constexpr auto json_fields() { return json::record<Thing>("Thing", json::field("a", &Thing::a)); }
};

// The member order matters: client is built from setup and from the running platform's base URL,
// so both must be initialised before it. Destruction runs the other way round, and the client goes
// first. Tests that need other limits make a second ClientSetup and leave this one unused.
class ClientTest : public ::testing::Test {
 protected:
  FakePlatform platform;
  qvtest::ClientSetup setup;
  api::QuorvaneClient client = setup.make(platform.base_url());
};

TEST(BaseUrlTest, AcceptedAndRefusedBaseUrls) {
  struct Case {
    std::string input;
    std::optional<std::string> href;  // absent: refused with `error`
    std::string error;
  };
  const std::string unsupported = "; use https, or http for localhost";
  const std::vector<Case> cases = {
      {"https://api.example", "https://api.example/", ""},
      {"https://API.Example:443/prefix", "https://api.example/prefix/", ""},
      {"https://api.example/prefix/?q=1", "https://api.example/prefix/?q=1", ""},
      {"http://localhost", "http://localhost/", ""},
      {"http://LocalHost:8080", "http://localhost:8080/", ""},
      {"http://127.0.0.1", "http://127.0.0.1/", ""},
      {"http://127.9.9.9:1", "http://127.9.9.9:1/", ""},
      {"http://[::1]:9", "http://[::1]:9/", ""},
      {"http://example.com", std::nullopt, "unsupported API base URL http://example.com" + unsupported},
      {"http://0.0.0.0", std::nullopt, "unsupported API base URL http://0.0.0.0" + unsupported},
      {"http://[::ffff:127.0.0.1]", std::nullopt, "unsupported API base URL http://[::ffff:127.0.0.1]" + unsupported},
      {"ftp://localhost", std::nullopt, "unsupported API base URL ftp://localhost" + unsupported},
      {"HTTP://Example.COM/x", std::nullopt, "unsupported API base URL HTTP://Example.COM/x" + unsupported},
      {"api", std::nullopt, "invalid API base URL: relative URL without a base"},
      {"https://", std::nullopt, "invalid API base URL: empty host"},
      {"https://a:99999", std::nullopt, "invalid API base URL: invalid port number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto r = api::parse_base_url(c.input);
    if (c.href) {
      ASSERT_TRUE(r.ok()) << r.error().text();
      EXPECT_EQ(r->href(), *c.href);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().kind(), ApiError::Kind::InvalidInput);
      EXPECT_EQ(r.error().text(), c.error);
    }
  }
}

TEST_F(ClientTest, PathsJoinUnderThePrefixAndBadSegmentsAreRefused) {
  // The base URL's own query and fragment must not leak into request URLs. Leading slashes on the
  // path are ignored, so the three spellings below give the same URL under /api.
  auto prefixed = setup.make(platform.base_url() + "/api?x=1#f");
  for (std::string path : {"/v1/me", "v1/me", "///v1/me"}) {
    auto b = prefixed.request(Method::Get, path);
    ASSERT_TRUE(b.ok());
    EXPECT_EQ(b->url.href(), platform.base_url() + "/api/v1/me");
  }
  // An ID that contains a slash has to be encoded before it is joined. Here "a/b c" becomes
  // a%2Fb%20c and stays one segment instead of adding a level to the path.
  auto seg = client.request(Method::Get, "/v1/items/" + url::encode_path_segment("a/b c"));
  ASSERT_TRUE(seg.ok());
  EXPECT_EQ(seg->url.path(), "/v1/items/a%2Fb%20c");
  // Dot segments would be resolved away and lead to a different endpoint, and an empty segment
  // usually means an empty ID was pasted in. "/v1/me/" is refused as well, because its last
  // segment is empty.
  for (std::string path : {"", "/", "///", "/v1/me/", "/v1//me", "/v1/./me", "/v1/..", "./v1"}) {
    SCOPED_TRACE(path);
    auto b = client.request(Method::Get, path);
    ASSERT_FALSE(b.ok());
    EXPECT_EQ(b.error().text(), "IDs, keys and names must not be empty, '.' or '..'");
  }
  // request only builds, so neither the accepted nor the refused paths reached the platform.
  EXPECT_EQ(platform.requests().size(), 0u);
}

TEST_F(ClientTest, UserAgentAndBearerTokenOnlyWhenSetAndAsked) {
  platform.on("GET", "/v1/me", Reply::json(200, "{}"));
  ASSERT_TRUE(client.get<json::Any>("/v1/me").ok());
  // An empty token means no Authorization header at all, not a "Bearer " with nothing after it.
  auto untokened = setup.make(platform.base_url(), "");
  ASSERT_TRUE(untokened.get<json::Any>("/v1/me").ok());
  // This client does hold a token. The false argument leaves it out of this one request, while the
  // User-Agent is still sent.
  auto b = client.request_with_auth(Method::Get, "/v1/me", false);
  ASSERT_TRUE(client.send_logged(std::move(b).value(), std::nullopt, false).ok());

  auto reqs = platform.requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].header("Authorization"), "Bearer tok");
  EXPECT_EQ(reqs[0].header("User-Agent"), "quorvane-cli/test");
  EXPECT_EQ(reqs[0].header("Accept"), "*/*");
  EXPECT_EQ(reqs[0].header("Cookie"), std::nullopt);
  EXPECT_EQ(reqs[1].header("Authorization"), std::nullopt);
  EXPECT_EQ(reqs[2].header("Authorization"), std::nullopt);
  EXPECT_EQ(reqs[2].header("User-Agent"), "quorvane-cli/test");
}

TEST_F(ClientTest, SetTokenReachesRequestsBuiltAfterIt) {
  platform.on("GET", "/v1/me", Reply::json(200, "{}"));
  // The credential is fixed when a request is built, not when it is sent: this one goes out after
  // set_token and still carries the old token. A caller that changes the token has to rebuild the
  // requests it already holds.
  auto before = client.request(Method::Get, "/v1/me");
  client.set_token("new");
  auto after = client.request(Method::Get, "/v1/me");
  ASSERT_TRUE(client.send_logged(std::move(before).value(), std::nullopt, false).ok());
  ASSERT_TRUE(client.send_logged(std::move(after).value(), std::nullopt, false).ok());
  auto reqs = platform.requests();
  EXPECT_EQ(reqs[0].header("Authorization"), "Bearer tok");
  EXPECT_EQ(reqs[1].header("Authorization"), "Bearer new");
}

TEST_F(ClientTest, WithTokenSendsItsOwnCredentialAndLeavesTheClientAlone) {
  platform.on("GET", "/v1/me", Reply::json(200, "{}"));
  client.set_debug(true);
  // The const reference shows that with_token needs no write access to the client it copies from.
  // The later request through client confirms that its token is still "tok".
  const api::QuorvaneClient& held = client;
  const api::QuorvaneClient own = held.with_token("other");
  ASSERT_TRUE(own.get<json::Any>("/v1/me").ok());
  ASSERT_TRUE(client.get<json::Any>("/v1/me").ok());
  auto reqs = platform.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].header("Authorization"), "Bearer other");
  EXPECT_EQ(reqs[0].header("User-Agent"), "quorvane-cli/test");
  EXPECT_EQ(reqs[1].header("Authorization"), "Bearer tok");
  // Same settings: the copy traces its attempts to the client's sink.
  EXPECT_EQ(setup.debug_out->find("[DEBUG] GET"), 0u);
  // Starting the search at 1 skips the match at position 0, so a second trace line is needed: the
  // first came from the copy, this one from the client.
  EXPECT_NE(setup.debug_out->find("[DEBUG] GET", 1), std::string::npos);
}
TEST_F(ClientTest, HeaderValuesWithControlCharactersFailBeforeAnyAttempt) {
  // A newline inside a header value would start a new header line, so the request fails before it
  // is sent. Tracing is on here, which makes the empty debug output below meaningful: no attempt
  // was even begun.
  auto bad = setup.make(platform.base_url(), "to\nken", true);
  auto r = bad.get<json::Any>("/v1/me");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), ApiError::Kind::RequestError);
  EXPECT_EQ(platform.requests().size(), 0u);
  EXPECT_EQ(*setup.debug_out, "");
}

TEST_F(ClientTest, GetIsRetriedAfterServerErrorsWithDoublingWaits) {
  platform.enqueue("GET", "/v1/x", Reply::json(503, ""));
  platform.enqueue("GET", "/v1/x", Reply::json(503, ""));
  platform.enqueue("GET", "/v1/x", Reply::json(200, R"({"ok":true})"));
  auto r = client.get<json::Any>("/v1/x");
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->library()["ok"], true);
  EXPECT_EQ(platform.count("GET", "/v1/x"), 3u);
  // Three attempts have two gaps: 1 s after the first 503 and 2 s after the second. The success
  // adds no wait.
  EXPECT_EQ(setup.sleeper->waits(), (std::vector<nanoseconds>{1s, 2s}));
}

TEST_F(ClientTest, ThirdRetryableReplyIsReturnedAsItCame) {
  platform.on("GET", "/v1/x", Reply::json(503, R"({"error":"busy"})"));
  auto r = client.get<json::Any>("/v1/x");
  ASSERT_FALSE(r.ok());
  // After the third attempt the 503 is treated like an ordinary refusal, so the server's own text
  // reaches the caller instead of a message about retries. No wait follows the last attempt.
  EXPECT_EQ(r.error().text(), "busy");
  EXPECT_EQ(platform.count("GET", "/v1/x"), 3u);
  EXPECT_EQ(setup.sleeper->waits(), (std::vector<nanoseconds>{1s, 2s}));
}

TEST_F(ClientTest, OnlyGetIsRetried) {
  // A GET answered with 503, 500 or 429 would be tried again. For these methods the first reply is
  // final, since a repeated write could take effect twice. Three requests in total means one for
  // each method.
  platform.on("POST", "/v1/x", Reply::json(503, ""));
  platform.on("PATCH", "/v1/x", Reply::json(500, ""));
  platform.on("DELETE", "/v1/x", Reply::json(429, ""));
  EXPECT_EQ(client.post<json::Any>("/v1/x", json::Any::object()).error().text(), "unexpected status 503");
  EXPECT_FALSE(client.patch<json::Any>("/v1/x", api::Query{}, json::Any::object()).ok());
  EXPECT_FALSE(client.delete_("/v1/x").ok());
  EXPECT_EQ(platform.requests().size(), 3u);
  EXPECT_TRUE(setup.sleeper->waits().empty());
}

TEST_F(ClientTest, RetryAfterDecidesTheWait) {
  struct Case {
    std::string value;
    nanoseconds wait;
  };
  // A number is taken as seconds and capped at 60, so "5" waits 5 s and "3600" waits 60 s. "0"
  // still counts as a wait, of zero length. An HTTP date or a word is not read as a time and falls
  // back to the usual first wait of 1 s.
  const std::vector<Case> cases = {{"5", 5s},
                                   {"3600", 60s},
                                   {"0", 0s},
                                   {"Wed, 21 Oct 2015 07:28:00 GMT", 1s},
                                   {"soon", 1s},
                                   // Too large for nanoseconds: still the 60 s cap, not an overflow into no wait.
                                   {"9223372037", 60s},
                                   {"18446744073709551615", 60s}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // Each case gets its own platform and setup, so that the recorded waits hold just this case's
    // single entry.
    FakePlatform p;
    qvtest::ClientSetup s;
    auto cl = s.make(p.base_url());
    p.enqueue("GET", "/v1/x", Reply::json(429, "").header("Retry-After", c.value));
    p.enqueue("GET", "/v1/x", Reply::json(200, "{}"));
    ASSERT_TRUE(cl.get<json::Any>("/v1/x").ok());
    EXPECT_EQ(s.sleeper->waits(), std::vector<nanoseconds>{c.wait});
  }
}

TEST_F(ClientTest, ClientErrorsAreNotRetried) {
  platform.on("GET", "/v1/a", Reply::json(404, ""));
  platform.on("GET", "/v1/b", Reply::json(400, ""));
  // With an empty body the client supplies the text: 404 has wording of its own, while 400 is
  // reported by number. Two requests in total show that neither was repeated.
  EXPECT_EQ(client.get<json::Any>("/v1/a").error().text(), "not found");
  EXPECT_EQ(client.get<json::Any>("/v1/b").error().text(), "unexpected status 400");
  EXPECT_EQ(platform.requests().size(), 2u);
}

TEST(ClientConnectTest, RefusedConnectionsAreRetriedForGetOnly) {
  qvtest::ClientSetup s;
  // Nothing listens on this port, so the connection is refused before a request can be sent.
  const std::string base = "http://localhost:" + std::to_string(qvtest::unused_loopback_port());
  auto cl = s.make(base);
  auto r = cl.get<json::Any>("/v1/me");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), ApiError::Kind::RequestError);
  // The message names the base URL without the request path. Error 111 is the Linux number for a
  // refused connection, so this text is tied to that platform.
  EXPECT_EQ(r.error().text(),
            "request to " + base + " failed: Couldn't connect to server: Connection refused (os error 111)");
  EXPECT_EQ(s.sleeper->waits(), (std::vector<nanoseconds>{1s, 2s}));

  // A second setup is needed because the first one's sleeper already holds the GET's two waits.
  qvtest::ClientSetup s2;
  auto cl2 = s2.make(base);
  auto p = cl2.post<json::Any>("/v1/me", json::Any::object());
  ASSERT_FALSE(p.ok());
  EXPECT_EQ(p.error().kind(), ApiError::Kind::RequestError);
  EXPECT_TRUE(s2.sleeper->waits().empty());
}

// Only the system's trust store counts: a server with a self-signed certificate is refused during
// the handshake, a connect-phase failure that a GET retries.
TEST(ClientTlsTest, UntrustedCertificateIsRefused) {
  qvtest::TempDir dir;
  // The test needs the openssl program on the PATH. The certificate signs itself, and both its
  // files live in the temporary directory.
  const std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=localhost -days 1 -keyout " +
                          dir.file("key.pem") + " -out " + dir.file("cert.pem") + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  FakePlatform tls(dir.file("cert.pem"), dir.file("key.pem"));
  tls.on("GET", "/v1/me", Reply::json(200, "{}"));
  qvtest::ClientSetup s;
  auto c = s.make("https://localhost:" + std::to_string(tls.port()), "tok", true);
  auto r = c.get<json::Any>("/v1/me");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), ApiError::Kind::RequestError);
  EXPECT_TRUE(r.error().http().connect_phase) << r.error().text();
  EXPECT_EQ(s.sleeper->waits(), (std::vector<nanoseconds>{1s, 2s}));
  // The handshake fails before any HTTP is exchanged, so the platform saw no request even though
  // the client made three attempts.
  EXPECT_EQ(tls.requests().size(), 0u);
  EXPECT_NE(s.debug_out->find("/v1/me -> failed ("), std::string::npos);
}

TEST_F(ClientTest, ReadTimeoutIsNotRetried) {
  qvtest::ClientSetup s;
  // Has to be set before make builds the client. The reply's head comes after 5 s, well past this
  // 1 s limit.
  s.read_timeout = 1s;
  auto cl = s.make(platform.base_url());
  Reply slow = Reply::json(200, "{}");
  slow.head_delay = 5s;
  platform.on("GET", "/v1/slow", slow);
  auto r = cl.get<json::Any>("/v1/slow");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), ApiError::Kind::RequestError);
  EXPECT_TRUE(r.error().http().read_timeout);
  // Unlike a refused connection, a read timeout ends even a GET at the first attempt, because the
  // server already had the request and may be working on it.
  EXPECT_EQ(platform.count("GET", "/v1/slow"), 1u);
  EXPECT_TRUE(s.sleeper->waits().empty());
  platform.stop_waits();
}

TEST_F(ClientTest, TraceLinesPerAttempt) {
  auto dbg = setup.make(platform.base_url(), "secret-token", true);
  platform.enqueue("GET", "/v1/x", Reply::json(503, ""));
  platform.enqueue("GET", "/v1/x", Reply::json(429, ""));
  platform.enqueue("GET", "/v1/x", Reply::json(200, "{}"));
  // 299 has no registered reason phrase, so the trace prints a placeholder for it. It is also
  // outside what get accepts, so the call fails although the status is in the 2xx range.
  platform.on("GET", "/v1/odd", Reply::json(299, "{}"));
  // 425 is not among the statuses that are retried, so it adds a single trace line.
  platform.on("GET", "/v1/early", Reply::json(425, "{}"));
  ASSERT_TRUE(dbg.get<json::Any>("/v1/x", api::Query{{"a b", "c&d"}}).ok());
  EXPECT_FALSE(dbg.get<json::Any>("/v1/odd").ok());
  EXPECT_FALSE(dbg.get<json::Any>("/v1/early").ok());
  const std::string o = origin_of(platform);
  // The retried GET writes one line per attempt, each with its own status, which makes five lines
  // with the two single requests. The query is shown as it is sent: the space in "a b" becomes a
  // plus and the ampersand in "c&d" becomes %26.
  EXPECT_EQ(*setup.debug_out, "[DEBUG] GET " + o +
                                  "/v1/x?a+b=c%26d -> 503 Service Unavailable (0 ms)\n"
                                  "[DEBUG] GET " +
                                  o +
                                  "/v1/x?a+b=c%26d -> 429 Too Many Requests (0 ms)\n"
                                  "[DEBUG] GET " +
                                  o +
                                  "/v1/x?a+b=c%26d -> 200 OK (0 ms)\n"
                                  "[DEBUG] GET " +
                                  o +
                                  "/v1/odd -> 299 <unknown status code> (0 ms)\n"
                                  "[DEBUG] GET " +
                                  o + "/v1/early -> 425 Too Early (0 ms)\n");
  EXPECT_EQ(platform.requests()[0].target, "/v1/x?a+b=c%26d");
  // The token travels in a header, and the trace must not repeat it.
  EXPECT_EQ(setup.debug_out->find("secret-token"), std::string::npos);
}

TEST_F(ClientTest, TraceTargets) {
  // With true the query is replaced by a marker. A bare "?" counts as a query and is marked too,
  // while a URL without one is left as it is.
  EXPECT_EQ(api::debug_target("https://h.example:443/a%20b?sig=1", true), "https://h.example/a%20b?<redacted>");
  EXPECT_EQ(api::debug_target("https://h.example/a?", true), "https://h.example/a?<redacted>");
  EXPECT_EQ(api::debug_target("https://h.example/a", true), "https://h.example/a");
  // User name, password and fragment are dropped even when the query may be shown. The port stays
  // because 8443 is not the default for https.
  EXPECT_EQ(api::debug_target("https://user:pw@h.example:8443/a?q=1#frag", false), "https://h.example:8443/a?q=1");
}

TEST_F(ClientTest, CancelledTokenSendsNothingAndTracesCancelled) {
  auto dbg = setup.make(platform.base_url(), "tok", true);
  api::CancellationToken token;
  // Cancelled before the call, so the token has to be looked at before the connection is opened.
  // The attempt still gets its trace line, which ends in "cancelled" in place of a status.
  token.cancel();
  platform.on("POST", "/v1/x", Reply::json(200, "{}"));
  auto r = dbg.send_json<json::Any>(Method::Post, "/v1/x", json::Any::object(), token);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "operation cancelled");
  EXPECT_EQ(platform.requests().size(), 0u);
  EXPECT_EQ(*setup.debug_out, "[DEBUG] POST " + origin_of(platform) + "/v1/x -> cancelled (0 ms)\n");
}

TEST_F(ClientTest, CancelDuringTheBackOffWaitEndsAtOnce) {
  api::CancellationToken token;
  setup.sleeper->on_sleep = [&] {
    // The sleeper has already recorded the wait when this callback runs, so size 2 means the
    // back-off after the second 503. The third attempt must then never start, which leaves two
    // requests on the platform.
    if (setup.sleeper->waits().size() == 2) token.cancel();
  };
  platform.on("GET", "/v1/x", Reply::json(503, ""));
  auto b = client.request(Method::Get, "/v1/x");
  auto r = client.send_logged(std::move(b).value(), token, false);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), ApiError::Kind::Cancelled);
  EXPECT_EQ(platform.count("GET", "/v1/x"), 2u);
}

TEST_F(ClientTest, CancelDuringASlowReplyEndsAtOnce) {
  Reply slow = Reply::json(200, "{}");
  slow.head_delay = 30s;
  platform.on("GET", "/v1/slow", slow);
  api::CancellationToken token;
  // The token is cancelled from another thread about 200 ms in, while the client is waiting for a
  // reply that would take 30 s.
  std::thread canceller([&] {
    std::this_thread::sleep_for(200ms);
    token.cancel();
  });
  auto start = steady_clock::now();
  auto b = client.request(Method::Get, "/v1/slow");
  auto r = client.send_logged(std::move(b).value(), token, false);
  // Joined before the assertions because a failing ASSERT returns from the test, and destroying a
  // thread that is still joinable ends the process.
  canceller.join();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), ApiError::Kind::Cancelled);
  // The bound is loose to suit slow machines, yet far below the 30 s delay, so it still tells a
  // prompt cancel from a reply that was waited out.
  EXPECT_LT(steady_clock::now() - start, 10s);
  platform.stop_waits();
}

TEST_F(ClientTest, ErrorTextsOfRefusedReplies) {
  struct Case {
    Reply reply;
    std::string text;
  };
  // A 401 gives the sign-in hint whatever the server wrote. Other refusals use the server's
  // "error" text when there is one and a fixed text otherwise. A version conflict also names the
  // episode and its current version, and an HTML page is not shown at all. The last three are 200
  // replies whose body cannot be decoded.
  const std::vector<Case> cases = {
      {Reply::json(401, R"({"error":"whatever"})"), "forbidden: have you signed in with `quorvane auth login`?"},
      {Reply::json(403, ""), "forbidden"},
      {Reply::json(403, R"({"error":"needs a member credential","code":"MemberCredentialRequired"})"),
       "needs a member credential"},
      {Reply::json(404, R"({"error":"Episode not found: e1","code":"NotFound"})"), "Episode not found: e1"},
      {Reply::json(409, R"({"error":"version conflict","conflicts":[{"id":"e1","currentVersion":4}]})"),
       "version conflict; e1: current version 4"},
      {Reply::text(500, "<!DOCTYPE html><html>boom</html>"), "unexpected status 500"},
      {Reply::json(200, "not json"), "invalid response: "},
      {Reply::json(200, R"({"a":1,"a":2})"), "invalid response: "},
      {Reply::json(200, ""), "invalid response: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The cases share one path, so the previous reply is removed first.
    platform.clear();
    platform.on("GET", "/v1/thing", c.reply);
    auto r = client.get<Thing>("/v1/thing");
    ASSERT_FALSE(r.ok());
    // An expected text that ends in a space is only a prefix. What follows is the decoder's own
    // detail, and the size check makes sure that there is some.
    if (c.text.back() == ' ') {
      EXPECT_EQ(r.error().kind(), ApiError::Kind::ResponseError);
      EXPECT_EQ(r.error().text().rfind(c.text, 0), 0u) << r.error().text();
      EXPECT_GT(r.error().text().size(), c.text.size());
    } else {
      EXPECT_EQ(r.error().text(), c.text);
    }
  }
  platform.clear();
  platform.on("GET", "/v1/thing", Reply::json(200, R"({"a":1,"a":2})"));
  // The reply repeats the key "a". Decoding must fail and name the field rather than quietly keep
  // one of the two values.
  auto dup = client.get<Thing>("/v1/thing");
  ASSERT_FALSE(dup.ok());
  EXPECT_NE(dup.error().text().find("duplicate field `a`"), std::string::npos) << dup.error().text();
}

// A reply read whole stops at the reply limit: one that announces a larger length is refused
// before its body is read, a chunked one as soon as it passes the limit.
TEST_F(ClientTest, RepliesReadWholeStopAtTheReplyLimit) {
  qvtest::ClientSetup s;
  s.max_reply_bytes = std::size_t{1} << 20;
  auto cl = s.make(platform.base_url());
  // The two quotes count towards the limit: 1,048,574 letters plus 2 quotes make exactly 1,048,576
  // bytes, which is still accepted. The newline added for /v1/announced takes it one byte over.
  const std::string at_limit = "\"" + std::string((std::size_t{1} << 20) - 2, 'x') + "\"";
  platform.on("GET", "/v1/exact", Reply::json(200, at_limit));
  platform.on("GET", "/v1/announced", Reply::json(200, at_limit + "\n"));
  Reply chunked;
  // Sent in chunks, so no length is announced and the client has to count as it reads. The body is
  // two bytes over the limit: the 1 MiB of letters plus the quotes.
  chunked.chunks = {"\"", std::string(std::size_t{1} << 20, 'x'), "\""};
  platform.on("GET", "/v1/chunked", chunked);

  auto exact = cl.get<json::Any>("/v1/exact");
  ASSERT_TRUE(exact.ok()) << exact.error().text();
  EXPECT_EQ(exact->library().get<std::string>().size(), at_limit.size() - 2);
  for (const char* path : {"/v1/announced", "/v1/chunked"}) {
    SCOPED_TRACE(path);
    auto r = cl.get<json::Any>(path);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), ApiError::Kind::ResponseError);
    EXPECT_EQ(r.error().text(), "invalid response from " + platform.base_url() + ": the reply is larger than 1 MiB");
    // A reply that is too large is not retried, since asking again would only fetch the same data.
    EXPECT_EQ(platform.count("GET", path), 1u);
  }
}

// Replies without end: an accepted one ends at the reply limit; a refused one is read only as far
// as an error message could reach, for its text and for an upload's status alike.
TEST(ClientEndlessReplyTest, BodiesWithoutEndAreReadToABound) {
  const std::string brackets = qvtest::http_chunk(std::string(65536, '['));
  const std::string chunked = "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
  qvtest::ClientSetup s;
  // The limit is 64 chunks of 65,536 bytes, so the accepted reply fails after about 4 MiB instead
  // of running on forever.
  s.max_reply_bytes = std::size_t{4} << 20;

  // The callback hands out the same chunk each time it is asked, and the closing zero-length chunk
  // never comes.
  qvtest::RawReplyServer accepted("HTTP/1.1 200 OK\r\n" + chunked, [&] { return brackets; });
  auto r = s.make(accepted.base_url()).get<json::Any>("/v1/sites");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "invalid response from " + accepted.base_url() + ": the reply is larger than 4 MiB");

  qvtest::RawReplyServer refused("HTTP/1.1 500 Internal Server Error\r\n" + chunked, [&] { return brackets; });
  auto cl = s.make(refused.base_url());
  auto e = cl.get<json::Any>("/v1/sites");
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error().text(), "unexpected status 500");
  EXPECT_EQ(refused.answered(), 3);  // each attempt gave up on the body and was retried

  // send_logged hands back a 500 as a reply, not as an error. ensure_upload_success then judges
  // the status, and it too must stop reading the body at a bound.
  auto sent = cl.send_logged(std::move(cl.request(Method::Put, "/upload")).value(), std::nullopt, false);
  ASSERT_TRUE(sent.ok()) << sent.error().text();
  auto upload = api::ensure_upload_success(std::move(sent).value());
  ASSERT_FALSE(upload.ok());
  EXPECT_EQ(upload.error().text(), "unexpected 500 on upload request");
}

// The read limit counts bytes as well as gaps: a reply that brings a byte now and then stalls once
// a whole limit passes with less than a KiB, while one that brings more each time does not,
// however long it takes in all.
TEST_F(ClientTest, ATrickleOfBytesStallsAndASteadyReplyDoesNot) {
  qvtest::ClientSetup s;
  s.read_timeout = 1s;
  auto cl = s.make(platform.base_url());
  Reply trickle;
  // One byte every 100 ms never leaves a long gap, but a 1 s window brings only about ten bytes,
  // far below a KiB. The whole reply would take about 4 s. Leading spaces are valid JSON
  // whitespace, so the body itself would have decoded.
  trickle.chunks = std::vector<std::string>(40, " ");
  trickle.chunks.push_back("{}");
  trickle.chunk_delay = 100ms;
  platform.on("GET", "/v1/trickle", trickle);
  Reply steady;
  // 2,048 bytes every 300 ms bring several KiB in each second. The reply takes about 1.8 s, longer
  // than the 1 s limit, and still has to succeed.
  steady.chunks = std::vector<std::string>(6, std::string(2048, ' '));
  steady.chunks.push_back("{}");
  steady.chunk_delay = 300ms;
  platform.on("GET", "/v1/steady", steady);

  auto t = cl.get<json::Any>("/v1/trickle");
  ASSERT_FALSE(t.ok());
  EXPECT_TRUE(t.error().http().read_timeout);
  EXPECT_EQ(t.error().text(), "request to " + platform.base_url() + " failed: operation timed out");
  auto ok = cl.get<json::Any>("/v1/steady");
  EXPECT_TRUE(ok.ok()) << ok.error().text();
  platform.stop_waits();
}

// What a command shows: its own failure line with the plain reason, exit 1, and no abort.
TEST(ClientEndlessReplyTest, CommandsFailWithTheirLineOnRepliesWithoutEnd) {
  const std::string spaces = qvtest::http_chunk(std::string(65536, ' '));
  const std::string brackets = qvtest::http_chunk(std::string(65536, '['));
  const std::string chunked = "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
  // This runs the real program with its built-in limit of 256 MiB, so about 4,096 of these chunks
  // are read before it gives up. Spaces are valid before a JSON value, so the failure is about
  // size and not about syntax.
  qvtest::RawReplyServer list("HTTP/1.1 200 OK\r\n" + chunked, [&] { return spaces; });
  auto listed = qvtest::run_quorvane(qvtest::against_platform(list.base_url(), {"sites", "list"}));
  EXPECT_EQ(listed.exit_code, 1);
  EXPECT_EQ(listed.err,
            "Failed to list sites: invalid response from " + list.base_url() + ": the reply is larger than 256 MiB\n");
  EXPECT_EQ(listed.out, "");

  qvtest::RawReplyServer del("HTTP/1.1 500 Internal Server Error\r\n" + chunked, [&] { return brackets; });
  // The endless body of brackets is not usable as an error text, so the message falls back to the
  // status number.
  auto deleted = qvtest::run_quorvane(qvtest::against_platform(del.base_url(), {"sites", "delete", "s"}));
  EXPECT_EQ(deleted.exit_code, 1);
  EXPECT_EQ(deleted.err, "Failed to delete site: unexpected status 500\n");
}

TEST_F(ClientTest, AcceptedStatusesOfTheTypedMethods) {
  platform.on("GET", "/v1/created", Reply::json(201, "{}"));
  // get refuses a 201 even though its body would decode. An endpoint that creates something needs
  // send_json_created instead.
  EXPECT_EQ(client.get<json::Any>("/v1/created").error().text(), "unexpected status 201");

  // get_page is wider than get and takes 206 and 201 as well. The cursor comes from a header, not
  // from the body.
  platform.on("GET", "/v1/page", Reply::json(206, "[1]").header("qv-pagination-next-cursor", "abc123"));
  auto page = client.get_page<json::Any>("/v1/page");
  ASSERT_TRUE(page.ok());
  EXPECT_EQ(page->next_cursor, "abc123");
  platform.on("GET", "/v1/page2", Reply::json(201, "[]").header("qv-pagination-next-cursor", ""));
  auto page2 = client.get_page<json::Any>("/v1/page2");
  ASSERT_TRUE(page2.ok());
  // An empty cursor header means there is no next page. Passing it on as an empty string would
  // make a caller that loops on the cursor ask again.
  EXPECT_EQ(page2->next_cursor, std::nullopt);

  // Absence is signalled by 204 alone. The 404 below stays an error, so a wrong path is not
  // mistaken for a missing value.
  platform.on("GET", "/v1/opt", Reply::empty(204));
  auto none = client.get_optional<json::Any>("/v1/opt");
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
  platform.on("GET", "/v1/opt404", Reply::json(404, ""));
  EXPECT_EQ(client.get_optional<json::Any>("/v1/opt404").error().kind(), ApiError::Kind::NotFound);

  // delete_ refuses 204, while post_without_response accepts it. The two are not interchangeable
  // when an endpoint answers without a body.
  platform.on("DELETE", "/v1/d", Reply::empty(204));
  EXPECT_EQ(client.delete_("/v1/d").error().text(), "unexpected status 204");
  platform.on("POST", "/v1/p", Reply::empty(204));
  EXPECT_TRUE(client.post_without_response("/v1/p", json::Any::object()).ok());

  platform.on("POST", "/v1/c", Reply::json(201, R"({"id":"1"})"));
  auto created = client.send_json_created<json::Any>(Method::Post, "/v1/c", json::Any::object());
  ASSERT_TRUE(created.ok());
  EXPECT_EQ(created->library()["id"], "1");
  // 202 says the work was accepted but not that it is done, so it does not count as created.
  platform.on("POST", "/v1/c2", Reply::json(202, "{}"));
  EXPECT_EQ(client.send_json_created<json::Any>(Method::Post, "/v1/c2", json::Any::object()).error().text(),
            "unexpected status 202");
}

TEST_F(ClientTest, BodiesAndQueriesOnTheWire) {
  platform.on("PATCH", "/v1/e", Reply::json(200, "{}"));
  platform.on("POST", "/v1/n", Reply::json(200, "{}"));
  platform.on("GET", "/v1/q", Reply::json(200, "{}"));
  // The keys are given as b, a and go out as a, b. The encoder sorts them and ends the body with a
  // newline, and the exact comparison below depends on both.
  json::Any body = {{"b", 1}, {"a", "x"}};
  ASSERT_TRUE(client.patch<json::Any>("/v1/e", api::Query{{"v", "1"}}, body).ok());
  ASSERT_TRUE(client.post<json::Any>("/v1/n", api::NoBody{}).ok());
  ASSERT_TRUE(client.get<json::Any>("/v1/q", api::Query{}).ok());
  auto reqs = platform.requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].target, "/v1/e?v=1");
  EXPECT_EQ(reqs[0].body, "{\"a\":\"x\",\"b\":1}\n");
  EXPECT_EQ(reqs[0].header("Content-Type"), "application/json");
  // NoBody is sent as a JSON null, not as an empty body.
  EXPECT_EQ(reqs[1].body, "null\n");
  // An empty query adds no question mark to the target.
  EXPECT_EQ(reqs[2].target, "/v1/q");
}

TEST_F(ClientTest, UnwritableBodyIsTheJsonCaseAndSendsNothing) {
  // The byte 0xff never occurs in valid UTF-8, so this string cannot be written as JSON. Encoding
  // comes before sending, which is why the platform sees nothing.
  json::Any body = {{"a", "\xff"}};
  auto r = client.post<json::Any>("/v1/x", body);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), ApiError::Kind::Json);
  EXPECT_EQ(platform.requests().size(), 0u);
}

TEST_F(ClientTest, RedirectsKeepTheTokenOnlyOnItsOrigin) {
  // A second platform has a port of its own, and a different port is enough to make it a different
  // origin.
  FakePlatform other;
  platform.on("GET", "/v1/same", Reply::empty(302).header("Location", "/v1/target"));
  platform.on("GET", "/v1/target", Reply::json(200, "{}"));
  platform.on("GET", "/v1/away", Reply::empty(307).header("Location", other.base_url() + "/elsewhere"));
  other.on("GET", "/elsewhere", Reply::json(200, "{}"));
  ASSERT_TRUE(client.get<json::Any>("/v1/same").ok());
  ASSERT_TRUE(client.get<json::Any>("/v1/away").ok());
  EXPECT_EQ(platform.requests().back().header("Authorization"), "Bearer tok");
  ASSERT_EQ(other.requests().size(), 1u);
  // The credential is dropped when the redirect leaves the origin, while the User-Agent still goes
  // along.
  EXPECT_EQ(other.requests()[0].header("Authorization"), std::nullopt);
  EXPECT_EQ(other.requests()[0].header("User-Agent"), "quorvane-cli/test");
}

TEST_F(ClientTest, RedirectsToPlainHttpElsewhereAndEndlessRedirectsAreRefused) {
  // Names under .invalid never resolve, so a lookup failure would also be a RequestError. The
  // check on the text is what proves that the redirect itself was refused.
  platform.on("GET", "/v1/plain", Reply::empty(301).header("Location", "http://example.invalid/x"));
  auto r = client.get<json::Any>("/v1/plain");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), ApiError::Kind::RequestError);
  EXPECT_NE(r.error().text().find("redirect refused"), std::string::npos) << r.error().text();

  // These targets must be stopped by their scheme. Following a file: redirect would let a server
  // point the client at local files.
  for (const char* target : {"file:///etc/passwd", "file:/x", "ftp://example.invalid/x"}) {
    SCOPED_TRACE(target);
    platform.on("GET", "/v1/away", Reply::empty(302).header("Location", target));
    auto away = client.get<json::Any>("/v1/away");
    ASSERT_FALSE(away.ok());
    EXPECT_NE(away.error().text().find("redirect refused: the scheme must be https"), std::string::npos)
        << away.error().text();
  }

  platform.on("GET", "/v1/loop", Reply::empty(302).header("Location", "/v1/loop"));
  auto loop = client.get<json::Any>("/v1/loop");
  ASSERT_FALSE(loop.ok());
  EXPECT_NE(loop.error().text().find("too many redirects"), std::string::npos);
  // The first request plus ten followed redirects make eleven. The failure is not retried, or the
  // count would be a multiple of that.
  EXPECT_EQ(platform.count("GET", "/v1/loop"), 11u);
}

TEST_F(ClientTest, PostRedirectedBy303BecomesGet) {
  platform.on("POST", "/v1/make", Reply::empty(303).header("Location", "/v1/made"));
  platform.on("GET", "/v1/made", Reply::json(200, R"({"id":"m"})"));
  auto r = client.post<json::Any>("/v1/make", json::Any::object());
  ASSERT_TRUE(r.ok()) << r.error().text();
  // A 303 asks for the result to be fetched with GET, so the POST's body must not be sent on to
  // the new location.
  EXPECT_EQ(platform.requests().back().method, "GET");
  EXPECT_EQ(platform.requests().back().body, "");
}

// tags is a list, which has no form as a single name and value, so this record cannot be turned
// into a query.
struct ListQuery {
  std::optional<std::int64_t> limit;
  std::optional<std::string> name;
  std::vector<std::string> tags;
  static constexpr auto json_fields() {
    return json::record<ListQuery>("ListQuery", json::field("limit", &ListQuery::limit),
                                   json::field("name", &ListQuery::name),
                                   json::field("tags", &ListQuery::tags, json::defaulted));
  }
};

// Holds only optional single values, so it can be written as query pairs. The pairs follow the
// order in json_fields: limit, then all.
struct SimpleQuery {
  std::optional<std::int64_t> limit;
  std::optional<bool> all;
  static constexpr auto json_fields() {
    return json::record<SimpleQuery>("SimpleQuery", json::field("limit", &SimpleQuery::limit),
                                     json::field("all", &SimpleQuery::all));
  }
};

TEST_F(ClientTest, QueryRecordsBecomePairsOrABuilderFault) {
  platform.on("GET", "/v1/q", Reply::json(200, "{}"));
  // Unset fields produce no pairs, so the target stays /v1/q without a question mark.
  ASSERT_TRUE(client.get<json::Any>("/v1/q", SimpleQuery{}).ok());
  ASSERT_TRUE(client.get<json::Any>("/v1/q", SimpleQuery{5, true}).ok());
  // The limit and the name would fit, but the list makes the whole query fail. It fails while the
  // request is being built, so only the two earlier requests arrive.
  auto r = client.get<json::Any>("/v1/q", ListQuery{1, "n", {"a"}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), ApiError::Kind::RequestError);
  auto reqs = platform.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].target, "/v1/q");
  EXPECT_EQ(reqs[1].target, "/v1/q?limit=5&all=true");
}

TEST(ProxyTest, EnvironmentReadingInEitherCase) {
  // Each variable is set in one spelling only, upper case for http and lower case for https, to
  // show that both are read. ALL_PROXY is present but unused, because each scheme has a proxy of
  // its own.
  qvtest::MapEnvironment env = {{"HTTP_PROXY", "http://upper:1"},
                                {"https_proxy", "http://lower:2"},
                                {"ALL_PROXY", "socks5://all:3"},
                                {"NO_PROXY", "localhost"}};
  auto p = api::proxy_env_from(env);
  EXPECT_EQ(api::proxy_for_scheme(p, "http"), "http://upper:1");
  EXPECT_EQ(api::proxy_for_scheme(p, "https"), "http://lower:2");
  EXPECT_EQ(p.no_proxy, "localhost");
  // HTTP_PROXY is still set, so this shows that the lower-case name wins when both exist.
  env.vars["http_proxy"] = "http://lowerwins:4";
  // With no https proxy left in either spelling, https falls back to ALL_PROXY.
  env.vars.erase("https_proxy");
  p = api::proxy_env_from(env);
  EXPECT_EQ(api::proxy_for_scheme(p, "http"), "http://lowerwins:4");
  EXPECT_EQ(api::proxy_for_scheme(p, "https"), "socks5://all:3");
}

}  // namespace
