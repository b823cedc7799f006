// JSON lines conversion speed against python3-rosbag with genpy and json.dumps, as ratios measured
// in the same run.
//
// Each shape is a bag written once by bench/json_export_python.py (sensor_msgs/Imu readings and
// sensor_msgs/CompressedImage messages, serialized by genpy) into $QV_BENCH_DIR (default
// /tmp/quorvane-bench), and an lz4-chunked MCAP with the same messages. Each run starts fresh
// processes, ours and Python's taking turns: ours streams the MCAP in 64 KiB chunks through the
// export's rendering into /dev/null; Python reads the bag with rosbag (genpy deserializing each
// message) and writes one json.dumps line of its fields per message to /dev/null. Counters: the
// best times of each side (whole process, and the conversion as each side times itself) and their
// ratios (above 1: we are faster).
//
//   bench_json_export                 runs the comparison
//   bench_json_export convert FILE    (the process the comparison starts) converts FILE, prints seconds
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "cli/io.h"
#include "commands/export/json_export.h"
#include "format/bag_reader.h"
#include "format/mcap_writer.h"

namespace {

struct Shape {
  const char* name;
  std::uint64_t imu_bytes;
  std::uint64_t image_bytes;
  std::uint64_t image_size;
  int runs;
};

// 256 MiB, half in Imu readings and half in 256 KiB images; then each kind alone.
const Shape kMixed{"imu-and-images-256MiB", 128ull << 20, 128ull << 20, 256 << 10, 3};
const Shape kImu{"imu-32MiB", 32ull << 20, 0, 0, 3};
const Shape kImages{"images-256MiB", 0, 256ull << 20, 256 << 10, 3};

std::string bench_dir() {
  const char* d = std::getenv("QV_BENCH_DIR");
  return d && *d ? d : "/tmp/quorvane-bench";
}

std::string python_script() { return std::string(QV_SOURCE_DIR) + "/bench/json_export_python.py"; }

// Copies a bag's connections and messages into an MCAP file, one schema and channel per connection.
class ToMcap final : public format::RosbagSink {
 public:
  explicit ToMcap(format::McapWriter& w) : w_(w) {}
  qv::Result<void, format::Error> connection(format::RosbagConnection c) override {
    const auto id = static_cast<std::uint16_t>(c.conn + 1);
    if (auto r = w_.schema({id, c.type, "ros1msg", {c.message_definition.begin(), c.message_definition.end()}}); !r) return r;
    return w_.channel({id, id, c.topic, "ros1", {}});
  }
  qv::Result<void, format::Error> message(format::RosbagMessage m) override {
    return w_.message({static_cast<std::uint16_t>(m.conn + 1), sequence_++, m.time, m.time, {m.data.begin(), m.data.end()}});
  }

