// Runs the built program under an address-space limit on a large policy file and on large replies
// with free members: each is held as its compact text, never as a tree of tens of bytes a value,
// so a file costs at most eight times its size and a reply a few times its size beyond what a
// small one takes. Built without AddressSanitizer, which cannot run under such a limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "support/binary_driver.h"
#include "support/fake_platform.h"

namespace {

using qvtest::Reply;

constexpr std::uint64_t kMiB = 1 << 20;

// `head` [0,0,…] `tail` of about `size` bytes in all.
std::string zeros(std::string_view head, std::size_t size, std::string_view tail) {
  std::string s;
  s.reserve(size);
  s.append(head).append("[0");
  while (s.size() + 2 + tail.size() + 1 <= size) s.append(",0");
  s.append("]").append(tail);
  return s;
}

qvtest::RunResult run_limited(const qvtest::FakePlatform& platform, const qvtest::TempDir& home, std::uint64_t limit,
                              std::vector<std::string> args) {
  qvtest::RunOptions o;
  o.env = {{"QUORVANE_BASE_URL", platform.base_url()}, {"QUORVANE_BEARER_TOKEN", "tok-1"}};
  o.home = home.path();
  o.timeout = std::chrono::seconds(120);
  o.program = "/bin/bash";
  o.args = {"-c", "ulimit -v " + std::to_string(limit >> 10) + " && exec \"$0\" \"$@\"", qvtest::quorvane_binary()};
  o.args.insert(o.args.end(), args.begin(), args.end());
  return qvtest::run_quorvane(o);
}

// What the program takes for a small exchange: the base every limit below adds to.
constexpr std::uint64_t kBase = 96 * kMiB;

// A 16 MiB policy file, bare and as a saved `get` output, is sent as it was written in at most
// eight times its size; the body is the file's policy byte for byte.
TEST(JsonReplyMemoryLimit, ALargePolicyFileIsSentFromItsText) {
  const std::string rules = zeros(R"({"rules":)", 16 * kMiB - 64, R"(,"schemaVersion":1})");
  const struct {
    std::string file;
    std::string body;
  } cases[] = {
      {rules, rules + "\n"},
      {R"({"createdAt":"c","policy":)" + rules + R"(,"revision":7})",
       R"({"previousRevision":7,)" + rules.substr(1) + "\n"},
  };
  for (const auto& c : cases) {
    qvtest::FakePlatform platform;
    platform.on("POST", "/v1/sites/s1/ingest-path-policy",
                Reply::json(200, R"({"revision":8,"createdAt":"c","policy":{"schemaVersion":1,"rules":[]}})"));
    qvtest::TempDir home;
    { std::ofstream(home.file("policy.json"), std::ios::binary) << c.file; }
    auto run = run_limited(platform, home, kBase + 8 * c.file.size(),
                           {"sites", "ingest-path-policy", "set", "s1", home.file("policy.json")});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "Ingest path policy for site s1 is at revision 8\n");
    const auto requests = platform.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].body == c.body) << "the body differs from the file's policy";
  }
}

// A 64 MiB reply read whole as a free value (the site edit checks only that it is JSON) is held
// within three times its size.
TEST(JsonReplyMemoryLimit, ALargeReplyIsHeldAsItsText) {
  const std::string array = zeros("", 64 * kMiB, "");
  const struct {
    const char* method;
    const char* path;
    std::string reply;
    std::vector<std::string> args;
    std::string out;
    std::string err;
  } cases[] = {
      {"PATCH", "/v1/sites/s1", array, {"sites", "edit", "s1", "--name", "n"}, "", "Site updated: s1\n"},
      {"PATCH",
       "/v1/sites/s1",
       R"({"id":"s1","z":)" + array + "}",
       {"sites", "edit", "s1", "--name", "n"},
       "",
       "Site updated: s1\n"},
  };
  for (const auto& c : cases) {
    qvtest::FakePlatform platform;
    platform.on(c.method, c.path, Reply::json(200, c.reply));
    qvtest::TempDir home;
    auto run = run_limited(platform, home, kBase + 3 * c.reply.size(), c.args);
    ASSERT_EQ(run.exit_code, 0) << c.path << ": " << run.err;
    EXPECT_TRUE(run.out == c.out) << c.path << ": the output differs (" << run.out.size() << " bytes)";
    EXPECT_EQ(run.err, c.err) << c.path;
  }
}

