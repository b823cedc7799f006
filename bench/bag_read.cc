// Bag reading speed as ratios measured in one run, interleaved:
//   - against python3-rosbag's read_messages(raw=True), both sides in fresh processes the same
//     number of times (the read itself is timed inside each process), on bags python3-rosbag wrote
//     with lz4 chunks (256-byte messages on four topics, and 1 MiB messages) and on an uncompressed
//     bag of 256-byte messages that our writer wrote;
//   - against plain LZ4F decompression of the same chunks into one reused buffer, in this process,
//     for the bag of large messages.
// Above 1: we are faster. The bags are written once into $QV_BENCH_DIR (default /tmp/quorvane-bench).
//
//     bench_bag_read [--runs N]     (default 5)
#include <lz4frame.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_util.h"
#include "format/bag_reader.h"
#include "format/bag_record.h"
#include "format/bag_writer.h"
#include "format/file.h"

namespace {

// Message bytes in each bag, for both writers: they divide it by the message size, which gives
// 1,048,576 messages of 256 bytes or 256 messages of 1 MiB.
constexpr std::uint64_t kTotal = 256ull << 20;

// An empty QV_BENCH_DIR counts as unset. The variable is read again on each call.
std::string bench_dir() {
  const char* d = std::getenv("QV_BENCH_DIR");
  return d && *d ? d : "/tmp/quorvane-bench";
}

void write_text(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) throw std::runtime_error("cannot write " + path);
  std::fputs(text.c_str(), f);
  std::fclose(f);
}

// Output of a command's standard output, which must succeed.
std::string output_of(const std::string& cmd) {
  std::FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) throw std::runtime_error("cannot run " + cmd);
  std::string out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  // pclose returns the wait status, so a non-zero exit and a death by signal both throw here. This
  // is how the exit codes 2 and 3 of read_one stop the benchmark.
  if (::pclose(p) != 0) throw std::runtime_error("failed: " + cmd);
  return out;
}

// Each message is a serialized ROS string: a 4-byte little-endian length, then that many bytes of
// 'q', so a size of 256 gives a length of 252. Messages lie 1 ms apart: i = 1500 becomes
// 1700000001 s plus 500,000,000 ns.
const char* kPythonWrite =
    "import sys, rosbag\n"
    "path, size, topics, total = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])\n"
    "class T:\n"
    "    _md5sum = '992ce8a1687cec8c8bd883ec73ca41d1'\n"
    "    _full_text = 'string data\\n'\n"
    "data = (size - 4).to_bytes(4, 'little') + b'q' * (size - 4)\n"
    "import genpy\n"
    "with rosbag.Bag(path, 'w', compression='lz4') as bag:\n"
    "    for i in range(total // size):\n"
    "        t = genpy.Time(1700000000 + i // 1000, (i % 1000) * 1000000)\n"
    "        bag.write('/topic%d' % (i % topics), ('std_msgs/String', data, T._md5sum, T), t, raw=True)\n";

// The clock starts after the imports, so interpreter start-up and module loading stay out of the
// time. Opening the bag is inside it.
const char* kPythonRead =
    "import sys, time, rosbag\n"
    "start = time.perf_counter()\n"
    "n = 0\n"
    "with rosbag.Bag(sys.argv[1]) as bag:\n"
    "    for m in bag.read_messages(raw=True):\n"
    "        n += len(m.message[1])\n"
    "print(time.perf_counter() - start)\n";

// The name is also the file name under bench_dir() and the sole key for reuse. After a change to
// the size, topics or writer of an entry, the old file is still used until it is deleted or the
// name changes.
struct Bag {
  const char* name;
  std::size_t message_size;
  std::uint32_t topics;
  bool python_lz4;  // written by python3-rosbag with lz4 chunks, else by our writer uncompressed
};

