// Bag reading speed against python3-rosbag on the same files, as ratios measured in the same run.
//
// Two fixed bags are written once into $QV_BENCH_DIR (default /tmp/quorvane-bench): 256 MiB of
// 256-byte messages on four topics, and 256 MiB of 1 MiB messages. For each, the run times
// python3-rosbag's read_messages(raw=True) and a plain Python read of the file in 1 MiB blocks, then
// our tolerant reader; the counters are the Python times divided by ours, best run against best run
// (above 1: we are faster).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>

#include "format/bag_reader.h"
#include "format/bag_writer.h"

namespace {

constexpr std::uint64_t kTotal = 256ull << 20;

struct BagShape {
  const char* name;
  std::size_t message_size;
  std::uint32_t topics;
};

const BagShape kSmall{"small-256B-4topics.bag", 256, 4};
const BagShape kLarge{"large-1MiB.bag", 1 << 20, 1};

std::string bench_dir() {
  const char* d = std::getenv("QV_BENCH_DIR");
  return d && *d ? d : "/tmp/quorvane-bench";
}

std::string ensure_bag(const BagShape& shape) {
  std::filesystem::create_directories(bench_dir());
  std::string path = bench_dir() + "/" + shape.name;
  if (std::filesystem::exists(path)) return path;
  std::string tmp = path + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + tmp);
  auto writer = format::RosbagWriter::create(format::PosixFile(fd));
  if (!writer) throw std::runtime_error(writer.error().text());
  for (std::uint32_t t = 0; t < shape.topics; ++t) {
    auto r = writer->connection({t, "/topic" + std::to_string(t), "std_msgs/String",
                                 "992ce8a1687cec8c8bd883ec73ca41d1", "string data\n", std::nullopt, std::nullopt});
    if (!r) throw std::runtime_error(r.error().text());
  }
  // A std_msgs/String of message_size bytes: length prefix, then text.
  format::BagBytes data(shape.message_size, 'q');
  std::uint32_t text = static_cast<std::uint32_t>(shape.message_size - 4);
  std::memcpy(data.data(), &text, 4);
  std::uint64_t count = kTotal / shape.message_size;
  for (std::uint64_t i = 0; i < count; ++i) {
    auto r = writer->message({static_cast<std::uint32_t>(i % shape.topics), 1'700'000'000'000'000'000ull + i * 1000, data});
    if (!r) throw std::runtime_error(r.error().text());
  }
  if (auto r = writer->finish(); !r) throw std::runtime_error(r.error().text());
  std::filesystem::rename(tmp, path);
  return path;
}

// Seconds Python takes for `what` ("rosbag" or "plain") over the file; the best of `runs`.
double python_seconds(const std::string& path, const char* what, int runs) {
  std::string script =
      "import sys, time\n"
      "path, what, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])\n"
      "best = None\n"
      "for _ in range(runs):\n"
      "    start = time.perf_counter()\n"
      "    if what == 'rosbag':\n"
      "        import rosbag\n"
      "        n = 0\n"
      "        with rosbag.Bag(path) as bag:\n"
      "            for m in bag.read_messages(raw=True):\n"
      "                n += len(m.message[1])\n"
      "    else:\n"
      "        n = 0\n"
      "        with open(path, 'rb', buffering=0) as f:\n"
      "            while True:\n"
      "                b = f.read(1 << 20)\n"
      "                if not b: break\n"
      "                n += len(b)\n"
      "    t = time.perf_counter() - start\n"
      "    best = t if best is None else min(best, t)\n"
      "print(best)\n";
  std::string script_path = bench_dir() + "/time_python.py";
  if (FILE* f = std::fopen(script_path.c_str(), "w")) {
    std::fputs(script.c_str(), f);
    std::fclose(f);
  }
  std::string cmd = "/usr/bin/python3 " + script_path + " '" + path + "' " + what + " " + std::to_string(runs);
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) throw std::runtime_error("cannot run python");
  char line[128] = {};
  if (!std::fgets(line, sizeof line, p)) line[0] = 0;
  ::pclose(p);
  return std::strtod(line, nullptr);
}

struct CountingSink : format::RosbagSink {
  std::uint64_t messages = 0;
  std::uint64_t bytes = 0;
  qv::Result<void, format::Error> connection(format::RosbagConnection) override { return {}; }
  qv::Result<void, format::Error> message(format::RosbagMessage m) override {
    ++messages;
    bytes += m.data.size();
    return {};
  }
};

void read_with_ours(benchmark::State& state, const BagShape* shape) {
  std::string path = ensure_bag(*shape);
  static std::map<std::string, std::pair<double, double>> python;  // path -> (rosbag, plain)
  if (!python.count(path)) {
    double plain = python_seconds(path, "plain", 5);  // also warms the page cache
    double ros = python_seconds(path, "rosbag", shape->message_size < 4096 ? 1 : 3);
    python[path] = {ros, plain};
  }
  double ours_total = 0;
  double ours_best = 1e30;
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    CountingSink sink;
    auto file = format::PosixFile::open_read(path);
    if (!file) state.SkipWithError("cannot open the bag");
    auto r = format::read_rosbag_recover(*file, sink, false);
    if (!r || !*r) state.SkipWithError("bag did not read complete");
    double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ours_total += t;
    ours_best = std::min(ours_best, t);
    bytes += sink.bytes;
    benchmark::DoNotOptimize(sink.messages);
  }
  double ours = ours_total / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["python_rosbag_s"] = python[path].first;
  state.counters["python_plain_read_s"] = python[path].second;
  // Python's times are its best runs, so ours are compared best to best (and the mean is shown too).
  state.counters["ours_mean_s"] = ours;
  state.counters["ours_best_s"] = ours_best;
  state.counters["x_vs_rosbag"] = python[path].first / ours_best;
  state.counters["x_vs_plain_read"] = python[path].second / ours_best;
}

BENCHMARK_CAPTURE(read_with_ours, small_256B_4topics, &kSmall)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(read_with_ours, large_1MiB, &kLarge)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
