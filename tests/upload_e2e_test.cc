// The `upload` command run as a program against the fake platform: the upload request, the signed
// PUT of the file's bytes, the messages, the magic check before anything is sent, and Ctrl-C.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "api/error.h"
#include "support/binary_driver.h"
#include "support/fake_platform.h"

namespace {

using namespace std::chrono_literals;
using qvtest::FakePlatform;
using qvtest::Reply;

// Eight bytes, so a file holding nothing else shows up as "8/8 bytes" in the progress lines
// expected below.
const std::string kMcapMagic("\x89MCAP0\r\n", 8);
const std::string kBagMagic = "#ROSBAG V2.0\n";

// Since 13 is odd, each run of 256 bytes holds every byte value once (5, 18, 31, ...). Zero bytes,
// line ends and non-ASCII bytes are thus all in the body, and a transfer that altered any of them
// would fail the comparison.
std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 13 + 5) % 256);
  return s;
}

// A directory below the working directory, so that files can be named by relative paths.
class RelativeDir {
 public:
  // The process id keeps test programs running at the same time apart, and the counter does so for
  // directories made within one process. The sub directory is created here because write() makes
  // no directories.
  RelativeDir() : path_("upload-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++)) {
    std::filesystem::create_directories(path_ + "/sub");
  }
  ~RelativeDir() { std::filesystem::remove_all(path_); }
  // Returns the relative path, which the tests pass on as it is, so the program has to run in the
  // same working directory. The temporary stream closes at the end of its statement, so the
  // content is written out before a test starts the program.
  std::string write(const std::string& relative, const std::string& content) const {
    std::string p = path_ + "/" + relative;
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }

 private:
  static inline int counter_ = 0;
  std::string path_;
};

// Plays both the API and the storage with one fake platform: the reply to the upload request links
// back to the platform's own /put/obj. The replies set here are the successful ones; a test that
// needs a failure puts its own reply in front.
class UploadE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    platform.on(
        "POST", "/v1/data/upload",
        Reply::json(200, R"({"link":")" + platform.base_url() + R"(/put/obj?sig=s3cr3t","requestId":"req-42"})"));
    platform.on("PUT", "/put/obj", Reply::empty(200));
  }

  // Runs the program to its end, signed in through the environment. Entries in env are applied
  // last, so they replace a default of the same name.
  qvtest::RunResult run(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    qvtest::RunOptions o;
    o.args = std::move(args);
    o.env = {{"QUORVANE_BASE_URL", platform.base_url()}, {"QUORVANE_BEARER_TOKEN", "tok-1"}};
    for (auto& [k, v] : env) o.env[k] = v;
    o.timeout = 30s;
    return qvtest::run_quorvane(o);
  }

  // The body of the latest upload request.
  std::string upload_body() const {
    // Stays in place when no request matches, so that a missing request shows up as a readable
    // mismatch. Later matches overwrite earlier ones, which lets a test with several uploads check
    // each in turn.
    std::string body = "<no upload request>";
    for (const auto& r : platform.requests()) {
      if (r.method == "POST" && r.path() == "/v1/data/upload") body = r.body;
    }
    return body;
  }

  // GoogleTest builds a new fixture for each test, so the request log starts empty and the counts
  // below cover one test only.
  FakePlatform platform;
  RelativeDir dir;
};

TEST_F(UploadE2e, SendsTheRequestThenTheFileToTheSignedLink) {
  const std::string content = kMcapMagic + pattern(20000) + kMcapMagic;
  // Put in a subdirectory to show that the request names only the last path component, rec.mcap,
  // while the message to the user keeps the path as typed.
  const std::string file = dir.write("sub/rec.mcap", content);
  // The blanks around the device and project ids are deliberate: the request body below must hold
  // them trimmed.
  auto r = run({"upload", "--device-id", " dev-1 ", "--device-name", "Rover", "--key", "k1", "--project-id", " p-7 ",
                "--session-key", "sk", file});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  // 20016 is the 20000 pattern bytes plus 8 bytes of magic at each end.
  EXPECT_EQ(qvtest::without_redraws(r.err),
            "\ruploading: 20016/20016 bytes (100%)\nUploaded " + file + " (upload request ID: req-42)\n");

  auto reqs = platform.requests();
  // An assertion rather than an expectation, because the lines below index both requests.
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].method, "POST");
  // Compared as exact text, so the order of the keys, the absence of unset options and the closing
  // newline all count.
  EXPECT_EQ(reqs[0].body,
            R"({"filename":"rec.mcap","projectId":"p-7","key":"k1","deviceId":"dev-1","deviceName":"Rover",)"
            R"("sessionKey":"sk"})"
            "\n");
  EXPECT_EQ(reqs[0].header("Authorization"), "Bearer tok-1");
  EXPECT_EQ(reqs[0].header("Content-Type"), "application/json");
  const auto& put = reqs[1];
  EXPECT_EQ(put.method, "PUT");
  EXPECT_EQ(put.target, "/put/obj?sig=s3cr3t");
  EXPECT_EQ(put.body, content);
  // The signed link carries its own authorization in the query, so the bearer token must not go to
  // the storage.
  EXPECT_EQ(put.header("Authorization"), std::nullopt);
  EXPECT_EQ(put.header("Content-Type"), "application/octet-stream");
}