std::string ensure_bag(const Bag& bag) {
  std::filesystem::create_directories(bench_dir());
  std::string path = bench_dir() + "/" + bag.name;
  if (std::filesystem::exists(path)) return path;
  // The bag grows under a temporary name and gets its real one by the rename at the end, so an
  // interrupted write is not taken for a finished bag by the exists() check above.
  std::string tmp = path + ".tmp";
  if (bag.python_lz4) {
    std::string script = bench_dir() + "/write_bag.py";
    write_text(script, kPythonWrite);
    // The argument order must match sys.argv in kPythonWrite: path, size, topics, total.
    output_of("/usr/bin/python3 " + script + " '" + tmp + "' " + std::to_string(bag.message_size) + " " +
              std::to_string(bag.topics) + " " + std::to_string(kTotal));
  } else {
    auto file = format::PosixFile::create_new(tmp);
    if (!file) throw std::runtime_error("cannot create " + tmp);
    auto writer = format::RosbagWriter::create(std::move(file).value());
    if (!writer) throw std::runtime_error(writer.error().text());
    // Connections get the ids 0 to topics - 1, the same numbers that i % bag.topics picks for the
    // messages below.
    for (std::uint32_t t = 0; t < bag.topics; ++t) {
      auto r = writer->connection({t, "/topic" + std::to_string(t), "std_msgs/String",
                                   "992ce8a1687cec8c8bd883ec73ca41d1", "string data\n", std::nullopt, std::nullopt});
      if (!r) throw std::runtime_error(r.error().text());
    }
    format::BagBytes data(bag.message_size, 'q');
    // The same payload as in kPythonWrite: the length prefix excludes its own 4 bytes. memcpy
    // stores it in host byte order, which matches on a little-endian machine.
    std::uint32_t text = static_cast<std::uint32_t>(bag.message_size - 4);
    std::memcpy(data.data(), &text, 4);
    for (std::uint64_t i = 0; i < kTotal / bag.message_size; ++i) {
      auto r =
          writer->message({static_cast<std::uint32_t>(i % bag.topics), 1'700'000'000'000'000'000ull + i * 1000, data});
      if (!r) throw std::runtime_error(r.error().text());
    }
    if (auto r = writer->finish(); !r) throw std::runtime_error(r.error().text());
  }
  std::filesystem::rename(tmp, path);
  return path;
}

// Drops each message after adding up its size, so the time measured is that of the reader and not
// of work done on the data.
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

// Our read of the whole bag; its seconds, or a negative number when it did not read complete.
double read_ours(format::InputFile& file) {
  auto start = std::chrono::steady_clock::now();
  CountingSink sink;
  auto r = format::read_rosbag_recover(file, sink, false);
  double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The clock has already stopped here. A bag that yields no message bytes counts as a failed read
  // too.
  return r && *r && sink.bytes > 0 ? t : -1;
}

// Child mode: one read of `path` from disk, its seconds on standard output.
int read_one(const char* path) {
  auto file = format::PosixFile::open_read(path);
  if (!file) return 2;
  double t = read_ours(*file);
  if (t < 0) return 3;
  std::printf("%.6f\n", t);
  return 0;
}

// The lz4 data of every chunk of the bag, in file order, with its declared size.
std::vector<std::pair<format::BagBytes, std::uint32_t>> lz4_chunks(const std::string& path) {
  auto file = format::PosixFile::open_read(path);
  if (!file) throw std::runtime_error("cannot open " + path);
  format::BagFileReader reader(*file);
  // Skips the version line "#ROSBAG V2.0" with its newline, 13 bytes in all, to stand at the first
  // record.
  if (!format::read_exact_bytes(reader, 13)) throw std::runtime_error("short bag");
  std::vector<std::pair<format::BagBytes, std::uint32_t>> out;
  format::BagRecord record;
  for (;;) {
    auto next = format::read_bag_record_into(reader, record);
    if (!next || !*next) break;
    const std::string* op = record.fields.find("op");
    // The op is a single raw byte. The empty check guards the index, and the cast keeps a signed
    // char from comparing as negative.
    if (!op || op->empty() || static_cast<std::uint8_t>((*op)[0]) != format::kOpChunk) continue;
    auto size = format::header_u32(record.fields, "size");
    // Stores a copy of the data, because the next pass reads into the same record.
    if (size) out.emplace_back(record.data, *size);
  }
  return out;
}

