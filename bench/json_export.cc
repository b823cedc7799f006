// JSON lines export speed: `quorvane export --output-format json` from a loopback server into a
// file, against Python rendering the same messages into a file: python3-rosbag with genpy and
// json.dumps for ROS 1, python3-protobuf's json_format with json.dumps for protobuf. Both sides are
// fresh processes run the same number of times, taking turns; the figures are medians.
//
// Each shape is made once by bench/json_export_python.py (a bag, or framed protobuf messages) in
// $QV_BENCH_DIR (default /tmp/quorvane-bench) and copied into an lz4-chunked MCAP, which the server
// sends as the export's answer. Small messages are IMU readings (a header, a quaternion, two
// vectors, three covariances), large ones 256 KiB images, or for ROS 1 also raw camera images
// (640x480 rgb8, 900 KiB) and point clouds (300 KiB) taking turns: a uint8[] that large renders
// as megabytes of Base64 per message, which the 256 KiB messages leave out of sight.
//
// The floor is writing the lines themselves: cat copies the lines of the first export from the
// page cache into a new file, in turn with the others, and each of our runs is given as a ratio
// to the cat beside it. Each timed run starts after a sync, so the pages an earlier run left dirty
// are not written back while a later one runs.
//
//   bench_json_export [--runs N] [--only SUBSTRING] [--keep-output DIR] [--binary PATH]... [--no-python]
//
// --keep-output copies each shape's export to DIR/SHAPE.jsonl (SHAPE.N.jsonl for the N-th binary);
// --binary runs another build of the program in place of the one built beside this benchmark, and
// when given more than once, each of them in turn with cat and Python, so two builds are timed side
// by side; --no-python leaves Python out.
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_util.h"
#include "format/bag_reader.h"
#include "format/file.h"
#include "format/mcap_writer.h"
#include "loopback_server.h"

namespace {

namespace fs = std::filesystem;
using bench::Run;
using bench::spawn;

struct Shape {
  const char* name;
  const char* encoding;  // "ros1" or "protobuf"
  std::uint64_t small;
  std::uint64_t large;
  std::uint64_t large_size;
  std::uint64_t images = 0;  // raw images and point clouds, in place of `large`
  std::uint64_t clouds = 0;
};

const Shape kShapes[] = {
    {"ros1-200k-small-400-large", "ros1", 200000, 400, 256 << 10},
    {"ros1-200k-small", "ros1", 200000, 0, 0},
    {"ros1-400-large", "ros1", 0, 400, 256 << 10},
    {"ros1-200k-small-200-image-200-cloud", "ros1", 200000, 0, 0, 200, 200},
    {"ros1-200-image-200-cloud", "ros1", 0, 0, 0, 200, 200},
    {"protobuf-200k-small-400-large", "protobuf", 200000, 400, 256 << 10},
    {"protobuf-200k-small", "protobuf", 200000, 0, 0},
    {"protobuf-400-large", "protobuf", 0, 400, 256 << 10},
};

fs::path bench_dir() {
  const char* d = std::getenv("QV_BENCH_DIR");
  return d && *d ? d : "/tmp/quorvane-bench";
}

std::string python_script() { return std::string(QV_SOURCE_DIR) + "/bench/json_export_python.py"; }

void check(const qv::Result<void, format::Error>& r) {
  if (!r) throw std::runtime_error(r.error().text());
}

// Copies a bag's connections and messages into an MCAP file, one schema and channel per connection.
class ToMcap final : public format::RosbagSink {
 public:
  explicit ToMcap(format::McapWriter& w) : w_(w) {}
  qv::Result<void, format::Error> connection(format::RosbagConnection c) override {
    const auto id = static_cast<std::uint16_t>(c.conn + 1);
    if (auto r = w_.schema({id, c.type, "ros1msg", {c.message_definition.begin(), c.message_definition.end()}}); !r)
      return r;
    return w_.channel({id, id, c.topic, "ros1", {}});
  }
  qv::Result<void, format::Error> message(format::RosbagMessage m) override {
    return w_.message(
        {static_cast<std::uint16_t>(m.conn + 1), sequence_++, m.time, m.time, {m.data.begin(), m.data.end()}});
  }

