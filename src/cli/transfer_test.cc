// The kit's stream drains against the fake platform's export streams, through a context as
// commands get it.
#include "cli/transfer.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "support/command_harness.h"
#include "support/export_server.h"
#include "support/memory_file_system.h"

namespace {

namespace fs = std::filesystem;

class DrainTest : public ::testing::Test {
 protected:
  DrainTest() : server(h.platform, qvtest::Recording::sample(20)) {
    request.recording_id = "r";
    request.output_format = "mcap";
  }
  qv::Result<api::ResponseStream, api::ApiError> stream(const qvtest::HarnessContext& c) {
    return c.ctx().client().stream_with_cancellation(request, c.ctx().ctrl_c_token());
  }
  std::string whole() const { return qvtest::export_bytes(server.recording(), "mcap", std::nullopt, std::nullopt); }

  qvtest::CommandHarness h;
  qvtest::ExportServer server;
  api::StreamRequest request;
};

TEST_F(DrainTest, ToStandardOutputWithItsProgressLine) {
  qvtest::HarnessContext c(h);
  auto s = stream(c);
  ASSERT_TRUE(s.ok()) << s.error().text();
  {
    cli::ProgressLine progress = cli::ProgressLine::on_err(c.ctx(), "downloading");
    ASSERT_TRUE(cli::drain_to_output(c.ctx(), *s, &progress).ok());
  }
  EXPECT_EQ(c.out.text, whole());
  EXPECT_EQ(c.err.text, "\rdownloading: " + std::to_string(whole().size()) + " bytes\n");
}

TEST_F(DrainTest, ToAStagedFileThatReplacesTheDestinationOnlyWhenWhole) {
  qvtest::TempDir dir;
  const fs::path destination = fs::path(dir.path()) / "out.mcap";
  dir.write("out.mcap", "old");
  auto names = [&] {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir.path())) out.push_back(e.path().filename().string());
    return out;
  };
  {
    qvtest::HarnessContext c(h);
    server.cut_fraction(0, 0.5);
    auto s = stream(c);
    ASSERT_TRUE(s.ok());
    auto cut = cli::drain_to_file(c.ctx(), *s, destination);
    ASSERT_FALSE(cut.ok());
    EXPECT_EQ(dir.read("out.mcap"), "old");
    EXPECT_EQ(names(), std::vector<std::string>{"out.mcap"});
  }
  {
    qvtest::HarnessContext c(h);
    auto s = stream(c);
    ASSERT_TRUE(s.ok());
    ASSERT_TRUE(cli::drain_to_file(c.ctx(), *s, destination).ok());
    EXPECT_EQ(dir.read("out.mcap"), whole());
    EXPECT_EQ(names(), std::vector<std::string>{"out.mcap"});
    EXPECT_EQ(c.out.text, "");
    EXPECT_EQ(c.err.text, "");  // no progress asked for
  }
}

TEST_F(DrainTest, FailuresOnTheWayLeaveNothingBehind) {
  using Op = qvtest::MemoryFileSystem::Op;
  const struct {
    Op op;
    std::errc err;
    std::string text;
  } cases[] = {
      {Op::create_new, std::errc::permission_denied, "Permission denied (os error 13)"},
      {Op::write, std::errc::no_space_on_device, "No space left on device (os error 28)"},
      {Op::rename, std::errc::permission_denied, "Permission denied (os error 13)"},
  };
  for (const auto& k : cases) {
    qvtest::MemoryFileSystem files;
    files.put("/d/out.mcap", "old");
    files.fail(k.op, "", k.err);
    h.fs = &files;
    qvtest::HarnessContext c(h);
    auto s = stream(c);
    ASSERT_TRUE(s.ok());
    auto r = cli::drain_to_file(c.ctx(), *s, "/d/out.mcap");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), k.text);
    EXPECT_EQ(files.entries(), (std::vector<std::string>{"/d", "/d/out.mcap"}));
    EXPECT_EQ(files.content("/d/out.mcap"), "old");
  }
  // Ctrl-C: the stream says so and the staged file goes.
  qvtest::MemoryFileSystem files;
  h.fs = &files;
  files.make_directories("/d");
  qvtest::HarnessContext c(h);
  auto s = stream(c);
  ASSERT_TRUE(s.ok());
  h.ctrl_c.cancel();
  auto r = cli::drain_to_file(c.ctx(), *s, "/d/out.mcap");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), api::ApiError::Kind::Cancelled);
  EXPECT_EQ(files.entries(), std::vector<std::string>{"/d"});
}

}  // namespace