TEST_F(UploadE2e, BagFileAndSessionId) {
  // Only the start of a bag is looked at before the upload, so arbitrary text after the magic is
  // accepted.
  const std::string file = dir.write("rec.bag", kBagMagic + "anything at all");
  auto r = run({"upload", "--session-id", "s-1", "./" + file});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(upload_body(), R"({"filename":"rec.bag","sessionId":"s-1"})"
                           "\n");
  EXPECT_EQ(platform.requests().at(1).body, kBagMagic + "anything at all");
}

TEST_F(UploadE2e, ProjectFallback) {
  const std::string file = dir.write("a.bag", kBagMagic);
  auto with_default = run({"upload", file}, {{"QUORVANE_DEFAULT_PROJECT_ID", "p-default"}});
  EXPECT_EQ(with_default.exit_code, 0) << with_default.err;
  EXPECT_EQ(upload_body(), R"({"filename":"a.bag","projectId":"p-default"})"
                           "\n");

  // An empty value is not the same as leaving the option out: it switches off the default from the
  // environment, and projectId disappears from the request.
  auto bypassed = run({"upload", "--project-id=", file}, {{"QUORVANE_DEFAULT_PROJECT_ID", "p-default"}});
  EXPECT_EQ(bypassed.exit_code, 0) << bypassed.err;
  EXPECT_EQ(upload_body(), R"({"filename":"a.bag"})"
                           "\n");

  // With both set, the option wins over the environment. Finding the text by rfind at position 0
  // is a starts-with check, so the scope must be the first thing printed.
  auto debug = run({"--debug", "upload", "--project-id", "p-9", file}, {{"QUORVANE_DEFAULT_PROJECT_ID", "p-default"}});
  EXPECT_EQ(debug.exit_code, 0) << debug.err;
  EXPECT_EQ(debug.err.rfind("[DEBUG] Project scope: p-9 (source: --project-id)\n", 0), 0u) << debug.err;
  EXPECT_EQ(upload_body(), R"({"filename":"a.bag","projectId":"p-9"})"
                           "\n");
}

TEST_F(UploadE2e, RefusedFilesSendNothing) {
  struct Case {
    std::string content;
    std::string why;
  };
  // The third case begins with the right magic but does not end with it, which is what makes it
  // truncated; the fourth is shorter than either magic.
  const Case cases[] = {
      {"not a recording, just some text", "magic bytes do not match bag or mcap format"},
      {"#ROSBAG V1.2\nold format", "magic bytes do not match bag or mcap format"},
      {kMcapMagic + "cut off here", "truncated mcap file"},
      {"tiny", "file is too short to be an MCAP or ROS 1 bag file"},
  };
  for (const auto& c : cases) {
    const std::string file = dir.write("sub/bad.dat", c.content);
    auto r = run({"upload", file});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    // The whole of stderr is compared, so a refused file must not even start a progress line.
    EXPECT_EQ(r.err, "Failed to import " + file + ": " + c.why + "\n");
  }
  auto missing = run({"upload", "no/such/file.bag"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.err.rfind("Failed to import no/such/file.bag: No such file or directory", 0), 0u) << missing.err;
  // The log gathers the requests of all the runs above, so one check at the end covers every
  // refused file.
  EXPECT_TRUE(platform.requests().empty());
}

TEST_F(UploadE2e, FailuresOfTheRequestAndTheTransfer) {
  const std::string file = dir.write("f.mcap", kMcapMagic);

  // The queued reply serves one request; the next upload gets the fixture's successful reply again
  // and so reaches the PUT.
  platform.enqueue("POST", "/v1/data/upload", Reply::json(401, ""));
  auto unauthorized = run({"upload", file});
  EXPECT_EQ(unauthorized.exit_code, 1);
  // The request is made after progress has started, so the line stands at 0 bytes and must be
  // ended before the error is printed.
  EXPECT_EQ(unauthorized.err, "\ruploading: 0/8 bytes (0%)\nFailed to import " + file + ": " +
                                  api::ApiError::unauthorized().text() + "\n");
  EXPECT_EQ(platform.count("PUT", "/put/obj"), 0u);

  // 201 is a success code in HTTP, yet the transfer counts as done only on the expected status,
  // even with all 8 bytes sent.
  platform.enqueue("PUT", "/put/obj", Reply::text(201, "stored, sort of"));
  auto created = run({"upload", file});
  EXPECT_EQ(created.exit_code, 1);
  EXPECT_EQ(qvtest::without_redraws(created.err),
            "\ruploading: 8/8 bytes (100%)\nFailed to import " + file + ": unexpected 201 on upload request\n");

  // The upload before this one did send a PUT, which the count of 0 at the end would otherwise
  // include.
  platform.clear();
  platform.enqueue("POST", "/v1/data/upload", Reply::json(200, R"({"link":"not a url","requestId":"r"})"));
  auto bad_link = run({"upload", file});
  EXPECT_EQ(bad_link.exit_code, 1);
  EXPECT_EQ(bad_link.err.rfind("\ruploading: 0/8 bytes (0%)\nFailed to import " + file + ": invalid upload URL: ", 0),
            0u)
      << bad_link.err;
  EXPECT_EQ(platform.count("PUT", "/put/obj"), 0u);
}

TEST_F(UploadE2e, ServerTextReachesTheTerminalEscaped) {
  const std::string file = dir.write("f.mcap", kMcapMagic);
  // An escape sequence, a bell and a right-to-left override, in a failure and in a success reply.
  const std::string hostile = "a\\u001b[2Jb\\u0007c\\u202ed";
  const std::string shown = "a\\u{1b}[2Jb\\u{7}c\\u{202e}d";
  platform.enqueue("POST", "/v1/data/upload", Reply::json(400, R"({"error":")" + hostile + R"("})"));
  auto refused = run({"upload", file});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.err.find(shown), std::string::npos) << refused.err;

  platform.enqueue(
      "POST", "/v1/data/upload",
      Reply::json(200, R"({"link":")" + platform.base_url() + R"(/put/obj?sig=s","requestId":")" + hostile + R"("})"));
  auto uploaded = run({"upload", file});
  EXPECT_EQ(uploaded.exit_code, 0) << uploaded.err;
  EXPECT_NE(uploaded.err.find("(upload request ID: " + shown + ")\n"), std::string::npos) << uploaded.err;
  for (const auto* r : {&refused, &uploaded}) {
    // Either byte alone is a failure, hence find_first_of; the override is several bytes in UTF-8
    // and has to be searched for as a whole. The check also means that progress may redraw with
    // carriage returns but not with escape sequences.
    EXPECT_EQ(r->err.find_first_of("\x1b\x07"), std::string::npos) << r->err;
    EXPECT_EQ(r->err.find("\u202e"), std::string::npos) << r->err;
  }
}

