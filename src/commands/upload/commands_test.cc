/*
 * Tests the upload command from the pieces of its request to a complete run. The first two tests
 * call file_name and upload_request directly; the later ones run the command in a harness whose
 * platform answers both the POST that asks for a link and the PUT that receives the file.
 */
#include "commands/upload/commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/command_harness.h"

namespace upload {
namespace {

// A trailing slash or "." is skipped, so "dir/x.bag/." still gives x.bag, but a final ".." gives
// no name at all. The byte 0xff cannot occur in UTF-8, which makes the last case empty too.
TEST(UploadFileName, LastComponentAsText) {
  const std::pair<std::string, std::string> cases[] = {
      {"rec.mcap", "rec.mcap"},
      {"dir/sub/rec.bag", "rec.bag"},
      {"/abs/path/x.mcap", "x.mcap"},
      {"./x.bag", "x.bag"},
      {"dir/x.bag/", "x.bag"},
      {"dir/x.bag/.", "x.bag"},
      {"dir//x.bag", "x.bag"},
      {"dir/..", ""},
      {"..", ""},
      {".", ""},
      {"/", ""},
      {"", ""},
      {"dir/caf\xc3\xa9.bag", "caf\xc3\xa9.bag"},
      {"dir/bad\xff.bag", ""},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(file_name(path), name) << path;
}

TEST(UploadRequest, OptionsBecomeFieldsAndAbsentOnesStayEmpty) {
  cli::UploadArgs args;
  args.file = "d/rec.mcap";
  args.key = "k";
  args.session_key = "sk";
  api::UploadRequest r = upload_request(args, "p");
  EXPECT_EQ(r.filename, "rec.mcap");
  EXPECT_EQ(r.project_id, "p");
  EXPECT_EQ(r.key, "k");
  EXPECT_EQ(r.session_key, "sk");
  EXPECT_EQ(r.device_id, "");
  EXPECT_EQ(r.device_name, "");
  EXPECT_EQ(r.session_id, "");
}

// The command takes its Ctrl-C token from the context: cancelled at once, it stops quietly.
TEST(UploadCommand, CtrlCTokenComesFromTheContext) {
  qvtest::CommandHarness h;
  // The content must start with the 13-byte bag magic, or the run would end at the file check
  // before it reached the token.
  h.home.write("rec.bag", std::string("#ROSBAG V2.0\n") + std::string(64, 'x'));
  h.platform.on("POST", "/v1/data/upload",
                qvtest::Reply::json(200, R"({"link":")" + h.platform.base_url() + R"(/put","requestId":"q"})"));
  h.platform.on("PUT", "/put", qvtest::Reply::empty(200));
  // Cancelled before the run starts, so the result does not depend on timing.
  h.ctrl_c.cancel();
  auto run = h.run({"upload", h.home.file("rec.bag")});
  EXPECT_EQ(run.outcome.exit_code, 130);
  EXPECT_EQ(run.outcome.stderr_text, "");
  EXPECT_EQ(h.platform.count("PUT", "/put"), 0u);
}

// The progress line goes to the context's standard error, where the harness sees it.
TEST(UploadCommand, TheProgressLineIsOnTheCapturedStderr) {
  qvtest::CommandHarness h;
  const std::string content = std::string("#ROSBAG V2.0\n") + std::string(64, 'x');
  h.home.write("rec.bag", content);
  h.platform.on("POST", "/v1/data/upload",
                qvtest::Reply::json(200, R"({"link":")" + h.platform.base_url() + R"(/put","requestId":"q"})"));
  h.platform.on("PUT", "/put", qvtest::Reply::empty(200));
  auto run = h.run({"upload", h.home.file("rec.bag")});
  EXPECT_EQ(run.outcome.exit_code, 0) << run.outcome.stderr_text;
  // 77 is the 13 bytes of magic plus the 64 bytes of filler. The leading carriage return lets a
  // later update overwrite the line.
  EXPECT_EQ(run.streamed_err, "\ruploading: 77/77 bytes (100%)\n");
  EXPECT_EQ(run.outcome.stderr_text, "Uploaded " + h.home.file("rec.bag") + " (upload request ID: q)\n");
  // The PUT is the last request, and it must carry the file byte for byte.
  EXPECT_EQ(h.platform.requests().back().body, content);

  // A name that is no regular file fails at once, in plain words, before anything is sent; the
  // name is escaped for the terminal where it shows.
  const std::string fifo = h.home.file("pipe\x1b[2J.bag");
  // A pipe without a writer would block an ordinary open for reading, and /dev/zero has no end, so
  // both have to be refused by their type.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string shown = h.home.file("pipe\\u{1b}[2J.bag");
  const std::pair<std::string, std::string> refused[] = {
      {fifo, "Failed to import " + shown + ": " + shown + " is not a regular file\n"},
      {"/dev/zero", "Failed to import /dev/zero: /dev/zero is not a regular file\n"},
  };
  for (const auto& [file, text] : refused) {
    auto run = h.run({"upload", file});
    qvtest::expect_outcome(run, "", text, 1);
    EXPECT_TRUE(run.requests.empty());
  }
}

}  // namespace
}  // namespace upload
