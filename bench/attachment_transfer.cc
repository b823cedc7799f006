// Attachment download and extension publish as fresh processes over loopback:
//   - `attachments download ID > file` of a 1 GiB attachment against curl fetching the same body
//     to a file, interleaved, the same number of runs: times, the speed ratio of each pair of runs
//     and the minor page faults of both, each as min / median / max, and the peak resident memory
//     of a 100 MiB and a 1 GiB download;
//   - the same download into `| cat > /dev/null` against curl into the same kind of pipe (a reader
//     that takes what the pipe holds as it comes): times and speed ratios, once where the
//     scheduler puts the two ends and once with the writer and cat on two CPUs;
//   - `extensions publish` of a 1 MiB and a 30 MiB package to a server that discards the body:
//     the peak resident memory of both (flat: the package is streamed, never held).
// Downloads are served by sendfile(2), as a file server sends them. `--mib` sets the size of the
// large attachment (1024 by default; 128 runs quickly); `--pipe-only` runs the downloads of the
// large one alone. QV_BENCH_BASELINE names another build of the program to measure beside this
// one in the same rounds (an older one, to compare).
//
//   bench_attachment_transfer [--runs N] [--mib N] [--work DIR] [--pipe-only]
#include <httplib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_util.h"
#include "loopback_server.h"

namespace {

namespace fs = std::filesystem;
using bench::Run;
using bench::spawn;

// Downloads by sendfile(2) from `files_`; extension uploads on `http_`.
class Server {
 public:
  Server() {
    http_.routes().Post("/v1/extension-upload",
                        [](const httplib::Request&, httplib::Response& res, const httplib::ContentReader& reader) {
                          std::uint64_t got = 0;
                          reader([&got](const char*, std::size_t n) {
                            got += n;
                            return true;
                          });
                          res.set_content(fmt::format(R"({{"id":"ext-{}"}})", got), "application/json");
                        });
    http_.start();
  }
  void serve_from(fs::path dir) { dir_ = std::move(dir); }
  // Where attachments download from: /v1/recording-attachments/{name}/download and /raw/{name},
  // the file `name` in the work dir.
  std::string download_base() const { return files_.base(); }
  // Where extensions publish to.
  std::string upload_base() const { return http_.base(); }

 private:
  std::optional<bench::SentFile> file(const std::string& target) const {
    static const std::string prefix = "/v1/recording-attachments/", suffix = "/download", raw = "/raw/";
    std::string name;
    if (target.rfind(prefix, 0) == 0 && target.size() > prefix.size() + suffix.size() &&
        target.compare(target.size() - suffix.size(), suffix.size(), suffix) == 0) {
      name = target.substr(prefix.size(), target.size() - prefix.size() - suffix.size());
    } else if (target.rfind(raw, 0) == 0) {
      name = target.substr(raw.size());
    }
    if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
    return bench::SentFile{dir_ / name};
  }

  fs::path dir_;
  // Last, so that they stop before the state their handlers use.
  bench::SendfileServer files_{[this](const std::string& target) { return file(target); }};
  bench::LoopbackServer http_;
};

}  // namespace

