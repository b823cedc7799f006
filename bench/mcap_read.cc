// MCAP reading speed against plain decompression plus the CRCs of the same chunks, and the peak
// memory of reading a 64 MiB and a 1 GiB file.
#include <lz4frame.h>
#include <unistd.h>
#include <zstd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "format/crc32.h"
#include "mcap_bench_data.h"

namespace {

using namespace mcap_bench;

// One set of messages written as a zstd file and an lz4 file. The chunk lists hold copies of the
// compressed bytes cut from those same files, so a baseline decompresses exactly what the reader
// has to.
struct Data {
  std::vector<uint8_t> zstd_file, lz4_file;
  std::vector<ChunkBytes> zstd_chunks, lz4_chunks;
  uint64_t payload_bytes = 0;
};

// 256 MiB of payload in messages of 1 to 64 KiB (`small` false) or of 256 bytes, where the cost
// per message shows.
Data make_data(bool small) {
  Data d;
  auto msgs = messages(payload(), small ? 256 : 0);
  // Counts message data alone, without record headers and before compression, so the reader and
  // its baseline divide the same number of bytes by their times.
  for (const auto& m : msgs) d.payload_bytes += m.data.size();
  d.zstd_file = written(msgs, format::McapCompression::Zstd);
  d.lz4_file = written(msgs, format::McapCompression::Lz4);
  d.zstd_chunks = chunks_of(d.zstd_file);
  d.lz4_chunks = chunks_of(d.lz4_file);
  return d;
}

const Data& data(bool small) {
  // Both sets are built on the first call, whichever one is asked for, and kept until the process
  // ends. Callers fetch the data before their timing loop, so this setup is not measured.
  static const Data large_data = make_data(false);
  static const Data small_data = make_data(true);
  return small ? small_data : large_data;
}

void read_file(benchmark::State& state, bool small, bool zstd) {
  const Data& d = data(small);
  const auto& file = zstd ? d.zstd_file : d.lz4_file;
  for (auto _ : state) {
    format::MemoryInput in(file);
    DropSink sink;
    auto r = format::read_mcap_inner(in, sink, false);
    if (!r.ok() || !*r) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(sink.bytes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.payload_bytes));
}

void BM_ReadZstd(benchmark::State& state) { read_file(state, false, true); }
void BM_ReadLz4(benchmark::State& state) { read_file(state, false, false); }
void BM_ReadZstdSmall(benchmark::State& state) { read_file(state, true, true); }
void BM_ReadLz4Small(benchmark::State& state) { read_file(state, true, false); }

void baseline_zstd(benchmark::State& state, bool small) {
  const auto& chunks = data(small).zstd_chunks;
  // Starts at 2 MiB and grows when a chunk needs more, say to 3 MiB for a chunk of that size. It
  // never shrinks, so later passes over the same chunks allocate nothing.
  std::vector<uint8_t> out(2 << 20);
  ZSTD_DCtx* dctx = ZSTD_createDCtx();
  for (auto _ : state) {
    uint32_t crc = 0;
    for (const auto& c : chunks) {
      if (out.size() < c.uncompressed_size) out.resize(c.uncompressed_size);
      size_t n = ZSTD_decompressDCtx(dctx, out.data(), out.size(), c.compressed.data(), c.compressed.size());
      // Both the compressed and the decompressed bytes are checksummed. XOR folds the results into
      // one value, which DoNotOptimize below keeps the compiler from discarding.
      crc ^= format::crc32(c.compressed);
      crc ^= format::crc32_update(0, out.data(), n);
    }
    benchmark::DoNotOptimize(crc);
  }
  ZSTD_freeDCtx(dctx);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data(small).payload_bytes));
}

void baseline_lz4(benchmark::State& state, bool small) {
  const auto& chunks = data(small).lz4_chunks;
  std::vector<uint8_t> out(2 << 20);
  LZ4F_dctx* dctx = nullptr;
  LZ4F_createDecompressionContext(&dctx, LZ4F_VERSION);
  for (auto _ : state) {
    uint32_t crc = 0;
    for (const auto& c : chunks) {
      if (out.size() < c.uncompressed_size) out.resize(c.uncompressed_size);
      // Both are in-out: capacity and input size on entry, bytes written and bytes consumed on
      // return. They are set afresh for each chunk, and n then bounds the second CRC.
      size_t n = out.size(), in = c.compressed.size();
      LZ4F_resetDecompressionContext(dctx);
      LZ4F_decompress(dctx, out.data(), &n, c.compressed.data(), &in, nullptr);
      crc ^= format::crc32(c.compressed);
      crc ^= format::crc32_update(0, out.data(), n);
    }
    benchmark::DoNotOptimize(crc);
  }
  LZ4F_freeDecompressionContext(dctx);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data(small).payload_bytes));
}

void BM_BaselineZstd(benchmark::State& state) { baseline_zstd(state, false); }
void BM_BaselineLz4(benchmark::State& state) { baseline_lz4(state, false); }
void BM_BaselineZstdSmall(benchmark::State& state) { baseline_zstd(state, true); }
void BM_BaselineLz4Small(benchmark::State& state) { baseline_lz4(state, true); }

