// Ctrl-C during an export, run as a program under the lowest address-space limit at which that
// export completes: the one taker of SIGINT maps nothing of its own, so wherever the export runs,
// a Ctrl-C ends it with exit 130 and its staging removed, never with SIGINT's default. Built
// without AddressSanitizer, which cannot run under such a limit.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/binary_driver.h"
#include "support/export_server.h"
#include "support/fake_platform.h"

namespace {

using namespace std::chrono_literals;
using qvtest::Reply;

// The export (to `to`, standard output when empty) from `platform` under `mib` MiB of address
// space, HOME at `home`; `with` adds to its options.
qvtest::RunResult export_limited(const qvtest::FakePlatform& platform, const qvtest::TempDir& home, int mib,
                                 const std::string& to, const std::function<void(qvtest::RunOptions&)>& with = {}) {
  qvtest::RunOptions o = qvtest::against_platform(platform.base_url(), {});
  o.home = home.path();
  o.program = "/bin/bash";
  o.args = {"-c", "ulimit -v " + std::to_string(mib * 1024) + " && exec \"$0\" \"$@\"", qvtest::quorvane_binary(),
            "export", "--recording-id", "r"};
  if (!to.empty()) o.args.insert(o.args.end(), {"-o", to});
  if (with) with(o);
  return qvtest::run_quorvane(o);
}

TEST(CtrlCAddressLimit, ACtrlCAtTheLowestLimitWhereTheExportRunsExits130AndRemovesTheStaging) {
  for (const bool to_file : {false, true}) {
    SCOPED_TRACE(to_file ? "to a file" : "to standard output");
    qvtest::FakePlatform platform;
    qvtest::ExportServer server(platform, qvtest::Recording::sample(200, 256));
    qvtest::TempDir home;
    const std::string to = to_file ? home.file("out.mcap") : "";
    // The lowest limit, in MiB, at which the whole export completes.
    int low = 8;
    int high = 1024;
    ASSERT_EQ(export_limited(platform, home, high, to).exit_code, 0) << "the export needs more than " << high << " MiB";
    while (high - low > 1) {
      const int mid = (low + high) / 2;
      (export_limited(platform, home, mid, to).exit_code == 0 ? high : low) = mid;
    }
    std::filesystem::remove(home.file("out.mcap"));

    // The next export's link (one per export asked for so far) sends half and holds the rest.
    const std::string link = "/signed/export/" + std::to_string(server.stream_bodies().size());
    const std::string bytes = qvtest::export_bytes(server.recording(), "mcap", std::nullopt, std::nullopt);
    Reply held;
    held.content_type = "application/octet-stream";
    held.chunks = {bytes.substr(0, bytes.size() / 2), bytes.substr(bytes.size() / 2)};
    held.chunk_delay = 20s;
    platform.on("GET", link, held);
    // A little above the limit found, as allocations vary from run to run.
    const int limit = high + 2;
    const auto r = export_limited(platform, home, limit, to, [&platform, link](qvtest::RunOptions& o) {
      o.sigint_when_output_contains = "";
      o.sigint_also_when = [&platform, link] { return platform.count("GET", link) > 0; };
    });
    platform.stop_waits();
    EXPECT_EQ(r.term_signal, 0) << "at " << limit << " MiB";
    EXPECT_EQ(r.exit_code, 130) << "at " << limit << " MiB: " << r.err;
    EXPECT_EQ(r.err.find("failed"), std::string::npos) << r.err;
    // Nothing beside the destination's name: no staging, no file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.path()), {}), 0);
  }
}

}  // namespace