// A large value in a key that a flat record part reads (the token's keys stand beside its secret,
// an automation's beside its list entry's) is held as its text until the part reads it, not as a
// tree of tens of bytes a value: the reply is refused within eight times its size.
TEST(JsonReplyMemoryLimit, ALargeValueInAFlatPartIsHeldAsItsText) {
  const std::string created = zeros(R"({"id":"t1","token":"s","createdAt":)", 32 * kMiB, "}");
  const std::string listed = zeros(R"({"automations":[{"id":"a","lifetimeRunCount":0,"name":)", 32 * kMiB, "}]}");
  const struct {
    const char* method;
    const char* path;
    const std::string& reply;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {"POST",
       "/v1/site-tokens",
       created,
       {"site-tokens", "add", "--site-id", "s1"},
       "Failed to create site token: invalid response: invalid type: sequence, expected a string at line 1 column " +
           std::to_string(created.size()) + "\n"},
      {"GET",
       "/v1/automations",
       listed,
       {"automations", "list", "--project-id", "p"},
       "Failed to list automations: invalid response: invalid type: sequence, expected a string at line 1 column " +
           std::to_string(listed.size() - 2) + "\n"},
  };
  for (const auto& c : cases) {
    qvtest::FakePlatform platform;
    platform.on(c.method, c.path, Reply::json(200, c.reply));
    qvtest::TempDir home;
    auto run = run_limited(platform, home, kBase + 8 * c.reply.size(), c.args);
    EXPECT_EQ(run.exit_code, 1) << c.path;
    EXPECT_EQ(run.out, "") << c.path;
    EXPECT_EQ(run.err, c.err) << c.path;
  }
}

// A valid list of 62.75 MiB of small records is shown as a table, as CSV and as JSON within eight
// times its size: the rows are made one at a time and the text is sized before it is written.
TEST(JsonReplyMemoryLimit, ALargeListIsShownInEachFormatWithinItsBound) {
  std::string reply = "[";
  std::size_t sites = 0;
  while (reply.size() < 62 * kMiB + 3 * kMiB / 4) {
    if (sites > 0) reply += ',';
    reply += R"({"id":"s)" + std::to_string(sites) + R"(","name":"n","type":"t"})";
    ++sites;
  }
  reply += ']';
  const struct {
    std::vector<std::string> args;
    std::string first_line;
    std::size_t lines;
  } cases[] = {
      {{"sites", "list"}, " ID         Name   Type   URL   Retain Recordings Seconds ", sites + 2},
      {{"sites", "list", "--format", "csv"}, "ID,Name,Type,URL,Retain Recordings Seconds", sites + 1},
      {{"sites", "list", "--format", "json"}, R"({"data":[{"id":"s0","name":"n","type":"t"},{"id":"s1")", 1},
  };
  qvtest::FakePlatform platform;
  platform.on("GET", "/v1/sites", Reply::json(200, reply));
  for (const auto& c : cases) {
    qvtest::TempDir home;
    auto run = run_limited(platform, home, kBase + 8 * reply.size(), c.args);
    ASSERT_EQ(run.exit_code, 0) << c.args.back() << ": " << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.substr(0, c.first_line.size()), c.first_line) << c.args.back();
    EXPECT_EQ(static_cast<std::size_t>(std::count(run.out.begin(), run.out.end(), '\n')), c.lines) << c.args.back();
  }

  // A list is sized for its elements at once only when they could be records: an array of as many
  // small numbers is refused at its first.
  const std::string numbers = zeros("", 32 * kMiB, "");
  platform.on("GET", "/v1/sites", Reply::json(200, numbers));
  qvtest::TempDir home;
  auto run = run_limited(platform, home, kBase + 8 * numbers.size(), {"sites", "list"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err,
            "Failed to list sites: invalid response: invalid type: integer `0`, expected struct Site at line 1 "
            "column 2\n");
}

}  // namespace