 private:
  format::McapWriter& w_;
  std::uint32_t sequence_ = 0;
};

std::uint64_t load(const std::string& b, std::size_t at, int n) {
  std::uint64_t v = 0;
  for (int i = 0; i < n; ++i) v |= std::uint64_t{static_cast<unsigned char>(b[at + i])} << (8 * i);
  return v;
}

// The framed protobuf messages as MCAP: one schema and channel per message type.
void protobuf_to_mcap(const fs::path& framed, format::McapWriter& w) {
  std::ifstream in(framed, std::ios::binary);
  const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t n = load(b, 0, 4);
  const std::vector<std::uint8_t> set(b.begin() + 4, b.begin() + 4 + static_cast<std::ptrdiff_t>(n));
  const char* types[] = {"bench.Reading", "bench.Image"};
  const char* topics[] = {"/imu", "/camera/image/compressed"};
  for (std::uint16_t k = 0; k < 2; ++k) {
    check(w.schema({static_cast<std::uint16_t>(k + 1), types[k], "protobuf", set}));
    check(w.channel({static_cast<std::uint16_t>(k + 1), static_cast<std::uint16_t>(k + 1), topics[k], "protobuf", {}}));
  }
  std::uint32_t sequence = 0;
  for (std::size_t at = 4 + n; at < b.size();) {
    const auto kind = static_cast<std::uint16_t>(load(b, at, 1));
    const std::uint64_t t = load(b, at + 1, 8);
    const std::size_t size = load(b, at + 9, 4);
    at += 13;
    const auto* p = reinterpret_cast<const std::uint8_t*>(b.data() + at);
    check(w.message({static_cast<std::uint16_t>(kind + 1), sequence++, t, t, {p, p + size}}));
    at += size;
  }
}

struct Files {
  fs::path source;  // what Python reads
  fs::path mcap;    // what the server sends
  std::uint64_t messages = 0;
};

Files ensure_files(const Shape& s) {
  fs::create_directories(bench_dir());
  const std::string stem = fmt::format("json2-{}", s.name);
  Files f{bench_dir() / (stem + (std::strcmp(s.encoding, "ros1") == 0 ? ".bag" : ".pb")),
          bench_dir() / (stem + ".mcap"), s.small + s.large + s.images + s.clouds};
  if (!fs::exists(f.source)) {
    const std::string tmp = f.source.string() + ".tmp";
    std::string cmd = fmt::format("/usr/bin/python3 '{}' make-{} '{}' {} {} {}", python_script(), s.encoding, tmp,
                                  s.small, s.large, s.large_size);
    if (s.images + s.clouds > 0) cmd += fmt::format(" {} {}", s.images, s.clouds);
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("cannot make " + f.source.string());
    fs::rename(tmp, f.source);
  }
  if (!fs::exists(f.mcap)) {
    const std::string tmp = f.mcap.string() + ".tmp";
    fs::remove(tmp);
    auto out = format::PosixFile::create_new(tmp);
    if (!out) throw std::runtime_error("cannot create " + tmp);
    auto writer = format::McapWriter::create(std::make_unique<format::PosixFile>(std::move(out).value()),
                                             format::McapCompression::Lz4);
    if (!writer) throw std::runtime_error(writer.error().text());
    if (std::strcmp(s.encoding, "ros1") == 0) {
      auto in = format::PosixFile::open_read(f.source.string());
      if (!in) throw std::runtime_error("cannot open " + f.source.string());
      ToMcap sink(*writer);
      auto r = format::read_rosbag_recover(*in, sink, false);
      if (!r || !*r) throw std::runtime_error("cannot read " + f.source.string());
    } else {
      protobuf_to_mcap(f.source, *writer);
    }
    check(writer->finish());
    fs::rename(tmp, f.mcap);
  }
  return f;
}

// Answers every export request with a link to the file it was given, sent whole.
class Server {
 public:
  Server() {
    http_.routes().Post("/v1/data/stream", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(fmt::format(R"({{"link":"{}/f/0?sig=x"}})", base()), "application/json");
    });
    http_.routes().Get(R"(/f/(\d+))", [this](const httplib::Request&, httplib::Response& res) {
      fs::path file;
      {
        std::lock_guard<std::mutex> g(mutex_);
        file = file_;
      }
      auto f = std::make_shared<format::PosixFile>(std::move(format::PosixFile::open_read(file.string())).value());
      const std::uint64_t size = *f->size();
      // One buffer for the whole answer: a fresh 256 KiB one per piece is an mmap, its page faults
      // and a munmap each time, which made this stand-in slower than the client it serves.
      auto buf = std::make_shared<std::vector<std::uint8_t>>(262144);
      res.set_content_provider(size, "application/octet-stream",
                               [f, size, buf](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 const std::size_t n = std::min<std::uint64_t>(buf->size(), size - offset);
                                 if (!f->read_at(offset, buf->data(), n)) return false;
                                 return sink.write(reinterpret_cast<const char*>(buf->data()), n);
                               });
    });
    http_.start();
  }
  std::string base() const { return http_.base(); }
  void serve(const fs::path& file) {
    std::lock_guard<std::mutex> g(mutex_);
    file_ = file;
  }

