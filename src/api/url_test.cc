/*
 * Checks URL parsing, path-segment encoding and form serialization against two sources: what
 * Node's URL and URLSearchParams give for the same inputs, and fixed values written in the tests.
 * For a comparison with Node, the cases are dumped to JSON, a short script maps them in a Node
 * process, and its answers are matched to the cases by index, so a script has to return one answer
 * per case, in order. Where Node isn't installed those comparisons are skipped and the fixed-value
 * tests still run. Node gives no reason for refusing a URL, so the expected error text sits in the
 * case table.
 */
#include "api/url.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "api/form.h"

namespace {

namespace fs = std::filesystem;

// Runs Node's own URL classes over the cases and returns what it printed, parsed; nullopt when
// node is not installed.
std::optional<nlohmann::json> ask_node(const std::string& script, const nlohmann::json& cases) {
  // This is the one place that gives nullopt, so a caller's skip means "no node on the PATH" and
  // not a failed run.
  if (std::system("command -v node >/dev/null 2>&1") != 0) return std::nullopt;
  // The process id keeps test processes that run at the same time out of each other's files. Calls
  // within one process share the name, which works because they run in turn and the directory is
  // removed at the end.
  fs::path dir = fs::temp_directory_path() / ("qv-url-oracle-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // Each stream is a temporary that is flushed and closed at the end of its statement, so both
  // files are complete before node starts. `dump` throws on invalid UTF-8, so case strings have to
  // be valid UTF-8.
  std::ofstream(dir / "oracle.js") << script;
  std::ofstream(dir / "cases.json") << cases.dump();
  std::string cmd = "node " + (dir / "oracle.js").string() + " " + (dir / "cases.json").string();
  FILE* pipe = ::popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  // A short read is still appended; only a read of 0 bytes, at end of output or on error, ends the
  // loop.
  while (pipe != nullptr) {
    std::size_t n = std::fread(buf, 1, sizeof buf, pipe);
    if (n == 0) break;
    out.append(buf, n);
  }
  // `pclose` waits for node to exit, so the files can be removed after it. A pipe that never
  // opened counts as -1 and fails the status check.
  int status = pipe ? ::pclose(pipe) : -1;
  fs::remove_all(dir);
  // EXPECT and not ASSERT, because the ASSERT macros return without a value and can't be used in a
  // function that returns one.
  EXPECT_EQ(status, 0) << out;
  // Output that isn't JSON throws here, which fails the test instead of passing for a skip.
  return nlohmann::json::parse(out);
}

// A null base has to select the one-argument constructor, since `new URL(input, null)` would take
// the text "null" as the base. An exception becomes an `error` entry, so a refused input still
// fills its slot and later answers keep their index.
const char* kUrlOracle = R"(
const cases = JSON.parse(require('fs').readFileSync(process.argv[2], 'utf8'));
const out = cases.map(([input, base]) => {
  try {
    return { href: (base === null ? new URL(input) : new URL(input, base)).href };
  } catch (e) {
    return { error: true };
  }
});
process.stdout.write(JSON.stringify(out));
)";

// `error` also states the expected outcome: set means Node must refuse the input, absent means
// Node must accept it.
struct Case {
  std::string input;
  std::optional<std::string> base;
  // Our parser's text where Node (which gives no reason) refuses the input.
  std::optional<std::string> error;
};

const std::vector<Case>& url_cases() {
  static const std::vector<Case> cases = {
      // hosts: case, default ports, loopback forms
      {"https://Example.COM", {}, {}},
      {"HTTPS://EXAMPLE.com:443/x", {}, {}},
      {"http://localhost:80/", {}, {}},
      {"http://LOCALHOST:8080", {}, {}},
      {"http://127.9.9.9", {}, {}},
      {"http://[::1]", {}, {}},
      {"http://[0:0::1]:3000/a", {}, {}},
      {"http://[::ffff:127.0.0.1]", {}, {}},
      {"http://[1:0:0:2::3:0]", {}, {}},
      {"http://[0:0:1:0:0:0:0:0]", {}, {}},
      {"http://[::1.2.3.4]", {}, {}},
      {"http://0.0.0.0", {}, {}},
      // IPv4 shorthand
      {"http://0x7f.1", {}, {}},
      {"http://127.1", {}, {}},
      {"http://0177.0.0.1", {}, {}},
      {"http://2130706433", {}, {}},
      {"http://0x7F000001/", {}, {}},
      {"http://1.2.3.4./", {}, {}},
      {"http://0x/", {}, {}},
      {"http://1.2.3.256", {}, "invalid IPv4 address"},
      {"http://1.2.3.4.5", {}, "invalid IPv4 address"},
      {"http://foo.09", {}, "invalid IPv4 address"},
      {"http://0x100000000", {}, "invalid IPv4 address"},
      {"http://1..2", {}, "invalid IPv4 address"},
      // IPv6 failures
      {"http://[1:2:3:4:5:6:7:8:9]", {}, "invalid IPv6 address"},
      {"http://[::1", {}, "invalid IPv6 address"},
      {"http://[1::2::3]", {}, "invalid IPv6 address"},
      {"http://[::1.2.3]", {}, "invalid IPv6 address"},
      {"http://[::01.2.3.4]", {}, "invalid IPv6 address"},
      // domains and IDNA
      {"https://b\xC3\xBC"
       "cher.de/",
       {},
       {}},
      {"https://B\xC3\x9C"
       "CHER.de",
       {},
       {}},
      {"http://ex%41mple.com", {}, {}},
      {"http://xn--bcher-kva.de", {}, {}},
      {"http://-x-.com", {}, {}},
      {"http://ab--cd.com", {}, {}},
      {"http://a..b./", {}, {}},
      {"http://" + std::string(70, 'a') + ".com/", {}, {}},
      {"http://\xEF\xBC\xA1.com/", {}, {}},  // full-width A maps to a
      {"http://xn--a.com", {}, "invalid international domain name"},
      {"http://a\xE2\x80\x8D"
       "b.com",
       {},
       "invalid international domain name"},
      {"http://%C2%AD/", {}, "empty host"},
      {"http://a b", {}, "invalid domain character"},
      {"http://a%20b", {}, "invalid domain character"},
      {"http://a<b", {}, "invalid domain character"},
      {"http://a%zz", {}, "invalid domain character"},
      // ports
      {"http://x:65535", {}, {}},
      {"http://x:/", {}, {}},
      {"http://x:00080/", {}, {}},
      {"https://x:443", {}, {}},
      {"http://x:65536", {}, "invalid port number"},
      {"http://x:99999999999999999999", {}, "invalid port number"},
      {"http://x:8a", {}, "invalid port number"},
      {"http://[::1]:x", {}, "invalid port number"},
      // empty hosts and credentials
      {"http://", {}, "empty host"},
      {"https:", {}, "empty host"},
      {"http://user@/", {}, "empty host"},
      {"http://:80/", {}, "empty host"},
      {"http:///x", {}, {}},
      {"http:x", {}, {}},
      {"http://user:pa ss@host/p", {}, {}},
      {"http://a@b@host/", {}, {}},
      // not absolute, other schemes
      {"example.com", {}, "relative URL without a base"},
      {"", {}, "relative URL without a base"},
      {"/v1/me", {}, "relative URL without a base"},
      {"localhost:8080", {}, {}},
      {"ftp://x:21/", {}, {}},
      {"file:///etc/passwd", {}, {}},
      {"file://localhost/x", {}, {}},
      {"file:///C|/x/../..", {}, {}},
      {"mailto:a@b", {}, {}},
      {"data:text/plain,a b", {}, {}},
      {"non-special://Host:123/x y", {}, {}},
      {"a://b@c", {}, {}},
      {"sc://a b/", {}, "invalid domain character"},
      // trimming, paths, queries and fragments
      {"  https://a.b/\t\n  ", {}, {}},
      {"https://a.b/p a?q= 'x\"<>#f `<>", {}, {}},
      {"https://a.b/%2e%2E/x", {}, {}},
      {"https://a.b/a/./b/../c/.", {}, {}},
      {"https://a.b\\x\\y", {}, {}},
      {"https://a.b/?#", {}, {}},
      {"https://a.b/{}^|`\xC3\xA4", {}, {}},
      {"https://a.b/?\xC3\xA4#\xC3\xA4", {}, {}},
      // relative references, as REST paths are resolved
      {"v1/me", "https://api.example.com/", {}},
      {"v1/me", "https://a.b/api/", {}},
      {"v1/me", "https://a.b/api", {}},
      {"v1/a%2Fb", "https://a.b/api/", {}},
      {"v1/me", "https://a.b/api/?x=1#f", {}},
      {"v1/x?y=1 2", "https://a.b/", {}},
      {"../x", "https://a.b/api/v/", {}},
      {"//other.host/x", "https://a.b/", {}},
      {"https://c.d/", "https://a.b/", {}},
      {"v1/\xC3\xA4", "https://a.b/", {}},
      {"?q", "https://a.b/p?x", {}},
      {"#f", "mailto:x", {}},
      {"v1", "mailto:x", "relative URL with a cannot-be-a-base base"},
      {"x", "file:///a/b", {}},
  };
  return cases;
}

qv::Result<url::Url, url::ParseError> parse_case(const Case& c) {
  if (!c.base) return url::Url::parse(c.input);
  auto base = url::Url::parse(*c.base);
  EXPECT_TRUE(base.ok()) << *c.base;
  return url::Url::parse(c.input, *base);
}

TEST(Url, AgreesWithNode) {
  nlohmann::json cases = nlohmann::json::array();
  for (const auto& c : url_cases()) {
    // The two elements become a JSON array, [input, base], which the script destructures.
    cases.push_back({c.input, c.base ? nlohmann::json(*c.base) : nlohmann::json(nullptr)});
  }
  auto node = ask_node(kUrlOracle, cases);
  if (!node) GTEST_SKIP() << "node is not installed";
  // Checked before the loop, which pairs answers and cases by index alone.
  ASSERT_EQ(node->size(), url_cases().size());
  for (std::size_t i = 0; i < url_cases().size(); ++i) {
    const Case& c = url_cases()[i];
    const auto& expected = (*node)[i];
    auto ours = parse_case(c);
    // Adds the input to any failure reported in the rest of this iteration.
    SCOPED_TRACE("input: " + c.input + (c.base ? " base: " + *c.base : ""));
    if (expected.contains("error")) {
      // The streamed `href()` is evaluated only if the assertion fails, which is when `ours` holds
      // a URL. The success branch does the same with `error()`.
      ASSERT_FALSE(ours.ok()) << ours->href();
      // A refused case without a text in the table fails here and prints our parser's text.
      ASSERT_TRUE(c.error.has_value()) << "refused: " << url::error_text(ours.error());
      EXPECT_EQ(url::error_text(ours.error()), *c.error);
    } else {
      ASSERT_TRUE(ours.ok()) << url::error_text(ours.error());
      EXPECT_EQ(ours->href(), expected["href"].get<std::string>());
      // Catches a table entry that expects an error for an input Node accepts.
      EXPECT_FALSE(c.error.has_value());
    }
  }
}

// The comparison is byte for byte: the apostrophe in the first text is U+2019 in UTF-8, so a plain
// ' would not match.
TEST(Url, ErrorTexts) {
  // Texts that no input of the parser reaches but that other layers report.
  EXPECT_EQ(url::error_text(url::ParseError::SetHostOnCannotBeABaseUrl),
            "a cannot-be-a-base URL doesn\xE2\x80\x99t have a host to set");
  EXPECT_EQ(url::error_text(url::ParseError::Overflow), "URLs more than 4 GB are not supported");
}

// The mixed-case input shows what is normalized: scheme and host become lower case, while username
// and password keep their case.
TEST(Url, Components) {
  auto u = url::Url::parse("HTTP://User:Pw@LocalHost:8080/a/b?q=1#frag");
  ASSERT_TRUE(u.ok());
  EXPECT_EQ(u->scheme(), "http");
  EXPECT_EQ(u->username(), "User");
  EXPECT_EQ(u->password(), "Pw");
  EXPECT_EQ(u->host(), "localhost");
  EXPECT_EQ(u->host_kind(), url::HostKind::Domain);
  EXPECT_EQ(u->port(), 8080);
  EXPECT_EQ(u->path(), "/a/b");
  EXPECT_EQ(u->query(), "q=1");
  EXPECT_EQ(u->fragment(), "frag");
  // The origin never shows credentials, path or query.
  EXPECT_EQ(u->origin(), "http://localhost:8080");
  // 443 is the default for https, so it is dropped in parsing and the origin has no port.
  EXPECT_EQ(url::Url::parse("https://a.b:443/x")->origin(), "https://a.b");
  EXPECT_EQ(url::Url::parse("mailto:x")->origin(), "null");

  auto v = url::Url::parse("https://a.b/base/?x#y");
  ASSERT_TRUE(v.ok());
  // Path, query and fragment are replaced one by one; clearing only the path's neighbours with
  // nullopt removes "?x" and "#y" along with their delimiters.
  v->set_path("/base/v1/me");
  v->set_query(std::nullopt);
  v->set_fragment(std::nullopt);
  EXPECT_EQ(v->href(), "https://a.b/base/v1/me");
  // The value is given without "?", which `href()` adds.
  v->set_query("a=1");
  EXPECT_EQ(v->href(), "https://a.b/base/v1/me?a=1");
  EXPECT_FALSE(url::Url::parse("mailto:x")->host().has_value());
  EXPECT_TRUE(url::Url::parse("mailto:x")->has_opaque_path());
}

TEST(Url, LoopbackHosts) {
  struct {
    const char* input;
    bool loopback;
  } cases[] = {
      {"http://localhost", true},          {"http://LocalHost:9", true}, {"http://127.0.0.1", true},
      {"http://127.9.9.9", true},          {"http://0x7f.1", true},      {"http://[::1]", true},
      {"http://[0::1]:80", true},          {"http://0.0.0.0", false},    {"http://[::ffff:127.0.0.1]", false},
      {"http://example.com", false},       {"http://localhost.", false}, {"http://128.0.0.1", false},
      {"http://localhost.example", false},
  };
  for (const auto& c : cases) {
    auto u = url::Url::parse(c.input);
    ASSERT_TRUE(u.ok()) << c.input;
    EXPECT_EQ(url::is_loopback_host(*u), c.loopback) << c.input;
  }
}

TEST(Url, PathSegments) {
  EXPECT_EQ(url::encode_path_segment("a/b c"), "a%2Fb%20c");
  EXPECT_EQ(url::encode_path_segment("AZaz09-._~"), "AZaz09-._~");
  EXPECT_EQ(url::encode_path_segment("?#%+:@!*'()"), "%3F%23%25%2B%3A%40%21%2A%27%28%29");
  // Encoding goes byte by byte, so one character of two UTF-8 bytes gives two escapes.
  EXPECT_EQ(url::encode_path_segment("\xC3\xA4"), "%C3%A4");
  // The explicit length keeps the NUL; without it the string would end after "a".
  EXPECT_EQ(url::encode_path_segment(std::string("a\0b", 3)), "a%00b");
  // These are refused later, when the path is checked.
  EXPECT_EQ(url::encode_path_segment(".."), "..");
  EXPECT_EQ(url::encode_path_segment(""), "");
  // An encoded id joins as one segment.
  auto base = url::Url::parse("https://a.b/api/");
  // The id's slashes are already "%2F" when the path is parsed, so its ".." isn't a segment of its
  // own and can't climb out of "episodes".
  auto joined = base->join("v1/episodes/" + url::encode_path_segment("x/../y"));
  ASSERT_TRUE(joined.ok());
  EXPECT_EQ(joined->path(), "/api/v1/episodes/x%2F..%2Fy");
}

const char* kFormOracle = R"(
const cases = JSON.parse(require('fs').readFileSync(process.argv[2], 'utf8'));
process.stdout.write(JSON.stringify(cases.map(pairs => new URLSearchParams(pairs).toString())));
)";

