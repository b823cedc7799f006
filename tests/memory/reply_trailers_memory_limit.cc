// A dataset download whose first episode link sends its export and then trailers without end, run
// under an address-space limit: the episode fails with its reason once the trailers pass the head's
// bound, and the run goes on to fetch the other episodes over the same client. Built without
// AddressSanitizer, which cannot run under such a limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "support/binary_driver.h"
#include "support/export_server.h"
#include "support/fake_platform.h"
#include "support/loopback.h"

namespace {

using qvtest::Reply;
namespace fs = std::filesystem;

TEST(ReplyTrailersMemoryLimit, EndlessTrailersFailOneEpisodeAndTheRunGoesOn) {
  qvtest::FakePlatform platform;
  qvtest::ExportServer server(platform, qvtest::Recording::sample(10));
  platform.on("GET", "/v1/datasets/DS",
              Reply::json(200, R"({"id":"DS","projectId":"p1","name":"My Set","createdAt":"c","updatedAt":"u"})"));
  platform.on("GET", "/v1/datasets/DS/versions",
              Reply::json(200, R"({"versions":[{"versionNumber":2,"committedAt":"t2"}]})"));
  platform.on("GET", "/v1/datasets/DS/versions/2/episodes",
              Reply::json(200, R"({"episodes":[)" + qvtest::dataset_member_json("e1") + "," +
                                   qvtest::dataset_member_json("e2") + "," + qvtest::dataset_member_json("e3") + "]}"));

  const std::string mcap =
      qvtest::export_bytes(server.recording(), "mcap", std::nullopt, std::nullopt, format::McapCompression::Lz4);
  std::string lines;
  while (lines.size() < 64 * 1024) lines += "X-T: " + std::string(93, 'y') + "\r\n";
  qvtest::RawReplyServer endless(
      "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
      "Transfer-Encoding: chunked\r\n\r\n" +
          qvtest::http_chunk(mcap) + "0\r\n",
      [&]() -> std::optional<std::string> { return lines; });
  // The first episode's link leads to the endless server; the others to the export server.
  platform.enqueue("POST", "/v1/data/stream",
                   Reply::json(200, R"({"link":")" + endless.base_url() + R"(/signed?sig=s"})"));

  qvtest::TempDir dir;
  const fs::path out = fs::path(dir.path()) / "out";
  qvtest::RunOptions o;
  o.env = {{"QUORVANE_BASE_URL", platform.base_url()}, {"QUORVANE_BEARER_TOKEN", "tok-1"}};
  o.timeout = std::chrono::seconds(60);
  o.program = "/bin/bash";
  o.args = {"-c",
            "ulimit -v 1500000 && exec \"$0\" \"$@\"",
            qvtest::quorvane_binary(),
            "datasets",
            "download",
            "DS",
            "-o",
            out.string()};
  const auto r = qvtest::run_quorvane(o);

  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.term_signal, 0);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find("Episode 1 of 3: failed: invalid response: the reply's headers and trailers are larger than "
                       "300 KiB\n"),
            std::string::npos)
      << r.err;
  const std::string tail = "Downloaded 2 of 3 episodes to " + out.string() + " (1 failed)\n";
  ASSERT_GE(r.err.size(), tail.size()) << r.err;
  EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail);
  EXPECT_EQ(endless.answered(), 1);

  // The two episodes fetched after the failure, the manifest, and no staging folder.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(out)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"episode_0001_e2.mcap", "episode_0002_e3.mcap", "manifest.json"}));
  std::ifstream in(out / "manifest.json");
  const auto manifest = nlohmann::json::parse(in);
  ASSERT_EQ(manifest["episodes"].size(), 3u);
  EXPECT_EQ(manifest["episodes"][0]["status"], "failed");
  EXPECT_EQ(manifest["episodes"][2]["status"], "downloaded");
}

}  // namespace