#define QV_MCAP_BENCH(name) \
  BENCHMARK(name)->Unit(benchmark::kMillisecond)->MinTime(1)->Repetitions(9)->ReportAggregatesOnly(true)
QV_MCAP_BENCH(BM_BaselineZstd);
QV_MCAP_BENCH(BM_ReadZstd);
QV_MCAP_BENCH(BM_BaselineLz4);
QV_MCAP_BENCH(BM_ReadLz4);
QV_MCAP_BENCH(BM_BaselineZstdSmall);
QV_MCAP_BENCH(BM_ReadZstdSmall);
QV_MCAP_BENCH(BM_BaselineLz4Small);
QV_MCAP_BENCH(BM_ReadLz4Small);

// The peak resident size of this process so far, in KiB.
long vm_hwm_kib() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, f)) {
    // Skips the six characters of the label; atol passes over the blanks and stops at the unit, so
    // "VmHWM:   5120 kB" gives 5120. Without such a line the result stays -1.
    if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::atol(line + 6);
  }
  std::fclose(f);
  return kib;
}

// Child mode: reads one file from disk and prints its own peak resident size (a fresh process, so
// nothing of the parent's memory counts).
int read_one(const char* path) {
  // Taken before the file is opened. The high-water mark can only rise, so the gap to the second
  // figure is what the read added to the peak.
  long before = vm_hwm_kib();
  auto f = format::PosixFile::open_read(path);
  // A failure exits without printing, which peak_kib sees as missing numbers and turns into -1,
  // -1.
  if (!f) return 2;
  DropSink sink;
  auto r = format::read_mcap_inner(*f, sink, false);
  if (!r.ok() || !*r) return 3;
  std::printf("%ld %ld\n", before, vm_hwm_kib());
  return 0;
}

// Writes a file of about `bytes` of messages (the payload's messages over and over).
std::string write_sized(uint64_t bytes) {
  std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/bench_mcap_" +
                     std::to_string(getpid()) + "_" + std::to_string(bytes >> 20) + ".mcap";
  std::remove(path.c_str());
  auto f = format::PosixFile::create_new(path);
  auto w = format::McapWriter::create(std::make_unique<format::PosixFile>(std::move(f).value()));
  (void)w->channel({1, 0, "/blob", "raw", {}});
  auto msgs = messages(payload());
  uint64_t done = 0;
  uint32_t seq = 0;
  while (done < bytes) {
    for (auto& m : msgs) {
      // One pass over the messages gives 256 MiB, so 1 GiB takes four passes, while 64 MiB stops
      // partway through the first. The total may pass `bytes` by less than one message.
      if (done >= bytes) break;
      // messages() spreads its output over channels 1 to 4, but this file declares channel 1
      // alone. The sequence runs on across passes instead of restarting.
      m.channel_id = 1;
      m.sequence = seq++;
      (void)w->message(m);
      done += m.data.size();
    }
  }
  (void)w->finish();
  return path;
}

// Peak resident KiB of a child that reads `path`: at its start and after the read.
std::pair<long, long> peak_kib(const std::string& self, const std::string& path) {
  std::string cmd = "'" + self + "' --read-one '" + path + "'";
  std::FILE* p = popen(cmd.c_str(), "r");
  std::pair<long, long> kib{-1, -1};
  if (!p) return kib;
  if (std::fscanf(p, "%ld %ld", &kib.first, &kib.second) != 2) kib = {-1, -1};
  pclose(p);
  return kib;
}

}  // namespace

int main(int argc, char** argv) {
  // Checked before anything else, so the child neither builds the benchmark data nor starts the
  // library, which would raise its peak.
  if (argc == 3 && std::strcmp(argv[1], "--read-one") == 0) return read_one(argv[2]);
  bool peak = true;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-peak-memory") == 0) {
      peak = false;
    } else {
      args.push_back(argv[i]);
    }
  }
  // Repetitions of the benchmarks and their baselines interleave, so a busy machine weighs on both.
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  // Maps a benchmark to its baseline by registered function name. The ratio is baseline time over
  // read time: 150 ms against 200 ms prints 0.750.
  RatioReporter reporter({{"BM_ReadZstd", "BM_BaselineZstd"},
                          {"BM_ReadLz4", "BM_BaselineLz4"},
                          {"BM_ReadZstdSmall", "BM_BaselineZstdSmall"},
                          {"BM_ReadLz4Small", "BM_BaselineLz4Small"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (peak) {
    std::string self = "/proc/self/exe";
    char buf[4096];
    // The link is resolved here because peak_kib runs its command through a shell, where
    // /proc/self would mean that other process. readlink adds no terminator, so the length sets
    // the string's end.
    ssize_t len = readlink(self.c_str(), buf, sizeof buf - 1);
    if (len > 0) self.assign(buf, static_cast<size_t>(len));
    std::string small = write_sized(uint64_t{64} << 20);
    std::string large = write_sized(uint64_t{1} << 30);
    auto a = peak_kib(self, small), b = peak_kib(self, large);
    std::printf(
        "peak resident memory of a read (process start -> after the read): 64 MiB file %ld -> %ld KiB, "
        "1 GiB file %ld -> %ld KiB\n",
        a.first, a.second, b.first, b.second);
    std::remove(small.c_str());
    std::remove(large.c_str());
  }
  benchmark::Shutdown();
  return 0;
}
