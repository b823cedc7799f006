// MCAP writing speed against plain zstd compression (default level) plus the CRCs of the same
// chunk contents.
#include <zstd.h>

#include "format/crc32.h"
#include "format/mcap_stream.h"
#include "mcap_bench_data.h"

namespace {

using namespace mcap_bench;

// Counts the bytes and keeps none.
class NullOutput : public format::OutputFile {
 public:
  uint64_t bytes = 0;
  // Reports success without touching storage, so no disk cost enters the writer's time.
  qv::Result<void, std::error_code> write(const uint8_t*, size_t n) override {
    bytes += n;
    return {};
  }
};

struct Data {
  std::vector<format::McapMessage> msgs;
  std::vector<std::vector<uint8_t>> chunk_contents;  // the uncompressed records of each chunk
  uint64_t payload_bytes = 0;
};

const Data& data() {
  // Built once, on the first call, which both benchmarks make before their timing loop.
  static const Data d = [] {
    Data d;
    d.msgs = messages(payload());
    for (const auto& m : d.msgs) d.payload_bytes += m.data.size();
    // The file is written just to learn where the writer cuts its chunks; decompressing them gives
    // the baseline the same pieces to compress.
    auto file = written(d.msgs, format::McapCompression::Zstd);
    for (const auto& c : chunks_of(file)) {
      std::vector<uint8_t> out(c.uncompressed_size);
      ZSTD_decompress(out.data(), out.size(), c.compressed.data(), c.compressed.size());
      d.chunk_contents.push_back(std::move(out));
    }
    return d;
  }();
  return d;
}

void BM_WriteZstd(benchmark::State& state) {
  const auto& d = data();
  for (auto _ : state) {
    // A new writer and output per iteration, so creating them, the schema and channel records and
    // the closing finish() all count in the measured time.
    auto out = std::make_unique<NullOutput>();
    auto w = format::McapWriter::create(std::move(out), format::McapCompression::Zstd);
    write_file(*w, d.msgs);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.payload_bytes));
}

void BM_BaselineZstdCompress(benchmark::State& state) {
  const auto& d = data();
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  // The worst-case compressed size of 4 MiB, so a chunk up to that size fits even when it does not
  // compress at all.
  std::vector<uint8_t> out(ZSTD_compressBound(4 << 20));
  for (auto _ : state) {
    uint32_t crc = 0;
    for (const auto& c : d.chunk_contents) {
      // The contents are checksummed before compression and the n output bytes after it; XOR joins
      // both into one value that keeps the work from being optimized away.
      crc ^= format::crc32(c);
      size_t n = ZSTD_compressCCtx(cctx, out.data(), out.size(), c.data(), c.size(), ZSTD_CLEVEL_DEFAULT);
      crc ^= format::crc32_update(0, out.data(), n);
    }
    benchmark::DoNotOptimize(crc);
  }
  ZSTD_freeCCtx(cctx);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.payload_bytes));
}

BENCHMARK(BM_BaselineZstdCompress)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_WriteZstd)->Unit(benchmark::kMillisecond)->MinTime(1)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  // Repetitions of the benchmark and its baseline interleave, so a busy machine weighs on both.
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  // Goes in ahead of the user's flags, so one given on the command line is parsed later and wins.
  args.insert(args.begin() + 1, interleave);
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  RatioReporter reporter(std::map<std::string, std::string>{{"BM_WriteZstd", "BM_BaselineZstdCompress"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
