/*
 * Holds the error layer to its exact words and choices: which kind, text and code a refused reply
 * gives, how transport and fixed errors read, and which header values count. Several tests run a
 * table of cases through one function and trace the row, so that a failure names its input. They
 * work on values alone, except the last, which forks a child, uses up its descriptors and reads
 * the outcome back through a pipe. There the client, the request and a first refused exchange must
 * come before the shortage begins.
 */
#include "api/error.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "api/client.h"
#include "api/exchange.h"
#include "api/text.h"
#include "json/value.h"

namespace api {
namespace {

// One row: status and raw body go in, and the other three are what kind(), text() and code() must
// give. A row expects no code where the error does not carry one, even when the body has it.
struct StatusCase {
  std::uint16_t status;
  std::string body;
  ApiError::Kind kind;
  std::string text;
  std::optional<std::string> code;
};

TEST(ApiErrorTest, RefusedRepliesGiveTheirCasesAndTexts) {
  // The string is 198 long, so that with "x" before and "y" after it makes 200 characters, the
  // longest plain text that is shown. Ending in "yz" it makes 201, and the status text is expected
  // instead.
  const std::string k200(198, 'x');
  // Takes 201 bytes for its 200 scalar values, so it passes only if the limit does not count
  // bytes.
  const std::string multibyte = std::string(199, 'a') + "\xC3\xA9";  // 200 scalar values
  // Where the record does not read, a short body on one line is expected back as the text:
  // {"error":3} returns whole. Where it reads but holds nothing, as with {"error":null}, the
  // status text is expected.
  const std::vector<StatusCase> cases = {
      {401, R"({"error":"nope"})", ApiError::Kind::Unauthorized,
       "forbidden: have you signed in with `quorvane auth login`?", std::nullopt},
      {403, "", ApiError::Kind::Forbidden, "forbidden", std::nullopt},
      {403, R"({"code":"X"})", ApiError::Kind::Forbidden, "forbidden", std::nullopt},
      {403, R"({"error":"member needed","code":"MemberCredentialRequired"})", ApiError::Kind::ForbiddenWithDetails,
       "member needed", "MemberCredentialRequired"},
      {404, "", ApiError::Kind::NotFound, "not found", std::nullopt},
      {404, R"({"error":"Dataset not found: 5f2c","code":""})", ApiError::Kind::NotFound, "Dataset not found: 5f2c",
       std::nullopt},
      {404, R"({"error":"gone","code":"MemberCredentialRequired"})", ApiError::Kind::NotFound, "gone",
       "MemberCredentialRequired"},
      {409, R"({"error":"conflict","conflicts":[{"id":"a","currentVersion":3},["b",4],{"id":"c"},7]})",
       ApiError::Kind::UnexpectedStatus, "conflict; a: current version 3; b: current version 4", std::nullopt},
      {409, R"({"conflicts":[{"id":"a","currentVersion":3}]})", ApiError::Kind::UnexpectedStatus,
       "; a: current version 3", std::nullopt},
      {409, R"({"error":"v","conflicts":[{"id":"a","currentVersion":3.0},{"id":"b","currentVersion":2147483648}]})",
       ApiError::Kind::UnexpectedStatus, "v", std::nullopt},
      {500, "<html><body>oops</body></html>", ApiError::Kind::UnexpectedStatus, "unexpected status 500", std::nullopt},
      {502, "  \n bad gateway \n", ApiError::Kind::UnexpectedStatus, "bad gateway", std::nullopt},
      {500, "two\nlines", ApiError::Kind::UnexpectedStatus, "unexpected status 500", std::nullopt},
      {500, "cr\ronly", ApiError::Kind::UnexpectedStatus, "cr\ronly", std::nullopt},
      {500, "x" + k200 + "y", ApiError::Kind::UnexpectedStatus, "x" + k200 + "y", std::nullopt},
      {500, "x" + k200 + "yz", ApiError::Kind::UnexpectedStatus, "unexpected status 500", std::nullopt},
      {500, multibyte, ApiError::Kind::UnexpectedStatus, multibyte, std::nullopt},
      {500, multibyte + "b", ApiError::Kind::UnexpectedStatus, "unexpected status 500", std::nullopt},
      {400, R"({"error":3})", ApiError::Kind::UnexpectedStatus, R"({"error":3})", std::nullopt},
      {400, R"(["positional"])", ApiError::Kind::UnexpectedStatus, "positional", std::nullopt},
      {400, R"(["positional",[["a",1]]])", ApiError::Kind::UnexpectedStatus, "positional; a: current version 1",
       std::nullopt},
      {400, R"([])", ApiError::Kind::UnexpectedStatus, "[]", std::nullopt},
      {400, R"(["a","b","c"])", ApiError::Kind::UnexpectedStatus, R"(["a","b","c"])", std::nullopt},
      {400, R"({"error":"first","error":"second"})", ApiError::Kind::UnexpectedStatus,
       R"({"error":"first","error":"second"})", std::nullopt},
      // One parse gives both readings, each refusing only a repeat of its own fields.
      {404, R"({"error":"gone","code":"A","code":"B"})", ApiError::Kind::NotFound, "gone", std::nullopt},
      {404, R"({"error":"a","error":"b","code":"C"})", ApiError::Kind::NotFound,
       R"({"error":"a","error":"b","code":"C"})", "C"},
      {403, R"({"conflicts":[["x",1]],"conflicts":null,"code":"D"})", ApiError::Kind::ForbiddenWithDetails,
       R"({"conflicts":[["x",1]],"conflicts":null,"code":"D"})", "D"},
      {400, R"({"error":null})", ApiError::Kind::UnexpectedStatus, "unexpected status 400", std::nullopt},
      {418, R"({"error":"line1\nline2"})", ApiError::Kind::UnexpectedStatus, "line1\nline2", std::nullopt},
      // Skipped values may hold any number the grammar spells, beyond a double's range too.
      {400, R"({"error":"x","zz":1e400})", ApiError::Kind::UnexpectedStatus, "x", std::nullopt},
      {404, R"({"error":"Site not found","zz":[-1e400],"code":"C","y":{"z":1E+400}})", ApiError::Kind::NotFound,
       "Site not found", "C"},
      {409,
       R"({"error":"v","conflicts":[{"id":"e1","currentVersion":2},{"id":"e2","currentVersion":1e400},)"
       R"({"id":"e3","currentVersion":-1e400,"x":1e999},["e4",-0],{"id":"e5","x":[1e400],"currentVersion":5}]})",
       ApiError::Kind::UnexpectedStatus, "v; e1: current version 2; e4: current version 0; e5: current version 5",
       std::nullopt},
      {400, R"(["positional",[["a",1e400],["b",1]]])", ApiError::Kind::UnexpectedStatus,
       "positional; b: current version 1", std::nullopt},
      // A conflict that repeats one of its keys does not read and is skipped, as a record would be;
      // repeats of keys it does not read are ignored. A malformed number still spoils the body.
      {409, R"({"error":"E","conflicts":[{"id":"a","id":"b","currentVersion":3}]})", ApiError::Kind::UnexpectedStatus,
       "E", std::nullopt},
      {409,
       R"({"error":"E","conflicts":[{"id":"a","currentVersion":"1","currentVersion":1},{"id":"b","currentVersion":2},)"
       R"({"currentVersion":3,"id":"c","id":7},{"id":"d","x":1,"x":2,"currentVersion":4}]})",
       ApiError::Kind::UnexpectedStatus, "E; b: current version 2; d: current version 4", std::nullopt},
      {409, R"({"conflicts":[{"id":"a","id":"b","currentVersion":"1","currentVersion":1}]})",
       ApiError::Kind::UnexpectedStatus, "unexpected status 409", std::nullopt},
      {400, R"({"error":"x","zz":1e})", ApiError::Kind::UnexpectedStatus, R"({"error":"x","zz":1e})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
    ApiError e = api_error_from_response(c.status, c.body);
    EXPECT_EQ(e.kind(), c.kind);
    EXPECT_EQ(e.text(), c.text);
    EXPECT_EQ(e.code(), c.code);
  }
}

// An error body nests no deeper than any reply may: at the reply reader's limit it is still a
// record, one level past it (or a megabyte of brackets) it is none and gives no message.
TEST(ApiErrorTest, ErrorBodiesNestAsDeepAsRepliesAndNoDeeper) {
  // For 127 levels the object counts as one and 126 arrays open inside it. The 300 brackets in the
  // string also take the body past the 200 characters of plain text, so a body refused as a record
  // cannot come back as raw text.
  auto nested = [](int levels) {
    // The object itself is the first level; brackets and strings inside do not count as levels.
    return R"({"code":"C","error":"gone","x":")" + std::string(300, '[') + R"(","conflicts":)" +
           std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
  };
  const std::string at_limit = nested(127), past_limit = nested(128);
  // These tie both depths to the reply reader's own limit: if that limit moves, the test stops
  // here instead of checking the wrong depth.
  ASSERT_TRUE(json::parse_any(at_limit).ok());
  ASSERT_FALSE(json::parse_any(past_limit).ok());

  ApiError read = api_error_from_response(404, at_limit);
  EXPECT_EQ(read.text(), "gone");
  EXPECT_EQ(read.code(), std::optional<std::string>("C"));
  ApiError unread = api_error_from_response(404, past_limit);
  EXPECT_EQ(unread.text(), "not found");
  EXPECT_EQ(unread.code(), std::nullopt);
  EXPECT_EQ(api_error_from_response(409, past_limit).text(), "unexpected status 409");
  // This is 1,048,576 open brackets. nests_within_limit() gives up at the first one past the
  // limit, so the record reader is never started on them.
  const std::string brackets(std::size_t{1} << 20, '[');
  EXPECT_EQ(api_error_from_response(500, brackets).text(), "unexpected status 500");
  EXPECT_EQ(api_error_from_response(404, "[" + brackets + "]").text(), "not found");
}

TEST(ApiErrorTest, InvalidUtf8InBodiesIsReplacedPerMaximalSubpart) {
  // As WHATWG's TextDecoder does: one U+FFFD per maximal ill-formed subpart.
  const std::string R = "\xEF\xBF\xBD";
  // E0 80 80 gives three marks because 80 cannot follow E0, so each byte stands alone; F0 9F 98 is
  // a good start cut short and gives one. Some literals are split because A and b are hex digits:
  // in one piece they would be read as part of the escape before them.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\x80\x80", R + R},
      {"\xC0\x80", R + R},
      {"\xED\xA0\x80", R + R + R},
      {"\xE0\x80\x80", R + R + R},
      {"\xF4\x90\x80\x80", R + R + R + R},
      {"\xE2\x82"
       "A",
       R + "A"},
      {"\xF0\x9F\x98", R},
      {"\xF0\x9F\xE2\x82\xAC", R + "\xE2\x82\xAC"},
      {"a\xFF"
       "b",
       "a" + R + "b"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(utf8_lossy(in), want) << ::testing::PrintToString(in);
}

TEST(ApiErrorTest, FixedTextsOfTheOtherCases) {
  EXPECT_EQ(ApiError::cancelled().text(), "operation cancelled");
  EXPECT_EQ(ApiError::upload_status(201).text(), "unexpected 201 on upload request");
  EXPECT_EQ(ApiError::invalid_input("bad").text(), "bad");
  EXPECT_EQ(ApiError::other("stalled").text(), "stalled");
  EXPECT_EQ(ApiError::io(std::error_code(2, std::system_category())).text(), "No such file or directory (os error 2)");
  // Only an empty message brings the status number into the text; any other message would stand
  // alone.
  EXPECT_EQ(ApiError::unexpected_status(204, "").text(), "unexpected status 204");
  EXPECT_EQ(std::string("forbidden: have you signed in with `quorvane auth login`?").size(), 57u);
}

TEST(ApiErrorTest, TransportTextsNameTheOriginAndSkipClientErrorCauses) {
  // Builds the same connection failure with or without an origin. Its first cause begins with
  // "client error (" and so must be missing from both expected texts.
  auto refused = [](std::optional<std::string> origin) {
    HttpError e;
    e.origin = std::move(origin);
    e.causes = {"client error (Connect)", "Couldn't connect to server", "Connection refused"};
    return e;
  };
  EXPECT_EQ(ApiError::request_error(refused("http://localhost:8080")).text(),
            "request to http://localhost:8080 failed: Couldn't connect to server: Connection refused");
  EXPECT_EQ(transport_error(refused("http://localhost:8080"), true).text(),
            "request failed: Couldn't connect to server: Connection refused");
  EXPECT_EQ(ApiError::response_error(HttpError::decoding("expected value at line 1 column 1")).text(),
            "invalid response: expected value at line 1 column 1");
  HttpError decode = HttpError::decoding("eof");
  decode.origin = "https://api.example";
  EXPECT_EQ(ApiError::response_error(decode).text(), "invalid response from https://api.example: eof");
}

TEST(ApiErrorTest, NotFoundForANamedResource) {
  struct Case {
    std::string message;
    std::string resource;
    bool for_resource;
    bool bare;
  };
  // " not found" and "not found!" have ten characters, one more than the bare text, and are not
  // trimmed, so they are neither bare nor a match for the resource.
  const std::vector<Case> cases = {
      {"Dataset not found: 5f2c", "dataset", true, false},
      {"Dataset not found: 5f2c", "episode", false, false},
      {"DATASET NOT FOUND", "dataset", true, false},
      {"Not Found", "dataset", true, true},
      {"No dataset not found", "dataset", false, false},
      {"", "anything", true, true},
      {" not found", "dataset", false, false},
      {"not found!", "x", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message + " / " + c.resource);
    ApiError e = ApiError::not_found(std::nullopt, c.message);
    EXPECT_EQ(e.is_not_found_for(c.resource), c.for_resource);
    EXPECT_EQ(e.is_bare_not_found(), c.bare);
  }
  // The kind is asked before the text: a status of 404 held by another kind is no not-found
  // answer, though its message is empty.
  EXPECT_FALSE(ApiError::unexpected_status(404, "").is_not_found_for("x"));
  EXPECT_FALSE(ApiError::forbidden().is_bare_not_found());
}

TEST(ApiErrorTest, CursorHeaderRules) {
  // The header is stored in mixed case and looked up in lower case, so the match must ignore case.
  HeaderList h = {{"QV-Pagination-Next-Cursor", "abc123"}};
  EXPECT_EQ(pagination_cursor(h, kPaginationCursorHeader), "abc123");
  EXPECT_EQ(pagination_cursor({}, kPaginationCursorHeader), std::nullopt);
  EXPECT_EQ(pagination_cursor({{"qv-pagination-next-cursor", ""}}, kPaginationCursorHeader), std::nullopt);
  // 7f is the first byte above the allowed range, which ends at 7e; the two bytes of the next
  // value lie above it as well. Tab is the one control character let through.
  EXPECT_EQ(pagination_cursor({{"qv-pagination-next-cursor", "a\x7f"}}, kPaginationCursorHeader), std::nullopt);
  EXPECT_EQ(pagination_cursor({{"qv-pagination-next-cursor", "a\xc3\xa9"}}, kPaginationCursorHeader), std::nullopt);
  EXPECT_EQ(pagination_cursor({{"qv-pagination-next-cursor", "a\tb"}}, kPaginationCursorHeader), "a\tb");
  EXPECT_EQ(pagination_cursor({{"qv-pagination-next-cursor", "first"}, {"qv-pagination-next-cursor", "2"}},
                              kPaginationCursorHeader),
            "first");
}

TEST(ApiErrorTest, RetryAfterInWholeSecondsOnly) {
  struct Case {
    std::string value;
    std::optional<long> seconds;
  };
  // 18446744073709551615 is the largest unsigned 64-bit value: it is read, then held to the
  // largest count the seconds type has. One more does not fit and gives nothing, as do a minus
  // sign, a fraction and a date. Blanks around the digits and a leading plus are accepted.
  const std::vector<Case> cases = {
      {"5", 5},
      {" 7\t", 7},
      {"+3", 3},
      {"0", 0},
      {"3600", 3600},
      {"18446744073709551615", std::numeric_limits<std::chrono::seconds::rep>::max()},
      {"18446744073709551616", std::nullopt},
      {"-1", std::nullopt},
      {"+", std::nullopt},
      {"", std::nullopt},
      {"1.5", std::nullopt},
      {"soon", std::nullopt},
      {"Wed, 21 Oct 2015 07:28:00 GMT", std::nullopt},
      {"5\x80", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    auto r = retry_after({{"Retry-After", c.value}});
    if (c.seconds) {
      ASSERT_TRUE(r.has_value());
      EXPECT_EQ(r->count(), *c.seconds);
    } else {
      EXPECT_FALSE(r.has_value());
    }
  }
  EXPECT_FALSE(retry_after({}).has_value());
}

// Counts the waits before a request is tried again, without waiting.
struct CountingSleeper : Sleeper {
  // Points at a counter the caller owns, which must outlive every client that holds this sleeper.
  int* waits;
  explicit CountingSleeper(int* w) : waits(w) {}
  bool sleep(std::chrono::nanoseconds, const OptionalToken&) override {
    ++*waits;
    // True says the wait was not cancelled, so a client that tries again does so at once.
    return true;
  }
};

// With every descriptor the process may hold in use, a request fails at once in the system's words:
// no connection was tried, so it is never "Couldn't connect", nor tried again. The resolver of a
// host name needs descriptors of its own, and names the shortage the same way. (A refused request
// goes first, while descriptors are left: the sanitizers' type checks of its calls need some, and
// once made they are not made again.)
TEST(ApiErrorTest, DescriptorShortageReadsAsTheSystemSaysIt) {
  // The numeric address needs no name lookup, while the second name goes through the resolver; it
  // lies under .invalid, which is reserved never to resolve. Both must end in the same text.
  for (const std::string base : {"http://127.0.0.1:9", "https://qv-test.invalid"}) {
    SCOPED_TRACE(base);
    int result[2];
    ASSERT_EQ(::pipe(result), 0);
    // The child lowers its own limit and fills its own descriptor table, so the test process keeps
    // its descriptors.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(result[0]);
      // Nothing is asserted in the child: its outcome, good or bad, travels as this text through
      // the pipe, and the parent compares it.
      std::string text;
      int waits = 0;
      ClientOptions options;
      options.connect_timeout = std::chrono::milliseconds(5000);
      options.sleeper = std::make_shared<CountingSleeper>(&waits);
      auto client = QuorvaneClient::create(base, "client", "token", "test", options);
      auto request = client ? client->request(Method::Get, "/v1/me") : qv::fail(client.error());
      auto refused = QuorvaneClient::create("http://127.0.0.1:9", "client", "token", "test", options);
      if (auto first = refused ? refused->request(Method::Get, "/v1/me") : qv::fail(refused.error())) {
        auto reply = refused->send_logged(std::move(first).value(), std::nullopt, false);
        const std::string refused_text = reply ? std::string() : reply.error().text();
      }
      // The refused exchange above may have waited and tried again, so the count starts afresh
      // here.
      waits = 0;
      if (!request) {
        text = "no request: " + request.error().text();
      } else {
        struct rlimit few {
          64, 64
        };
        (void)::setrlimit(RLIMIT_NOFILE, &few);
        // dup() fails once the table is full. The copies of the pipe's write end stay open until
        // the child exits, and only then does the parent's read see the end.
        while (::dup(result[1]) >= 0) {
        }
        auto reply = client->send_logged(std::move(request).value(), std::nullopt, false);
        text = reply ? "a reply" : reply.error().text();
        text += "; tried again: " + std::to_string(waits);
      }
      (void)!::write(result[1], text.data(), text.size());
      ::_exit(0);
    }
    ::close(result[1]);
    // The parent has just closed its own write end; otherwise read() would never return 0 and the
    // loop would not end. Reading comes before waitpid(), as a child blocked on a full pipe would
    // never exit.
    std::string got;
    char buf[512];
    for (ssize_t n; (n = ::read(result[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
    ::close(result[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Error 24 is EMFILE on Linux. The closing 0 shows that the sleeper was not asked to wait. A
    // child that died early would leave the text empty and fail here.
    EXPECT_EQ(got, "request to " + base + " failed: Too many open files (os error 24); tried again: 0");
  }
}

}  // namespace
}  // namespace api