TEST_F(UploadE2e, CommandLineRefusals) {
  auto no_file = run({"upload"});
  EXPECT_EQ(no_file.exit_code, 1);
  EXPECT_EQ(no_file.err.rfind("the following required argument was not provided: file\n", 0), 0u) << no_file.err;
  // The two session options exclude each other. x.bag does not exist, so the message has to be
  // about the options and not about the file.
  auto both = run({"upload", "--session-id", "a", "--session-key", "b", "x.bag"});
  EXPECT_EQ(both.exit_code, 1);
  EXPECT_NE(both.err.find("--session-id"), std::string::npos) << both.err;
  EXPECT_TRUE(platform.requests().empty());
}

TEST_F(UploadE2e, CtrlCDuringTheTransferExits130Quietly) {
  const std::string content = kBagMagic + pattern(1 << 20);
  const std::string file = dir.write("slow.bag", content);
  Reply slow = Reply::empty(200);
  slow.head_delay = 20s;  // the storage never answers in time
  platform.on("PUT", "/put/obj", slow);
  // Filled in by hand because run() has no way to pass the interrupt settings.
  qvtest::RunOptions o;
  o.args = {"upload", file};
  o.env = {{"QUORVANE_BASE_URL", platform.base_url()}, {"QUORVANE_BEARER_TOKEN", "tok-1"}};
  o.sigint_when_output_contains = "uploading: ";
  // Once the storage holds the whole body and is sitting on its reply.
  o.sigint_also_when = [&] { return platform.count("PUT", "/put/obj") == 1; };
  o.timeout = 15s;
  auto start = std::chrono::steady_clock::now();
  auto r = qvtest::run_quorvane(o);
  platform.stop_waits();
  EXPECT_FALSE(r.timed_out);
  // The program must catch the signal and exit by itself with 128 + 2 (SIGINT), not be killed by
  // it.
  EXPECT_EQ(r.term_signal, 0);
  EXPECT_EQ(r.exit_code, 130);
  // Well below the 20 s the storage takes to answer, so the exit can only have come from the
  // interrupt.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_EQ(r.out, "");
  // Only the progress line, ended; no message after it.
  ASSERT_FALSE(r.err.empty());
  EXPECT_EQ(r.err.back(), '\n');
  EXPECT_EQ(r.err.find("Failed"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.rfind("\ruploading: ", 0), 0u) << r.err;
  // The interrupted transfer must not be tried again.
  EXPECT_EQ(platform.count("PUT", "/put/obj"), 1u);
}

}  // namespace