TEST(Form, AgreesWithNode) {
  std::vector<form::Pairs> cases = {
      {},
      {{"limit", "10"}},
      {{"q", "a b&c=d"}, {"sort", "-created"}},
      {{"all", " !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~"}},
      {{"k\xC3\xA4y", "\xE2\x82\xAC \xF0\x9F\x98\x80"}},
      {{"", ""}, {"=", "&"}},
      {{"ctl", std::string("\x01\x7f", 2)}},
  };
  nlohmann::json js = nlohmann::json::array();
  for (const auto& pairs : cases) {
    // An explicit array, so that an empty list is dumped as [] and not null. Pairs stay arrays
    // too, which keeps their order and any repeated keys.
    nlohmann::json p = nlohmann::json::array();
    for (const auto& [k, v] : pairs) p.push_back({k, v});
    js.push_back(p);
  }
  auto node = ask_node(kFormOracle, js);
  if (!node) GTEST_SKIP() << "node is not installed";
  ASSERT_EQ(node->size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(form::serialize(cases[i]), (*node)[i].get<std::string>()) << i;
  }
}

// Covers the value types the conversion is tested with, optional and required. The output uses the
// names and order given in `json_fields`, hence "includeRecordings".
struct ListQuery {
  std::optional<std::int64_t> limit;
  std::optional<std::string> cursor;
  std::optional<bool> include_recordings;
  std::optional<double> ratio;
  std::string name;
  static constexpr auto json_fields() {
    return json::record<ListQuery>("ListQuery", json::field("limit", &ListQuery::limit),
                                   json::field("cursor", &ListQuery::cursor),
                                   json::field("includeRecordings", &ListQuery::include_recordings),
                                   json::field("ratio", &ListQuery::ratio), json::field("name", &ListQuery::name));
  }
};

