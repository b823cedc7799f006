// MCAP reading speed against plain decompression plus the CRCs of the same chunks, and the peak
// memory of reading a 64 MiB and a 1 GiB file.
#include <lz4frame.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zstd.h>

#include <cstring>

#include "mcap_bench_data.h"
#include "format/crc32.h"

extern char** environ;

namespace {

using namespace mcap_bench;

struct Data {
  std::vector<uint8_t> zstd_file, lz4_file;
  std::vector<ChunkBytes> zstd_chunks, lz4_chunks;
  uint64_t payload_bytes = 0;
};

const Data& data() {
  static const Data d = [] {
    Data d;
    auto msgs = messages(payload());
    for (const auto& m : msgs) d.payload_bytes += m.data.size();
    d.zstd_file = written(msgs, format::McapCompression::Zstd);
    d.lz4_file = written(msgs, format::McapCompression::Lz4);
    d.zstd_chunks = chunks_of(d.zstd_file);
    d.lz4_chunks = chunks_of(d.lz4_file);
    return d;
  }();
  return d;
}

void read_file(benchmark::State& state, const std::vector<uint8_t>& file) {
  for (auto _ : state) {
    format::MemoryInput in(file);
    DropSink sink;
    auto r = format::read_mcap_inner(in, sink, false);
    if (!r.ok() || !*r) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(sink.bytes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data().payload_bytes));
}

void BM_ReadZstd(benchmark::State& state) { read_file(state, data().zstd_file); }
void BM_ReadLz4(benchmark::State& state) { read_file(state, data().lz4_file); }

void BM_BaselineZstd(benchmark::State& state) {
  const auto& chunks = data().zstd_chunks;
  std::vector<uint8_t> out(2 << 20);
  ZSTD_DCtx* dctx = ZSTD_createDCtx();
  for (auto _ : state) {
    uint32_t crc = 0;
    for (const auto& c : chunks) {
      if (out.size() < c.uncompressed_size) out.resize(c.uncompressed_size);
      size_t n = ZSTD_decompressDCtx(dctx, out.data(), out.size(), c.compressed.data(), c.compressed.size());
      crc ^= format::crc32(c.compressed);
      crc ^= format::crc32_update(0, out.data(), n);
    }
    benchmark::DoNotOptimize(crc);
  }
  ZSTD_freeDCtx(dctx);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data().payload_bytes));
}

void BM_BaselineLz4(benchmark::State& state) {
  const auto& chunks = data().lz4_chunks;
  std::vector<uint8_t> out(2 << 20);
  LZ4F_dctx* dctx = nullptr;
  LZ4F_createDecompressionContext(&dctx, LZ4F_VERSION);
  for (auto _ : state) {
    uint32_t crc = 0;
    for (const auto& c : chunks) {
      if (out.size() < c.uncompressed_size) out.resize(c.uncompressed_size);
      size_t n = out.size(), in = c.compressed.size();
      LZ4F_resetDecompressionContext(dctx);
      LZ4F_decompress(dctx, out.data(), &n, c.compressed.data(), &in, nullptr);
      crc ^= format::crc32(c.compressed);
      crc ^= format::crc32_update(0, out.data(), n);
    }
    benchmark::DoNotOptimize(crc);
  }
  LZ4F_freeDecompressionContext(dctx);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data().payload_bytes));
}

BENCHMARK(BM_BaselineZstd)->Unit(benchmark::kMillisecond)->MinTime(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ReadZstd)->Unit(benchmark::kMillisecond)->MinTime(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_BaselineLz4)->Unit(benchmark::kMillisecond)->MinTime(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ReadLz4)->Unit(benchmark::kMillisecond)->MinTime(1)->Repetitions(5)->ReportAggregatesOnly(true);

// Child mode: reads one file from disk and exits; the parent takes its peak resident size.
int read_one(const char* path) {
  auto f = format::PosixFile::open_read(path);
  if (!f) return 2;
  DropSink sink;
  auto r = format::read_mcap_inner(*f, sink, false);
  return r.ok() && *r ? 0 : 3;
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
      if (done >= bytes) break;
      m.channel_id = 1;
      m.sequence = seq++;
      (void)w->message(m);
      done += m.data.size();
    }
  }
  (void)w->finish();
  return path;
}

long peak_kib(const std::string& self, const std::string& path) {
  const char* argv[] = {self.c_str(), "--read-one", path.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return -1;
  int status = 0;
  rusage ru{};
  if (wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return ru.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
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
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  RatioReporter reporter({{"BM_ReadZstd", "BM_BaselineZstd"}, {"BM_ReadLz4", "BM_BaselineLz4"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (peak) {
    std::string self = "/proc/self/exe";
    char buf[4096];
    ssize_t len = readlink(self.c_str(), buf, sizeof buf - 1);
    if (len > 0) self.assign(buf, static_cast<size_t>(len));
    std::string small = write_sized(uint64_t{64} << 20);
    std::string large = write_sized(uint64_t{1} << 30);
    long a = peak_kib(self, small), b = peak_kib(self, large);
    std::printf("peak resident memory of a read: 64 MiB file %ld KiB, 1 GiB file %ld KiB\n", a, b);
    std::remove(small.c_str());
    std::remove(large.c_str());
  }
  benchmark::Shutdown();
  return 0;
}
