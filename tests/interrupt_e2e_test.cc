// What the one taker of SIGINT leaves to the program, run as a program: room under a low
// descriptor limit, a SIGINT that the caller ignored left ignored, and a line (not SIGINT's
// default) where no taker can be made.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/binary_driver.h"
#include "support/export_server.h"
#include "support/fake_platform.h"

namespace {

using namespace std::chrono_literals;
using qvtest::Reply;

// A shell line that closes every descriptor above the standard ones (a test process leaves some
// open), sets the descriptor limit to $1 and runs the rest of its arguments.
const std::string kUnderDescriptorLimit =
    "for f in /proc/$$/fd/*; do n=${f##*/}; if [ \"$n\" -gt 2 ]; then eval \"exec $n>&-\"; fi; done; "
    "ulimit -n \"$0\" && exec \"$@\"";

// Under the sanitizers, their check of each type seen for the first time opens a pipe: a low
// descriptor limit fails those checks, not the program, so those runs are the plain build's.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

class InterruptE2e : public ::testing::Test {
 protected:
  InterruptE2e() : server(platform, qvtest::Recording::sample(200, 256)) {
    platform.on("GET", "/v1/recordings", Reply::json(200, "[]"));
  }

  qvtest::RunResult under_descriptor_limit(int limit, std::vector<std::string> args) const {
    qvtest::RunOptions o = qvtest::against_platform(platform.base_url(), {});
    o.home = home.path();
    o.program = "/bin/bash";
    o.args = {"-c", kUnderDescriptorLimit, std::to_string(limit), qvtest::quorvane_binary()};
    o.args.insert(o.args.end(), args.begin(), args.end());
    return qvtest::run_quorvane(o);
  }

  std::string full_export() const { return qvtest::export_bytes(server.recording(), "mcap", std::nullopt, std::nullopt); }

  qvtest::FakePlatform platform;
  qvtest::ExportServer server;
  qvtest::TempDir home;
};

// Twelve descriptors leave a listing, an export into a pipe and an export to a file room for their
// connection, their output and their staging, beside what takes Ctrl-C.
TEST_F(InterruptE2e, TwelveDescriptorsLeaveTheCommandRoom) {
  if (kSanitized) GTEST_SKIP() << "a descriptor limit leaves the sanitizers' checks no descriptors";
  const std::string out = home.file("out.mcap");
  const std::vector<std::vector<std::string>> commands = {
      {"recordings", "list"}, {"export", "--recording-id", "r"}, {"export", "--recording-id", "r", "-o", out}};
  for (const auto& args : commands) {
    SCOPED_TRACE(args.back());
    std::filesystem::remove(out);
    const auto r = under_descriptor_limit(12, args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find("failed"), std::string::npos) << r.err;
  }
  EXPECT_TRUE(under_descriptor_limit(12, commands[1]).out == full_export()) << "standard output is not the export";
  EXPECT_TRUE(home.read("out.mcap") == full_export()) << "the file is not the export";
}

// With no descriptor left for the taker, a command that takes Ctrl-C fails at once naming the
// system's error, rather than running with Ctrl-C left to SIGINT's default; one that does not
// take Ctrl-C runs.
TEST_F(InterruptE2e, WithNoDescriptorForTheTakerACommandThatTakesCtrlCFailsNamingWhy) {
  if (kSanitized) GTEST_SKIP() << "a descriptor limit leaves the sanitizers' checks no descriptors";
  const auto r = under_descriptor_limit(4, {"export", "--recording-id", "r", "-o", home.file("out.mcap")});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "Error: cannot take Ctrl-C: Too many open files (os error 24)\n");
  EXPECT_EQ(platform.count("POST", "/v1/data/stream"), 0u);
  EXPECT_FALSE(std::filesystem::exists(home.file("out.mcap")));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.path()), {}), 0);
  const auto version = under_descriptor_limit(4, {"version"});
  EXPECT_EQ(version.exit_code, 0) << version.err;
}

// Started with SIGINT ignored (`trap '' INT`, as a script's `cmd &` is), the export is not
// interrupted by one that comes while the platform holds the rest of its answer: it completes,
// and the file is whole.
TEST_F(InterruptE2e, ASigintIgnoredAtStartLeavesTheExportToComplete) {
  const std::string bytes = full_export();
  Reply held;
  held.content_type = "application/octet-stream";
  held.chunks = {bytes.substr(0, bytes.size() / 2), bytes.substr(bytes.size() / 2)};
  held.chunk_delay = 1s;
  platform.on("GET", "/signed/export/0", held);
  qvtest::RunOptions o = qvtest::against_platform(platform.base_url(), {});
  o.home = home.path();
  o.program = "/bin/sh";
  o.args = {"-c", "trap '' INT; exec \"$0\" \"$@\"", qvtest::quorvane_binary(), "export", "--recording-id", "r",
            "-o",  home.file("out.mcap")};
  o.sigint_when_output_contains = "exporting: ";
  o.sigint_also_when = [this] { return platform.count("GET", "/signed/export/0") > 0; };
  const auto r = qvtest::run_quorvane(o);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.term_signal, 0);
  EXPECT_TRUE(home.read("out.mcap") == bytes) << "the file is not the whole export";
}

}  // namespace