// A list is not accepted as a query value, so converting this record has to fail.
struct BadQuery {
  std::vector<std::string> ids;
  static constexpr auto json_fields() { return json::record<BadQuery>("BadQuery", json::field("ids", &BadQuery::ids)); }
};

TEST(Form, PairsOfRecords) {
  ListQuery q;
  q.name = "a b&c";
  auto pairs = form::pairs_of(q);
  ASSERT_TRUE(pairs.ok());
  // Unset optionals leave no key behind; `name` isn't optional and is written.
  EXPECT_EQ(form::serialize(*pairs), "name=a+b%26c");

  q.limit = -5;
  // Set but empty differs from unset: it gives "cursor=". In the same way a false flag is written
  // as "false" and not left out.
  q.cursor = "";
  q.include_recordings = false;
  q.ratio = 0.5;
  pairs = form::pairs_of(q);
  ASSERT_TRUE(pairs.ok());
  EXPECT_EQ(form::serialize(*pairs), "limit=-5&cursor=&includeRecordings=false&ratio=0.5&name=a+b%26c");

  auto bad = form::pairs_of(BadQuery{{"x"}});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "unsupported value for the query key `ids`");

  // Ready-made pairs pass through in their given order, without sorting by key.
  form::Pairs raw = {{"b", "2"}, {"a", "1"}};
  EXPECT_EQ(form::serialize(*form::pairs_of(raw)), "b=2&a=1");
}

}  // namespace