 private:
  std::mutex mutex_;
  fs::path file_;
  bench::LoopbackServer http_;  // last, so it stops before the state its handlers use
};

std::uint64_t lines_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::uint64_t n = 0;
  char buf[1 << 16];
  while (in.read(buf, sizeof buf) || in.gcount() > 0)
    n += static_cast<std::uint64_t>(std::count(buf, buf + in.gcount(), '\n'));
  return n;
}

// Python's run as a fresh process; its own timing of the conversion is its last line of output.
struct PythonRun {
  Run process;
  double inner = 0;
};

PythonRun run_python(const Shape& s, const Files& f, const fs::path& work) {
  const fs::path said = work / "python.out";
  const std::string cmd = fmt::format("QV_BENCH_OUT_DIR='{}' /usr/bin/python3 '{}' convert-{} '{}' > '{}'",
                                      work.string(), python_script(), s.encoding, f.source.string(), said.string());
  PythonRun r;
  r.process = spawn({"/bin/sh", "-c", cmd}, {});
  std::ifstream in(said);
  in >> r.inner;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  std::string only;
  fs::path keep;
  std::vector<std::string> binaries;
  bool python = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-python") == 0) {
      python = false;
      continue;
    }
    if (i + 1 == argc) break;
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--only") == 0) only = argv[i + 1];
    if (std::strcmp(argv[i], "--keep-output") == 0) keep = argv[i + 1];
    if (std::strcmp(argv[i], "--binary") == 0) binaries.push_back(argv[i + 1]);
    ++i;
  }
  if (binaries.empty()) binaries.push_back(QV_BINARY);
  const fs::path work = fs::temp_directory_path() / fmt::format("qv-json-bench-{}", ::getpid());
  fs::create_directories(work);
  Server server;
  const std::map<std::string, std::string> env = {
      {"QUORVANE_BASE_URL", server.base()}, {"QUORVANE_BEARER_TOKEN", "tok"}, {"HOME", work.string()}};
  const fs::path out = work / "out.jsonl";
  const fs::path lines = work / "lines.jsonl", copied = work / "cat.jsonl";

  std::printf("JSON lines export, loopback server to a file, %d interleaved runs each; times in seconds and ratios of\n"
              "each run side by side as min / median / max:\n",
              runs);
  for (const Shape& s : kShapes) {
    if (!only.empty() && std::string(s.name).find(only) == std::string::npos) continue;
    const Files f = ensure_files(s);
    server.serve(f.mcap);
    auto ours = [&](const std::string& binary) {
      fs::remove(out);
      bench::settle_disk();
      return spawn({binary, "export", "--recording-id", "r", "--output-format", "json", "-o", out.string()}, env, true);
    };
    // The floor: the same lines copied by cat from the page cache into a new file.
    auto cat = [&] {
      fs::remove(copied);
      bench::settle_disk();
      return spawn({"/bin/sh", "-c", "exec cat \"$0\" >\"$1\"", lines.string(), copied.string()}, {}, true);
    };
    auto py = [&] {
      bench::settle_disk();
      return run_python(s, f, work);
    };
    // One warm-up each, which also checks that ours wrote a line per message and keeps its lines
    // for cat.
    bool failed = false;
    for (std::size_t b = 0; b < binaries.size() && !failed; ++b) {
      Run first = ours(binaries[b]);
      if (first.status != 0 || lines_of(out) != f.messages) {
        std::fprintf(stderr, "%s: %s failed or wrote %llu of %llu lines\n", s.name, binaries[b].c_str(),
                     static_cast<unsigned long long>(lines_of(out)), static_cast<unsigned long long>(f.messages));
        failed = true;
      } else if (!keep.empty()) {
        fs::create_directories(keep);
        const std::string suffix = binaries.size() > 1 ? fmt::format(".{}", b) : "";
        fs::copy_file(out, keep / (std::string(s.name) + suffix + ".jsonl"), fs::copy_options::overwrite_existing);
      }
    }
    if (failed) continue;
    fs::rename(out, lines);
    cat();
    if (python) py();
    // Each binary, cat, then Python, in turns.
    std::vector<std::vector<double>> ours_s(binaries.size()), ours_cpu(binaries.size()), ours_mib(binaries.size()),
        ours_faults(binaries.size()), over_cat(binaries.size()), ratios(binaries.size());
    std::vector<double> cat_s, python_s, python_self;
    for (int i = 0; i < runs; ++i) {
      for (std::size_t b = 0; b < binaries.size(); ++b) {
        const Run r = ours(binaries[b]);
        ours_s[b].push_back(r.seconds);
        ours_cpu[b].push_back(r.cpu_seconds);
        ours_mib[b].push_back(static_cast<double>(r.peak_kib) / 1024);
        ours_faults[b].push_back(static_cast<double>(r.minor_faults));
      }
      cat_s.push_back(cat().seconds);
      for (std::size_t b = 0; b < binaries.size(); ++b) over_cat[b].push_back(ours_s[b].back() / cat_s.back());
      if (!python) continue;
      PythonRun p = py();
      python_s.push_back(p.process.seconds);
      python_self.push_back(p.inner);
      for (std::size_t b = 0; b < binaries.size(); ++b) ratios[b].push_back(p.process.seconds / ours_s[b].back());
    }
    std::printf("%s: %.1f MiB of MCAP, %.1f MiB of lines\n", s.name,
                static_cast<double>(fs::file_size(f.mcap)) / (1 << 20),
                static_cast<double>(fs::file_size(lines)) / (1 << 20));
    std::printf("  %-24s %s\n", "cat of the lines", bench::spread_text(cat_s, "%.3f").c_str());
    if (python) {
      std::printf("  %-24s %s (its own timing %s)\n", "python", bench::spread_text(python_s, "%.3f").c_str(),
                  bench::spread_text(python_self, "%.3f").c_str());
    }
    for (std::size_t b = 0; b < binaries.size(); ++b) {
      const std::string name = binaries.size() > 1 ? fmt::format("ours [{}]", b) : "ours";
      std::printf("  %-24s %s, x cat %s", name.c_str(), bench::spread_text(ours_s[b], "%.3f").c_str(),
                  bench::spread_text(over_cat[b], "%.2f").c_str());
      if (python) std::printf(", python x %s", bench::spread_text(ratios[b], "%.1f").c_str());
      std::printf("\n  %-24s %s s, peak memory %s MiB, minor faults %s", "its CPU time",
                  bench::spread_text(ours_cpu[b], "%.3f").c_str(), bench::spread_text(ours_mib[b], "%.0f").c_str(),
                  bench::spread_text(ours_faults[b], "%.0f").c_str());
      std::printf("\n  %-24s", "each run (x cat):");
      for (double x : over_cat[b]) std::printf(" %.2f", x);
      std::printf("\n");
    }
    std::fflush(stdout);
  }
  std::printf(
      "x cat: our time over cat's writing the same lines into a new file; python x: Python's process time over "
      "ours. [n]: the n-th --binary.\n");
  fs::remove_all(work);
  return 0;
}