 private:
  format::McapWriter& w_;
  std::uint32_t sequence_ = 0;
};

std::pair<std::string, std::string> ensure_files(const Shape& s) {
  std::filesystem::create_directories(bench_dir());
  const std::string bag = bench_dir() + "/json-" + s.name + ".bag";
  const std::string mcap = bench_dir() + "/json-" + s.name + ".mcap";
  if (!std::filesystem::exists(bag)) {
    const std::string tmp = bag + ".tmp";
    std::string cmd = "/usr/bin/python3 '" + python_script() + "' make '" + tmp + "' " + std::to_string(s.imu_bytes) + " " +
                      std::to_string(s.image_bytes) + " " + std::to_string(s.image_size);
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("cannot make " + bag);
    std::filesystem::rename(tmp, bag);
  }
  if (!std::filesystem::exists(mcap)) {
    const std::string tmp = mcap + ".tmp";
    auto out = format::PosixFile::create_new(tmp);
    if (!out) throw std::runtime_error("cannot create " + tmp);
    auto writer = format::McapWriter::create(std::make_unique<format::PosixFile>(std::move(out).value()),
                                             format::McapCompression::Lz4);
    if (!writer) throw std::runtime_error(writer.error().text());
    auto in = format::PosixFile::open_read(bag);
    if (!in) throw std::runtime_error("cannot open " + bag);
    ToMcap sink(*writer);
    auto r = format::read_rosbag_recover(*in, sink, false);
    if (!r || !*r) throw std::runtime_error("cannot read " + bag);
    if (auto f = writer->finish(); !f) throw std::runtime_error(f.error().text());
    std::filesystem::rename(tmp, mcap);
  }
  return {bag, mcap};
}

// Our side, in its own process: the file as a download of 64 KiB chunks, rendered into /dev/null.
int convert(const char* path) {
  const int fd = ::open(path, O_RDONLY);
  const int null = ::open("/dev/null", O_WRONLY);
  if (fd < 0 || null < 0) return 2;
  const auto start = std::chrono::steady_clock::now();
  export_::NextChunk next = [fd]() -> qv::Result<std::optional<std::string>, api::ApiError> {
    std::string chunk(65536, '\0');
    const ssize_t n = ::read(fd, chunk.data(), chunk.size());
    if (n < 0) return qv::fail(api::ApiError::io(std::error_code(errno, std::generic_category())));
    if (n == 0) return std::optional<std::string>();
    chunk.resize(static_cast<std::size_t>(n));
    return std::optional<std::string>(std::move(chunk));
  };
  cli::FdWriter out(null);
  export_::NoopProgress quiet;
  auto r = export_::render_mcap_json_stream(next, out, quiet);
  if (!r) {
    std::fprintf(stderr, "%s\n", r.error().text().c_str());
    return 1;
  }
  if (!out.flush()) return 3;
  std::printf("%f\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  return 0;
}

struct Timed {
  double process = 0;  // wall time of the whole process
  double inner = 0;    // the conversion as the process timed it
};

Timed run(const std::string& cmd) {
  const auto start = std::chrono::steady_clock::now();
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) throw std::runtime_error("cannot run " + cmd);
  char line[128] = {};
  if (!std::fgets(line, sizeof line, p)) line[0] = 0;
  if (::pclose(p) != 0) throw std::runtime_error("failed: " + cmd);
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), std::strtod(line, nullptr)};
}

std::string self_path() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) throw std::runtime_error("cannot find this program");
  return std::string(buf, static_cast<std::size_t>(n));
}

void BM_JsonExport(benchmark::State& state, const Shape* shape) {
  const auto [bag, mcap] = ensure_files(*shape);
  const std::string ours_cmd = "'" + self_path() + "' convert '" + mcap + "'";
  const std::string python_cmd = "/usr/bin/python3 '" + python_script() + "' convert '" + bag + "'";
  Timed ours{1e30, 1e30}, python{1e30, 1e30};
  for (auto _ : state) {
    run(ours_cmd);  // warms the page cache for both files
    run(python_cmd);
    for (int i = 0; i < shape->runs; ++i) {
      Timed o = run(ours_cmd);
      Timed p = run(python_cmd);
      ours = {std::min(ours.process, o.process), std::min(ours.inner, o.inner)};
      python = {std::min(python.process, p.process), std::min(python.inner, p.inner)};
    }
  }
  state.counters["mcap_MiB"] = static_cast<double>(std::filesystem::file_size(mcap)) / (1 << 20);
  state.counters["ours_s"] = ours.inner;
  state.counters["python_s"] = python.inner;
  state.counters["ours_process_s"] = ours.process;
  state.counters["python_process_s"] = python.process;
  state.counters["x_vs_python"] = python.inner / ours.inner;
  state.counters["x_vs_python_process"] = python.process / ours.process;
}

BENCHMARK_CAPTURE(BM_JsonExport, imu_and_images_256MiB, &kMixed)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_JsonExport, imu_32MiB, &kImu)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_JsonExport, images_256MiB, &kImages)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "convert") == 0) return convert(argv[2]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
