// Dataset download over loopback, as fresh processes run the same number of times, interleaved:
//   - 8 episodes of 64 MiB each against curl fetching the same 8 links to files in one process:
//     times, the speed ratio of each pair of runs and the minor page faults of both, each as
//     min / median / max;
//   - a rerun of a 2000-episode version whose files are all complete: requests and time per
//     episode.
// `--mib` sets the size of one episode (64 by default).
//
//   bench_dataset_download [--runs N] [--mib N] [--work DIR]
#include <httplib.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "bench_util.h"
#include "format/file.h"
#include "loopback_server.h"

namespace {

namespace fs = std::filesystem;

// A platform holding one dataset whose version 1 has `episodes` episodes, each exported as the
// same MCAP file.
class Platform {
 public:
  Platform() {
    http_.routes().set_logger([this](const httplib::Request&, const httplib::Response&) { ++requests_; });
    http_.routes().Get("/v1/datasets/DS", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"id":"DS","projectId":"p","name":"Bench","createdAt":"c","updatedAt":"u"})",
                      "application/json");
    });
    http_.routes().Get("/v1/datasets/DS/versions", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"versions":[{"versionNumber":1,"committedAt":"t"}]})", "application/json");
    });
    http_.routes().Get("/v1/datasets/DS/versions/1/episodes", [this](const httplib::Request&, httplib::Response& res) {
      nlohmann::json list = nlohmann::json::array();
      for (int i = 0; i < episodes_; ++i) {
        list.push_back({{"addedAt", "a"},
                        {"addedInVersion", 1},
                        {"episode",
                         {{"id", fmt::format("ep{}", i)},
                          {"version", 1},
                          {"latestVersion", 1},
                          {"projectId", "p"},
                          {"startTime", "2023-11-14T22:13:20Z"},
                          {"endTime", "2023-11-14T23:13:20Z"},
                          {"createdAt", "c"}}}});
      }
      res.set_content(nlohmann::json{{"episodes", list}}.dump(), "application/json");
    });
    http_.routes().Post("/v1/data/stream", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(fmt::format(R"({{"link":"{}/f?sig=x"}})", base()), "application/json");
    });
    http_.routes().Get("/f", [this](const httplib::Request&, httplib::Response& res) { serve(res); });
    http_.start();
  }
  std::string base() const { return http_.base(); }
  void set(fs::path file, int episodes) {
    file_ = std::move(file);
    episodes_ = episodes;
  }
  long requests() const { return requests_; }

 private:
  void serve(httplib::Response& res) {
    auto f = std::make_shared<format::PosixFile>(std::move(format::PosixFile::open_read(file_.string())).value());
    const std::uint64_t size = *f->size();
    res.set_content_provider(size, "application/octet-stream",
                             [f, size](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               std::vector<std::uint8_t> buf(std::min<std::uint64_t>(262144, size - offset));
                               if (!f->read_at(offset, buf.data(), buf.size())) return false;
                               return sink.write(reinterpret_cast<const char*>(buf.data()), buf.size());
                             });
  }

  fs::path file_;
  int episodes_ = 0;
  std::atomic<long> requests_{0};
  bench::LoopbackServer http_;  // last, so it stops before the state its handlers use
};

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  std::uint64_t episode_mib = 64;
  fs::path work = fs::temp_directory_path() / fmt::format("qv-dataset-bench-{}", ::getpid());
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--mib") == 0) episode_mib = std::strtoull(argv[i + 1], nullptr, 10);
    if (std::strcmp(argv[i], "--work") == 0) work = argv[i + 1];
  }
  fs::create_directories(work);
  const fs::path episode = work / "episode.mcap", tiny = work / "tiny.mcap";
  bench::write_random_mcap(episode, episode_mib << 20, 0);
  bench::write_random_mcap(tiny, 4096, 0, 1024);
  const std::uint64_t size = fs::file_size(episode);

  Platform platform;
  const std::map<std::string, std::string> env = {
      {"QUORVANE_BASE_URL", platform.base()}, {"QUORVANE_BEARER_TOKEN", "tok"}, {"HOME", work.string()}};
  const fs::path out = work / "out";

  std::vector<std::string> curl = {"curl", "-s"};
  for (int i = 0; i < 8; ++i) {
    curl.push_back("-o");
    curl.push_back((work / fmt::format("curl{}.mcap", i)).string());
    curl.push_back(platform.base() + "/f?sig=x");
  }
  bench::VersusCurl eight;
  for (int i = 0; i < runs; ++i) {
    platform.set(episode, 8);
    bench::settle_disk();
    bench::Run c = bench::spawn(curl, env);
    fs::remove_all(out);
    bench::settle_disk();
    bench::Run d = bench::spawn({QV_BINARY, "datasets", "download", "DS", "-o", out.string()}, env);
    eight.add(c, d);
    if (d.status != 0 || fs::file_size(out / "episode_0007_ep7.mcap") != size) {
      std::fprintf(stderr, "dataset download failed (%d)\n", d.status);
    }
  }

  // 2000 episodes downloaded once, then the timed reruns reuse every file.
  platform.set(tiny, 2000);
  fs::remove_all(out);
  bench::Run first = bench::spawn({QV_BINARY, "datasets", "download", "DS", "-o", out.string()}, env);
  if (first.status != 0) std::fprintf(stderr, "2000-episode download failed (%d)\n", first.status);
  std::vector<double> rerun_s;
  long rerun_requests = 0;
  for (int i = 0; i < runs; ++i) {
    const long before = platform.requests();
    bench::Run r = bench::spawn({QV_BINARY, "datasets", "download", "DS", "-o", out.string()}, env);
    rerun_s.push_back(r.seconds);
    rerun_requests = platform.requests() - before;
    if (r.status != 0) std::fprintf(stderr, "rerun failed (%d)\n", r.status);
  }

  const double mib = 8.0 * static_cast<double>(size) / (1 << 20);
  std::printf("8 episodes x %s over loopback, %d interleaved runs each, min / median / max:\n",
              bench::size_label(episode_mib).c_str(), runs);
  eight.print("curl, 8 links to files:", "datasets download:", mib);
  std::printf("rerun of 2000 reused episodes: %ld requests, %.3f s, %.1f us per episode\n", rerun_requests,
              bench::median(rerun_s), bench::median(rerun_s) / 2000 * 1e6);
  fs::remove_all(work);
  return 0;
}
