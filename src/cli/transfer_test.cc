// The kit's stream drains against the fake platform's export streams, through a context as
// commands get it.
#include "cli/transfer.h"

#include <gtest/gtest.h>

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

}  // namespace