double plain_lz4_seconds(const std::vector<std::pair<format::BagBytes, std::uint32_t>>& chunks) {
  auto start = std::chrono::steady_clock::now();
  // Static, so the buffer keeps its size between calls and only a call that has to grow it pays
  // for fresh memory.
  static std::vector<std::uint8_t> out;
  LZ4F_dctx* ctx = nullptr;
  LZ4F_createDecompressionContext(&ctx, LZ4F_VERSION);
  std::uint64_t made = 0;
  for (const auto& [data, size] : chunks) {
    if (out.size() < size) out.resize(size);
    LZ4F_resetDecompressionContext(ctx);
    // Both sizes go in as capacities and come back as the bytes written and consumed, so they are
    // set anew for each chunk.
    std::size_t dst = out.size(), src = data.size();
    LZ4F_decompress(ctx, out.data(), &dst, data.data(), &src, nullptr);
    made += dst;
  }
  LZ4F_freeDecompressionContext(ctx);
  if (made == 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--read-one") == 0) return read_one(argv[2]);
  int runs = 5;
  // At least one run, since median() indexes into its vector and needs an element. Text that is
  // not a number gives 0 from atoi and so 1 run.
  if (argc == 3 && std::strcmp(argv[1], "--runs") == 0) runs = std::max(1, std::atoi(argv[2]));
  // The resolved path lets the shell start this same binary for --read-one, however the benchmark
  // itself was invoked.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string read_script = bench_dir() + "/read_bag.py";
  const Bag bags[] = {
      {"rosbag-lz4-256B-4topics.bag", 256, 4, true},
      {"rosbag-lz4-1MiB.bag", 1 << 20, 1, true},
      {"ours-none-256B-4topics.bag", 256, 4, false},
  };
  try {
    std::filesystem::create_directories(bench_dir());
    // Rewritten at each start, so an edit to kPythonRead takes effect at once, unlike one to
    // kPythonWrite, whose bags are reused.
    write_text(read_script, kPythonRead);
    for (const Bag& bag : bags) {
      std::string path = ensure_bag(bag);
      output_of("cat '" + path + "' > /dev/null");  // into the page cache
      std::vector<double> python, ours;
      for (int i = 0; i < runs; ++i) {
        // Alternate which side goes first.
        for (int side = 0; side < 2; ++side) {
          // Run 0 gives true for side 0, so ours goes first; run 1 gives false for side 0, so
          // Python does.
          bool ours_turn = (side == 0) == (i % 2 == 0);
          std::string out = ours_turn ? output_of("'" + self + "' --read-one '" + path + "'")
                                      : output_of("/usr/bin/python3 " + read_script + " '" + path + "'");
          (ours_turn ? ours : python).push_back(std::strtod(out.c_str(), nullptr));
        }
      }
      std::printf("%-30s rosbag median %.3f s, ours median %.4f s (%d fresh processes each)\n", bag.name,
                  bench::median(python), bench::median(ours), runs);
      // Python's time over ours: medians of 2.0 s and 0.5 s print 4.00.
      std::printf("ratio %-30s %.2f x python3-rosbag read_messages(raw=True)\n", bag.name,
                  bench::median(python) / bench::median(ours));
      // Only the 1 MiB bag passes. lz4_chunks does not look at a chunk's compression, so the bag
      // must be known to hold lz4 chunks.
      if (bag.python_lz4 && bag.message_size > 4096) {
        auto chunks = lz4_chunks(path);
        // The whole bag is held in memory, so neither side of this comparison reads a file while
        // timed.
        std::vector<std::uint8_t> file_bytes(std::filesystem::file_size(path));
        {
          std::ifstream f(path, std::ios::binary);
          f.read(reinterpret_cast<char*>(file_bytes.data()), static_cast<std::streamsize>(file_bytes.size()));
        }
        std::vector<double> plain, mine;
        for (int i = 0; i < 3 * runs; ++i) {
          plain.push_back(plain_lz4_seconds(chunks));
          format::MemoryInput in(file_bytes);
          mine.push_back(read_ours(in));
        }
        // Plain time over ours: medians of 0.9 s and 1.0 s print 0.900, and 1 would mean that
        // parsing the bag costs nothing beyond decompression.
        std::printf(
            "ratio %-30s %.3f of plain LZ4F decompression of the same chunks (%d interleaved runs; "
            "medians %.4f s and %.4f s)\n",
            bag.name, bench::median(plain) / bench::median(mine), 3 * runs, bench::median(plain), bench::median(mine));
      }
    }
  } catch (const std::exception& e) {
    // A failed command or writer ends the whole benchmark here. Ratios of the bags already
    // measured have been printed by then.
    std::fprintf(stderr, "bench_bag_read: %s\n", e.what());
    return 1;
  }
  return 0;
}
