// The kit's stream drains against the fake platform's export streams, through a context as
// commands get it.
#include "cli/transfer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "api/stream.h"
#include "support/command_harness.h"
#include "support/export_server.h"

namespace {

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

// The count moves as bytes reach the output, not as they enter its buffer: into a full device
// nothing is written, so nothing is counted, and the write's error ends the drain.
TEST_F(DrainTest, CountsOnlyWhatReachedTheOutput) {
  qvtest::HarnessContext c(h);
  auto s = stream(c);
  ASSERT_TRUE(s.ok()) << s.error().text();
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  {
    cli::FdWriter out(full);
    const cli::Context& ctx = c.ctx();
    cli::Context to_full{ctx.rt, out, ctx.err, ctx.clock, ctx.sleeper, ctx.seams};
    cli::ProgressLine progress = cli::ProgressLine::on_err(to_full, "downloading");
    auto drained = cli::drain_to_output(to_full, *s, &progress);
    ASSERT_FALSE(drained.ok());
    EXPECT_EQ(drained.error().text(), "No space left on device (os error 28)");
  }
  ::close(full);
  EXPECT_EQ(c.err.text, "");
}

}  // namespace
