// The ingest path policy: unwrapping a policy file into the body to save, and the get and set
// commands against the fake platform.
#include "commands/sites/policy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/group_test.h"
#include "support/memory_file_system.h"

namespace sites {
namespace {

using qvtest::Reply;

// Follows a policy from file text to request body and back, first through policy_request alone and
// then through whole command runs against a fake platform. The table test parses each text,
// unwraps it and compares the body or the error line. The fixture's tests give each run its
// arguments, a canned reply and the exact requests, stdout, stderr and exit code to expect, so an
// empty request list checks that nothing was sent. Some tests save the output of a get run and
// hand it to set, which ties the format one prints to what the other accepts.
constexpr const char* kShape = "Invalid policy JSON: expected an object with schemaVersion and a rules array";
// The clash is between the policy object's own previousRevision and the option. The outer
// `revision` of a saved output is only a default, so it gives way to the option without an error.
constexpr const char* kBoth = "Set previousRevision in the file or with --previous-revision, not both";

// The policy's own previousRevision comes first: it stays when no option is given, even as null,
// and clashes with an option. Next comes the option, and last the outer revision. So revision 7
// alone gives 7, with an inner 5 it gives 5, and with option 2 it gives 2. An outer revision of
// -1, 2.5 or "3" is no usable default and is dropped without an error, leaving the body with no
// previousRevision.
TEST(PolicyRequest, UnwrapsASavedOutputAndAppliesThePreviousRevision) {
  const struct {
    const char* file;
    // 0 differs from nullopt: it must reach the body as previousRevision 0 and not be taken for an
    // option left out.
    std::optional<std::uint64_t> option;
    const char* want;  // the body, or the error
  } cases[] = {
      // A bare policy: every member kept, keys sorted at every depth.
      {R"({"rules":[{"z":1,"a":{"y":2,"b":3}}],"schemaVersion":1,"x":"kept"})", std::nullopt,
       R"({"rules":[{"a":{"b":3,"y":2},"z":1}],"schemaVersion":1,"x":"kept"})"},
      {R"({"schemaVersion":null,"rules":[]})", 0, R"({"previousRevision":0,"rules":[],"schemaVersion":null})"},
      {R"({"schemaVersion":1,"rules":[],"previousRevision":null})", std::nullopt,
       R"({"previousRevision":null,"rules":[],"schemaVersion":1})"},
      {R"({"schemaVersion":1,"rules":[],"previousRevision":null})", 3, kBoth},
      // A saved get output: the inner policy, with the saved revision unless one is set already.
      {R"({"revision":7,"createdAt":"c","policy":{"schemaVersion":1,"rules":[]}})", std::nullopt,
       R"({"previousRevision":7,"rules":[],"schemaVersion":1})"},
      {R"({"revision":7,"createdAt":"c","policy":{"schemaVersion":1,"rules":[],"previousRevision":5}})", std::nullopt,
       R"({"previousRevision":5,"rules":[],"schemaVersion":1})"},
      {R"({"revision":7,"policy":{"schemaVersion":1,"rules":[]}})", 2,
       R"({"previousRevision":2,"rules":[],"schemaVersion":1})"},
      {R"({"revision":7,"policy":{"schemaVersion":1,"rules":[],"previousRevision":5}})", 2, kBoth},
      {R"({"revision":-1,"policy":{"schemaVersion":1,"rules":[]}})", std::nullopt, R"({"rules":[],"schemaVersion":1})"},
      {R"({"revision":2.5,"policy":{"schemaVersion":1,"rules":[]}})", std::nullopt,
       R"({"rules":[],"schemaVersion":1})"},
      {R"({"revision":"3","policy":{"schemaVersion":1,"rules":[]}})", std::nullopt,
       R"({"rules":[],"schemaVersion":1})"},
      {R"({"policy":{"schemaVersion":1,"rules":[]}})", std::nullopt, R"({"rules":[],"schemaVersion":1})"},
      // An inner object must itself be a policy, whatever the outer object holds.
      {R"({"schemaVersion":1,"rules":[],"policy":{"rules":[]}})", std::nullopt, kShape},
      // A `policy` member that is not an object is just another member of a bare policy.
      {R"({"policy":null,"schemaVersion":1,"rules":[]})", std::nullopt,
       R"({"policy":null,"rules":[],"schemaVersion":1})"},
      {R"({"policy":[1],"revision":4,"schemaVersion":1,"rules":[]})", std::nullopt,
       R"({"policy":[1],"revision":4,"rules":[],"schemaVersion":1})"},
      {R"({"policy":[1]})", std::nullopt, kShape},
      // Not a policy.
      {"[]", std::nullopt, kShape},
      {R"("p")", std::nullopt, kShape},
      {"3", 1, kShape},
      {R"({"rules":[]})", std::nullopt, kShape},
      {R"({"schemaVersion":1,"rules":{}})", std::nullopt, kShape},
      {R"({"schemaVersion":1,"rules":null})", std::nullopt, kShape},
  };
  for (const auto& c : cases) {
    auto document = json::parse_any(c.file);
    // Every text in the table is valid JSON, even where it is no policy, so a failure here means
    // the table itself is wrong. The ASSERT also stops the test before value() is taken from an
    // error.
    ASSERT_TRUE(document.ok()) << c.file;
    auto r = policy_request(std::move(document).value(), c.option);
    // One column serves for both results because each is compared as text. That works for bodies
    // since their keys are written sorted, whatever order the file had.
    EXPECT_EQ(r ? json::to_text(*r) : r.error(), c.want) << c.file;
  }
}

class PolicyTest : public qvtest::GroupTest {
 protected:
  // Returns the path to pass as FILE. Calls placed inside a case list run while the list is being
  // built, so all of its files exist before the first case starts; two calls in one list therefore
  // need different names.
  std::string file(const std::string& name, const std::string& content) {
    h.home.write(name, content);
    return h.home.file(name);
  }
};

// The first case shows the ID trimmed from " s1 " to "s1" and the body of a 204 ignored. In the
// second, `x` is dropped, the outer fields come in the record's order and the policy's inner keys
// are sorted. The two 404 replies differ only in their message: one about the site becomes the
// "Site not found" line with the ID, while another keeps the command's own prefix. Column 30 is
// the closing brace, where the reader learns that `policy` is missing. An ID of ".." fails with no
// request made.
TEST_F(PolicyTest, GetPrintsTheRevisionOrSaysThereIsNone) {
  const std::string path = "/v1/sites/s1/ingest-path-policy";
  check_all({
      {.args = {"sites", "ingest-path-policy", "get", " s1 "},
       .method = "GET",
       .path = path,
       .reply = Reply::json(204, R"({"ignored":1})"),
       .requests = {"GET " + path},
       .out = "",
       .err = "Site s1 has no saved ingest path policy\n",
       .exit_code = 0},
      {.args = {"sites", "ingest-path-policy", "get", "s1"},
       .method = "GET",
       .path = path,
       .reply = Reply::json(
           200, R"({"policy":{"rules":[{"b":1,"a":2}],"schemaVersion":1},"x":0,"createdAt":"c","revision":4})"),
       .requests = {"GET " + path},
       .out = R"({"revision":4,"createdAt":"c","policy":{"rules":[{"a":2,"b":1}],"schemaVersion":1}})"
              "\n",
       .err = "",
       .exit_code = 0},
      {.args = {"sites", "ingest-path-policy", "get", "a/b"},
       .method = "GET",
       .path = "/v1/sites/a%2Fb/ingest-path-policy",
       .reply = Reply::json(404, R"({"error":"Site not found"})"),
       .requests = {"GET /v1/sites/a%2Fb/ingest-path-policy"},
       .out = "",
       .err = "Site not found: a/b\n",
       .exit_code = 1},
      {.args = {"sites", "ingest-path-policy", "get", "s1"},
       .method = "GET",
       .path = path,
       .reply = Reply::json(404, R"({"error":"Policy not found"})"),
       .requests = {"GET " + path},
       .out = "",
       .err = "Failed to get ingest path policy: Policy not found\n",
       .exit_code = 1},
      {.args = {"sites", "ingest-path-policy", "get", "s1"},
       .method = "GET",
       .path = path,
       .reply = Reply::json(200, R"({"revision":1,"createdAt":"c"})"),
       .requests = {"GET " + path},
       .out = "",
       .err = "Failed to get ingest path policy: invalid response: missing field `policy` at line 1 column 30\n",
       .exit_code = 1},
      {.args = {"sites", "ingest-path-policy", "get", ".."},
       .method = "",
       .path = "",
       .reply = {},
       .requests = {},
       .out = "",
       .err = "Failed to get ingest path policy: IDs, keys and names must not be empty, '.' or '..'\n",
       .exit_code = 1},
  });
}

TEST_F(PolicyTest, ASavedGetOutputRoundTripsIntoASave) {
  const std::string path = "/v1/sites/s1/ingest-path-policy";
  // The member order here, schemaVersion before rules, differs from the sorted order expected in
  // the saved bodies below.
  h.platform.on("GET", path,
                Reply::json(200, R"({"revision":4,"createdAt":"c","policy":{"schemaVersion":1,"rules":[]}})"));
  auto got = h.run({"sites", "ingest-path-policy", "get", "s1"});
  // Without a successful get there is no output to save, and the cases below would fail for an
  // unrelated reason.
  ASSERT_EQ(got.outcome.exit_code, 0) << got.outcome.stderr_text;
  // Saved exactly as printed, trailing newline included, so set must accept that newline after the
  // value.
  const std::string saved = file("saved.json", got.outcome.stdout_text);

  // `policy` has to be present for the reply to decode, but set does not look inside it: an empty
  // object is enough, and only the 5 reaches the message.
  const Reply revision = Reply::json(200, R"({"revision":5,"createdAt":"d","policy":{}})");
  // The saved revision 4 becomes previousRevision 4 and createdAt is left out of the body; option
  // 0 replaces that 4. In the repeated-key file the first `rules` is an object, which would fail
  // the shape check if it counted. The 404 says "site not found" in lower case and must still give
  // the "Site not found" line.
  check_all({
      {.args = {"sites", "ingest-path-policy", "set", "s1", saved},
       .method = "POST",
       .path = path,
       .reply = revision,
       .requests = {"POST " + path + "\n" +
                    R"({"previousRevision":4,"rules":[],"schemaVersion":1})"
                    "\n"},
       .out = "",
       .err = "Ingest path policy for site s1 is at revision 5\n",
       .exit_code = 0},
      {.args = {"sites", "ingest-path-policy", "set", "s1", saved, "--previous-revision", "0"},
       .method = "POST",
       .path = path,
       .reply = revision,
       .requests = {"POST " + path + "\n" +
                    R"({"previousRevision":0,"rules":[],"schemaVersion":1})"
                    "\n"},
       .out = "",
       .err = "Ingest path policy for site s1 is at revision 5\n",
       .exit_code = 0},
      // Of repeated keys the last one counts.
      {{"sites", "ingest-path-policy", "set", "s1",
        file("repeated.json", R"({"rules":{},"schemaVersion":1,"rules":[{"k":1,"k":2}]})")},
       "POST",
       path,
       revision,
       {"POST " + path + "\n" +
        R"({"rules":[{"k":2}],"schemaVersion":1})"
        "\n"},
       "",
       "Ingest path policy for site s1 is at revision 5\n",
       0},
      {.args = {"sites", "ingest-path-policy", "set", "s1", saved},
       .method = "POST",
       .path = path,
       .reply = Reply::json(409, R"({"error":"previousRevision 4 is stale"})"),
       .requests = {"POST " + path + "\n" +
                    R"({"previousRevision":4,"rules":[],"schemaVersion":1})"
                    "\n"},
       .out = "",
       .err = "Failed to save ingest path policy: previousRevision 4 is stale\n",
       .exit_code = 1},
      {.args = {"sites", "ingest-path-policy", "set", "s1", saved},
       .method = "POST",
       .path = path,
       .reply = Reply::json(404, R"({"error":"site not found"})"),
       .requests = {"POST " + path + "\n" +
                    R"({"previousRevision":4,"rules":[],"schemaVersion":1})"
                    "\n"},
       .out = "",
       .err = "Site not found: s1\n",
       .exit_code = 1},
      {.args = {"sites", "ingest-path-policy", "set", "..", saved},
       .method = "",
       .path = "",
       .reply = {},
       .requests = {},
       .out = "",
       .err = "Failed to save ingest path policy: IDs, keys and names must not be empty, '.' or '..'\n",
       .exit_code = 1},
  });
}

// What get prints, set takes, and what set takes, get reads back: a number beyond a double's range
// passes through as written, and a policy may nest one level less than a reply, which holds it.
TEST_F(PolicyTest, GetAndSetTakeWhatTheOtherGives) {
  const std::string path = "/v1/sites/s1/ingest-path-policy";
  // The object is one level and the brackets supply the rest, so policy(126) holds 125 nested
  // arrays. `levels` must be at least 1, because levels - 1 is used as a string length.
  auto policy = [](int levels) {
    return R"({"schemaVersion":1,"big":-1E400,"rules":)" + std::string(levels - 1, '[') + std::string(levels - 1, ']') +
           "}";
  };
  // 126 is the most a policy may nest: the reply around it adds one level and reaches 127, which
  // the reader still takes.
  const std::string deepest = policy(126);
  h.platform.on("GET", path, Reply::json(200, R"({"revision":4,"createdAt":"c","policy":)" + deepest + "}"));
  auto got = h.run({"sites", "ingest-path-policy", "get", "s1"});
  ASSERT_EQ(got.outcome.exit_code, 0) << got.outcome.stderr_text;
  // The number must come out as the text -1E400, since a double would turn it into an infinity.
  // `big` moves to the front because keys are sorted.
  EXPECT_EQ(got.outcome.stdout_text, R"({"revision":4,"createdAt":"c","policy":{"big":-1E400,"rules":)" +
                                         std::string(125, '[') + std::string(125, ']') +
                                         R"(,"schemaVersion":1}})"
                                         "\n");
  const std::string saved = file("saved.json", got.outcome.stdout_text);
  // previousRevision sorts between `big` and `rules`. Both routes below, the saved output and the
  // bare file with the option, must produce this same body.
  const std::string sent = R"({"big":-1E400,"previousRevision":4,"rules":)" + std::string(125, '[') +
                           std::string(125, ']') + R"(,"schemaVersion":1})";
  const Reply echoed = Reply::json(200, R"({"revision":5,"createdAt":"d","policy":)" + deepest + "}");
  // The last two cases fail at different points. The bare policy(127) can be parsed but is over
  // the policy's own limit of 126. Wrapped, it reaches 128 levels and the parser itself stops: 23
  // characters of wrapper and 40 of policy come before the brackets, so column 189 is the 126th
  // bracket, the one that opens level 128.
  check_all({
      {.args = {"sites", "ingest-path-policy", "set", "s1", saved},
       .method = "POST",
       .path = path,
       .reply = echoed,
       .requests = {"POST " + path + "\n" + sent + "\n"},
       .out = "",
       .err = "Ingest path policy for site s1 is at revision 5\n",
       .exit_code = 0},
      {.args = {"sites", "ingest-path-policy", "set", "s1", file("deepest.json", deepest), "--previous-revision", "4"},
       .method = "POST",
       .path = path,
       .reply = echoed,
       .requests = {"POST " + path + "\n" + sent + "\n"},
       .out = "",
       .err = "Ingest path policy for site s1 is at revision 5\n",
       .exit_code = 0},
      {.args = {"sites", "ingest-path-policy", "set", "s1", file("deeper.json", policy(127))},
       .method = "",
       .path = "",
       .reply = {},
       .requests = {},
       .out = "",
       .err = "Invalid policy JSON: the policy nests deeper than 126 levels\n",
       .exit_code = 1},
      {.args = {"sites", "ingest-path-policy", "set", "s1",
                file("wrapped.json", R"({"revision":4,"policy":)" + policy(127) + "}")},
       .method = "",
       .path = "",
       .reply = {},
       .requests = {},
       .out = "",
       .err = "Invalid policy JSON: recursion limit exceeded at line 1 column 189\n",
       .exit_code = 1},
  });
}

// The get → edit → set loop through a pipe: `jq … | quorvane sites ingest-path-policy set S
// /dev/stdin`. A wait for the pipe's writer ends at Ctrl-C with nothing sent.
TEST_F(PolicyTest, SetReadsThePolicyFromAPipe) {
  const std::string path = "/v1/sites/s1/ingest-path-policy";
  qvtest::MemoryFileSystem fs;
  // The harness keeps a pointer to a local object, so each run that uses it must finish before
  // this test body ends.
  h.fs = &fs;
  fs.put_pipe("/dev/stdin", R"({"revision":4,"createdAt":"c","policy":{"schemaVersion":1,"rules":[{"a":1}]}})");
  check({.args = {"sites", "ingest-path-policy", "set", "s1", "/dev/stdin"},
         .method = "POST",
         .path = path,
         .reply = Reply::json(200, R"({"revision":5,"createdAt":"d","policy":{}})"),
         .requests = {"POST " + path + "\n" +
                      R"({"previousRevision":4,"rules":[{"a":1}],"schemaVersion":1})"
                      "\n"},
         .out = "",
         .err = "Ingest path policy for site s1 is at revision 5\n",
         .exit_code = 0});

  // Replaces the pipe with one that has no content to give, so the read below waits until it is
  // cancelled.
  fs.put_pipe("/dev/stdin", std::nullopt);
  // The cancel has to come from a second thread, as h.run blocks this one. The delay gives the run
  // time to reach its wait.
  std::thread pressed([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    h.ctrl_c.cancel();
  });
  auto waited = h.run({"sites", "ingest-path-policy", "set", "s1", "/dev/stdin"});
  // Joined before the checks, because a std::thread destroyed while still joinable terminates the
  // process.
  pressed.join();
  // 130 is the shell convention for an interrupt, 128 plus signal number 2. Nothing is printed in
  // that case.
  qvtest::expect_outcome(waited, "", "", 130);
  EXPECT_TRUE(waited.requests.empty());
}

TEST_F(PolicyTest, ABadFileSendsNothing) {
  const std::string missing = h.home.file("missing.json");
  check_all({
      {.args = {"sites", "ingest-path-policy", "set", "..", file("empty.json", "")},
       .method = "",
       .path = "",
       .reply = {},
       .requests = {},
       .out = "",
       .err = "Invalid policy JSON: EOF while parsing a value at line 1 column 0\n",
       .exit_code = 1},
      {.args = {"sites", "ingest-path-policy", "set", "s1", file("two.json", "{}\n{}")},
       .method = "",
       .path = "",
       .reply = {},
       .requests = {},
       .out = "",
       .err = "Invalid policy JSON: trailing characters at line 2 column 1\n",
       .exit_code = 1},
      {.args = {"sites", "ingest-path-policy", "set", "s1", file("array.json", "[]")},
       .method = "",
       .path = "",
       .reply = {},
       .requests = {},
       .out = "",
       .err = std::string(kShape) + "\n",
       .exit_code = 1},
      {.args = {"sites", "ingest-path-policy", "set", "s1",
                file("both.json", R"({"schemaVersion":1,"rules":[],"previousRevision":1})"), "--previous-revision",
                "2"},
       .method = "",
       .path = "",
       .reply = {},
       .requests = {},
       .out = "",
       .err = std::string(kBoth) + "\n",
       .exit_code = 1},
      {.args = {"sites", "ingest-path-policy", "set", "s1", missing},
       .method = "",
       .path = "",
       .reply = {},
       .requests = {},
       .out = "",
       .err = "Failed to read " + missing + ": No such file or directory (os error 2)\n",
       .exit_code = 1},
      {.args = {"sites", "ingest-path-policy", "set", "s1", h.home.path()},
       .method = "",
       .path = "",
       .reply = {},
       .requests = {},
       .out = "",
       .err = "Failed to read " + h.home.path() + ": Is a directory (os error 21)\n",
       .exit_code = 1},
  });
  // These are refused from the arguments alone: FILE is absent, -1 does not fit an unsigned
  // revision, or no subcommand was chosen. `f` is never created, so the second case must fail on
  // the option.
  qvtest::expect_refused<SitePolicySetArgs>({
      {{"sites", "ingest-path-policy", "set", "s1"}, "FILE"},
      {{"sites", "ingest-path-policy", "set", "s1", "f", "--previous-revision", "-1"}, "-1"},
      {{"sites", "ingest-path-policy"}, "ingest-path-policy"},
  });
}

}  // namespace
}  // namespace sites
