// Export download speed and memory against curl fetching the same stream, as fresh processes run
// the same number of times, interleaved, over loopback:
//   - an uncut 1 GiB lz4-chunked MCAP export to a file (the export also reads the file once to
//     check it) against curl downloading the signed link to a file: times, the speed ratio of
//     each pair of runs and the minor page faults of both, each as min / median / max;
//   - the same export to standard output into `| cat > /dev/null` against curl into the same
//     kind of pipe (a reader that takes what the pipe holds as it comes): times and speed ratios,
//     once where the scheduler puts the two ends and once with the writer and cat on two CPUs;
//   - the same export cut twice (resumed twice, then merged) against the uncut export;
//   - peak resident memory of a 100 MiB and a 1 GiB export;
//   - a first answer cut 3 bytes into its data end record whose 200 zstd chunks of 4 MiB of
//     messages each take about 150 KB, exported with --compression "" (so the merge writes 800 MiB
//     after what it keeps): its time and peak resident memory when its first chunk (uncompressed)
//     is kept in place and when it (in zstd) is not, so the merged file is written anew.
// The signed links are served by sendfile(2), as a file server sends them. `--mib` sets the size
// of the large export (1024 by default; 128 runs quickly); `--pipe-only` runs the first two rows
// alone. QV_BENCH_BINARY names another build of the program to measure instead, and
// QV_BENCH_BASELINE one to measure beside it in the same rounds (an older one, to compare).
//
//   bench_export_download [--runs N] [--mib N] [--work DIR] [--pipe-only]
#include <httplib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "bench_util.h"
#include "export/sinks.h"
#include "format/file.h"
#include "format/mcap_read.h"
#include "format/mcap_writer.h"
#include "loopback_server.h"
#include "support/export_server.h"
#include "support/format/chunked_mcap.h"

namespace {

namespace fs = std::filesystem;
using bench::kT0;
using bench::median;
using bench::Run;
using bench::spawn;

void generate(const fs::path& path, std::uint64_t total, std::uint64_t from) {
  bench::write_random_mcap(path, total, from);
}

// Largest log time and message count of the first `bytes` of a file (or all of it).
export_::McapCountSink scan(const fs::path& path, std::uint64_t bytes = UINT64_MAX) {
  struct Prefix final : format::InputFile {
    Prefix(format::PosixFile file, std::uint64_t n) : f(std::move(file)), left(n) {}
    format::PosixFile f;
    std::uint64_t left;
    qv::Result<size_t, std::error_code> read(uint8_t* dst, size_t n) override {
      auto got = f.read(dst, static_cast<size_t>(std::min<std::uint64_t>(n, left)));
      if (got) left -= *got;
      return got;
    }
  } in(std::move(format::PosixFile::open_read(path.string())).value(), bytes);
  export_::McapCountSink c;
  (void)format::read_mcap_inner(in, c, true);
  return c;
}

// What the served link names: a file and how many of its bytes to send before closing.
using Served = bench::SentFile;

class Server {
 public:
  Server() {
    http_.routes().Post("/v1/data/stream", [this](const httplib::Request& req, httplib::Response& res) {
      auto j = nlohmann::json::parse(req.body);
      std::uint64_t start = 0;
      if (j.contains("start")) start = *qvtest::rfc3339_nanos(j["start"].get<std::string>());
      Served s;
      {
        std::lock_guard<std::mutex> g(mutex_);
        auto it = plan_.find(start);
        s = it == plan_.end() ? Served{} : it->second;
        links_.push_back(s);
      }
      res.set_content(fmt::format(R"({{"link":"{}/f/{}?sig=x"}})", files_.base(), links_.size() - 1),
                      "application/json");
    });
    http_.start();
  }
  std::string base() const { return http_.base(); }
  // The answer to a request starting at `start` (0: none).
  void plan(std::uint64_t start, Served s) {
    std::lock_guard<std::mutex> g(mutex_);
    plan_[start] = std::move(s);
  }
  void clear() {
    std::lock_guard<std::mutex> g(mutex_);
    plan_.clear();
    links_.clear();
  }
  // A link for curl straight to a file.
  std::string direct(const fs::path& file) {
    std::lock_guard<std::mutex> g(mutex_);
    links_.push_back(Served{file});
    return fmt::format("{}/f/{}", files_.base(), links_.size() - 1);
  }

 private:
  // "/f/N?sig=x": the Nth link handed out.
  std::optional<Served> link(const std::string& target) {
    if (target.rfind("/f/", 0) != 0) return std::nullopt;
    const std::size_t n = std::strtoul(target.c_str() + 3, nullptr, 10);
    std::lock_guard<std::mutex> g(mutex_);
    if (n >= links_.size()) return std::nullopt;
    return links_[n];
  }