int main(int argc, char** argv) {
  const bench::Options options = bench::parse_options(argc, argv, 5, "qv-attachment-bench");
  const int runs = options.runs;
  const std::uint64_t big_mib = options.big_mib;
  const bool pipe_only = options.pipe_only;
  const fs::path& work = options.work;
  fs::create_directories(work);
  const std::uint64_t small_mib = std::min<std::uint64_t>(100, big_mib);
  std::fprintf(stderr, "writing the bodies under %s\n", work.c_str());
  bench::write_random_bytes(work / "big", big_mib << 20);
  if (!pipe_only) {
    bench::write_random_bytes(work / "small", small_mib << 20);
    bench::write_random_bytes(work / "pkg1.zelk", std::uint64_t{1} << 20);
    bench::write_random_bytes(work / "pkg30.zelk", std::uint64_t{30} << 20);
  }

  Server server;
  server.serve_from(work);
  std::map<std::string, std::string> env = {{"QUORVANE_BASE_URL", server.download_base()},
                                            {"QUORVANE_BEARER_TOKEN", "tok"},
                                            {"HOME", work.string()},
                                            {"no_proxy", "*"},
                                            {"NO_PROXY", "*"}};
  std::map<std::string, std::string> upload_env = env;
  upload_env["QUORVANE_BASE_URL"] = server.upload_base();
  const fs::path out = work / "out";
  // The shell execs the program, so the measured process is the program itself.
  auto download = [&](const std::string& id, const char* program) {
    fs::remove(out);
    bench::settle_disk();
    return spawn({"/bin/sh", "-c", "exec \"$0\" attachments download \"$1\" >\"$2\"", program, id, out.string()}, env);
  };
  auto same = [&](const fs::path& a) { return fs::file_size(a) == fs::file_size(work / "big"); };
  // The program measured, and the baseline beside it when one is named: each against the same
  // curl run of its round.
  struct Measured {
    std::string label;
    const char* program;
    bench::VersusCurl file, pipe, pinned;
  };
  std::vector<Measured> measured = {{"download", QV_BINARY, {}, {}, {}}};
  if (const char* baseline = std::getenv("QV_BENCH_BASELINE"); baseline != nullptr && *baseline != 0) {
    measured.push_back({"baseline download", baseline, {}, {}, {}});
  }

  long peak_big = 0, peak_small = 0, peak_pkg1 = 0, peak_pkg30 = 0;
  for (int i = 0; i < runs; ++i) {
    fs::remove(work / "curl.out");
    bench::settle_disk();
    Run c = spawn({"curl", "-s", "-o", (work / "curl.out").string(), server.download_base() + "/raw/big"}, env);
    if (c.status != 0 || !same(work / "curl.out")) std::fprintf(stderr, "curl failed\n");
    for (auto& m : measured) {
      Run d = download("big", m.program);
      m.file.add(c, d);
      if (&m == &measured.front()) peak_big = std::max(peak_big, d.peak_kib);
      if (d.status != 0 || !same(out)) std::fprintf(stderr, "download failed\n");
    }

    const std::pair<int, int> two_cpus = bench::two_cpus();
    for (const bool pin : {false, true}) {
      const std::pair<int, int>* cpus = pin ? &two_cpus : nullptr;
      Run cp = bench::spawn_into_cat({"curl", "-s", server.download_base() + "/raw/big"}, env, cpus);
      if (cp.status != 0) std::fprintf(stderr, "curl into a pipe failed\n");
      for (auto& m : measured) {
        Run d = bench::spawn_into_cat({m.program, "attachments", "download", "big"}, env, cpus);
        (pin ? m.pinned : m.pipe).add(cp, d);
        if (d.status != 0) std::fprintf(stderr, "download into a pipe failed\n");
      }
    }
    if (pipe_only) continue;

    peak_small = std::max(peak_small, download("small", QV_BINARY).peak_kib);

    Run p1 = spawn({QV_BINARY, "extensions", "publish", (work / "pkg1.zelk").string()}, upload_env, true);
    Run p30 = spawn({QV_BINARY, "extensions", "publish", (work / "pkg30.zelk").string()}, upload_env, true);
    if (p1.status != 0 || p30.status != 0) std::fprintf(stderr, "publish failed\n");
    peak_pkg1 = std::max(peak_pkg1, p1.peak_kib);
    peak_pkg30 = std::max(peak_pkg30, p30.peak_kib);
  }
  std::printf(
      "%s attachment over loopback (sent by sendfile), %d interleaved runs each, load average %.1f, "
      "min / median / max:\n",
      bench::size_label(big_mib).c_str(), runs, bench::load_average());
  for (const auto& m : measured) {
    m.file.print("curl to a file:", (m.label + " to a file:").c_str(), static_cast<double>(big_mib));
    m.pipe.print("curl | cat:", (m.label + " | cat:").c_str(), static_cast<double>(big_mib));
    m.pinned.print("curl | cat, two CPUs:", (m.label + " | cat, two CPUs:").c_str(), static_cast<double>(big_mib));
  }
  if (pipe_only) {
    fs::remove_all(work);
    return 0;
  }
  std::printf("  %-26s %s download %ld KiB, %s download %ld KiB\n",
              "peak resident memory:", bench::size_label(small_mib).c_str(), peak_small,
              bench::size_label(big_mib).c_str(), peak_big);
  std::printf("  %-26s 1 MiB package %ld KiB, 30 MiB package %ld KiB\n", "publish peak memory:", peak_pkg1, peak_pkg30);
  fs::remove_all(work);
  return 0;
}