  std::mutex mutex_;
  std::map<std::uint64_t, Served> plan_;
  std::vector<Served> links_;
  // Last, so that they stop before the state their handlers use.
  bench::SendfileServer files_{[this](const std::string& target) { return link(target); }};
  bench::LoopbackServer http_;
};

}  // namespace

int main(int argc, char** argv) {
  const bench::Options options = bench::parse_options(argc, argv, 3, "qv-export-bench");
  const int runs = options.runs;
  const std::uint64_t big_mib = options.big_mib;
  const bool pipe_only = options.pipe_only;
  const fs::path& work = options.work;
  fs::create_directories(work);
  const std::uint64_t small_mib = std::min<std::uint64_t>(100, big_mib);
  const fs::path big = work / "full.mcap", small = work / "small.mcap";
  std::fprintf(stderr, "writing the exports under %s\n", work.c_str());
  generate(big, big_mib << 20, 0);
  if (!pipe_only) generate(small, small_mib << 20, 0);
  const std::uint64_t big_size = fs::file_size(big);
  const export_::McapCountSink whole = scan(big);

  // The twice-cut plan: a third of the full answer, then half of the answer from there.
  const export_::McapCountSink first = scan(big, big_size / 3);
  const fs::path from1 = work / "from1.mcap", from2 = work / "from2.mcap";
  export_::McapCountSink second;
  if (!pipe_only) {
    generate(from1, big_mib << 20, first.last_log_time);
    second = scan(from1, fs::file_size(from1) / 2);
    generate(from2, big_mib << 20, second.last_log_time);
  }

  Server server;
  const std::map<std::string, std::string> env = {
      {"QUORVANE_BASE_URL", server.base()}, {"QUORVANE_BEARER_TOKEN", "tok"}, {"HOME", work.string()}};
  const fs::path out = work / "out.mcap";
  const char* binary = std::getenv("QV_BENCH_BINARY");
  if (binary == nullptr || *binary == 0) binary = QV_BINARY;
  auto export_to = [&](const fs::path& dest, const char* program) {
    fs::remove(dest);
    bench::settle_disk();
    return spawn({program, "export", "--recording-id", "r", "-o", dest.string()}, env);
  };
  // The program measured, and the baseline beside it when one is named: each against the same
  // curl run of its round.
  struct Measured {
    std::string label;
    const char* program;
    bench::VersusCurl file, pipe, pinned;
  };
  std::vector<Measured> measured = {{"export", binary, {}, {}, {}}};
  if (const char* baseline = std::getenv("QV_BENCH_BASELINE"); baseline != nullptr && *baseline != 0) {
    measured.push_back({"baseline export", baseline, {}, {}, {}});
  }

  // The expanding answers: the first with its first chunk uncompressed or in zstd, then 200 zstd
  // chunks of four 1 MiB messages; the second from its last log time on.
  struct Expanding {
    const char* label = "";
    fs::path first;
    std::uint64_t cut = 0;
    std::uint64_t resume_at = 0;
    fs::path second;
    std::vector<double> seconds, peak_kib;
  };
  std::vector<Expanding> expanding;
  for (const auto& [label, first_chunk] : {std::pair{"kept in place:", ""}, std::pair{"written anew:", "zstd"}}) {
    if (pipe_only) break;
    std::vector<format::testing::ChunkPlan> plan = {{first_chunk, 2, 1024}};
    for (int i = 0; i < 200; ++i) plan.push_back({"zstd", 4, 1u << 20});
    const auto first = format::testing::chunked_mcap(plan, kT0);
    const auto second = format::testing::chunked_mcap({{"", 2, 1024}}, first.last_log_time);
    Expanding e;
    e.label = label;
    e.first = work / fmt::format("expand-{}.mcap", expanding.size());
    e.cut = first.data_end_at + 3;
    e.resume_at = first.last_log_time;
    e.second = work / fmt::format("expand-{}-second.mcap", expanding.size());
    auto put = [](const fs::path& p, const std::vector<std::uint8_t>& bytes) {
      std::FILE* f = std::fopen(p.c_str(), "wb");
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    };
    put(e.first, first.bytes);
    put(e.second, second.bytes);
    expanding.push_back(std::move(e));
  }

  std::vector<double> cut_s, cut_cpu, cut_ratio;
  long peak_big = 0, peak_small = 0;
  for (int i = 0; i < runs; ++i) {
    server.clear();
    fs::remove(work / "curl.out");
    bench::settle_disk();
    Run c = spawn({"curl", "-s", "-o", (work / "curl.out").string(), server.direct(big)}, env);
    server.plan(0, Served{big});
    Run u;
    for (auto& m : measured) {
      Run r = export_to(out, m.program);
      m.file.add(c, r);
      if (r.status != 0 || scan(out).message_count != whole.message_count)
        std::fprintf(stderr, "uncut export failed\n");
      if (&m == &measured.front()) u = r;
    }
    peak_big = std::max(peak_big, u.peak_kib);

    const std::pair<int, int> two_cpus = bench::two_cpus();
    for (const bool pin : {false, true}) {
      const std::pair<int, int>* cpus = pin ? &two_cpus : nullptr;
      Run cp = bench::spawn_into_cat({"curl", "-s", server.direct(big)}, env, cpus);
      if (cp.status != 0) std::fprintf(stderr, "curl into a pipe failed\n");
      for (auto& m : measured) {
        Run r = bench::spawn_into_cat({m.program, "export", "--recording-id", "r"}, env, cpus);
        (pin ? m.pinned : m.pipe).add(cp, r);
        if (r.status != 0) std::fprintf(stderr, "export into a pipe failed\n");
      }
    }
    if (pipe_only) continue;

    server.clear();
    server.plan(0, Served{big, big_size / 3});
    server.plan(first.last_log_time, Served{from1, fs::file_size(from1) / 2});
    server.plan(second.last_log_time, Served{from2});
    Run x = export_to(out, binary);
    cut_s.push_back(x.seconds);
    cut_cpu.push_back(x.cpu_seconds);
    cut_ratio.push_back(x.seconds / u.seconds);  // against the uncut run just before it
    if (x.status != 0 || scan(out).message_count != whole.message_count) std::fprintf(stderr, "cut export failed\n");

    server.clear();
    server.plan(0, Served{small});
    Run s = export_to(work / "small.out", binary);
    peak_small = std::max(peak_small, s.peak_kib);

    for (auto& e : expanding) {
      server.clear();
      server.plan(0, Served{e.first, e.cut});
      server.plan(e.resume_at, Served{e.second});
      fs::remove(out);
      bench::settle_disk();
      Run x = spawn({binary, "export", "--recording-id", "r", "--compression", "", "-o", out.string()}, env);
      if (x.status != 0 || scan(out).message_count != 200u * 4 + 3) std::fprintf(stderr, "expanding export failed\n");
      e.seconds.push_back(x.seconds);
      e.peak_kib.push_back(static_cast<double>(x.peak_kib));
    }
  }
  const double mib = static_cast<double>(big_size) / (1 << 20);
  std::printf(
      "%s lz4 MCAP over loopback (sent by sendfile), %d interleaved runs each, load average %.1f, "
      "min / median / max:\n",
      bench::size_label(big_mib).c_str(), runs, bench::load_average());
  for (const auto& m : measured) {
    m.file.print("curl to a file:", (m.label + " to a file:").c_str(), mib);
    m.pipe.print("curl | cat:", (m.label + " | cat:").c_str(), mib);
    m.pinned.print("curl | cat, two CPUs:", (m.label + " | cat, two CPUs:").c_str(), mib);
  }
  if (pipe_only) {
    fs::remove_all(work);
    return 0;
  }
  const bench::VersusCurl& uncut = measured.front().file;
  std::printf("  %-26s %s s (CPU %s s), median time vs uncut: %.2f\n",
              "export cut twice:", bench::spread_text(cut_s, "%.3f").c_str(),
              bench::spread_text(cut_cpu, "%.3f").c_str(), median(cut_s) / median(uncut.ours_s));
  std::printf("  %-26s %s\n", "cut twice / uncut per run:", bench::spread_text(cut_ratio, "%.2f").c_str());
  std::printf("  %-26s %s export %ld KiB, %s export %ld KiB\n",
              "peak resident memory:", bench::size_label(small_mib).c_str(), peak_small,
              bench::size_label(big_mib).c_str(), peak_big);
  std::printf("a first answer of %.0f KB cut in its data end, its 800 MiB of messages merged uncompressed:\n",
              static_cast<double>(expanding[0].cut) / 1000);
  for (const auto& e : expanding) {
    std::printf("  %-26s %s s, peak resident memory %s KiB\n", e.label, bench::spread_text(e.seconds, "%.3f").c_str(),
                bench::spread_text(e.peak_kib, "%.0f").c_str());
  }
  fs::remove_all(work);
  return 0;
}
