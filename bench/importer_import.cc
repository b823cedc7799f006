// Import time of the importer plug-in for an MCAP file with 1 MiB and with 256 MiB of message data.
// The import reads only the header, the footer and the summary, so its time follows the summary's
// size (one chunk index per MiB here), not the data's; the counters show the bytes read per import.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "import_mcap_attributes.h"
#include "mcap_bench_data.h"
#include "standin/standin_testing.h"

namespace {

using namespace mcap_bench;

// Writes a file with `bytes` of message data in 64 KiB messages on four channels, uncompressed.
std::string write_sized(uint64_t bytes) {
  std::string path = (std::filesystem::temp_directory_path() /
                      ("tarnwick-bench-" + std::to_string(getpid()) + "-" + std::to_string(bytes) + ".mcap"))
                         .string();
  std::remove(path.c_str());
  auto f = format::PosixFile::create_new(path);
  if (!f) return {};
  auto w = format::McapWriter::create(std::make_unique<format::PosixFile>(std::move(f).value()),
                                      format::McapCompression::None);
  (void)w->schema({1, "bench/Blob", "ros1msg", {'u', 'i', 'n', 't', '8', '[', ']', ' ', 'd'}});
  for (uint16_t c = 1; c <= 4; ++c) (void)w->channel({c, 1, "/blob" + std::to_string(c), "ros1", {}});
  const auto& p = payload(size_t{64} << 10);
  uint32_t seq = 0;
  for (uint64_t at = 0; at < bytes; at += p.size(), ++seq) {
    (void)w->message({static_cast<uint16_t>(1 + seq % 4), seq, uint64_t{seq} * 1000, uint64_t{seq} * 1000, p});
  }
  (void)w->attachment({1, 1, "calib.yaml", "application/yaml", {'x'}});
  (void)w->metadata("robot", {{"name", "r2"}});
  (void)w->finish();
  return path;
}

struct Files {
  std::string small = write_sized(uint64_t{1} << 20);
  std::string large = write_sized(uint64_t{256} << 20);
  ~Files() {
    std::remove(small.c_str());
    std::remove(large.c_str());
  }
};

const Files& files() {
  static const Files f;
  return f;
}

void import(benchmark::State& state, const std::string& path) {
  CFURLRef url = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8*>(path.data()),
                                                         static_cast<CFIndex>(path.size()), false);
  CFStringRef uti =
      CFStringCreateWithCString(nullptr, tarnwick::UTType::mcap().identifier.c_str(), kCFStringEncodingUTF8);
  uint64_t before = StandInFileBytesRead();
  for (auto _ : state) {
    CFMutableDictionaryRef attrs =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    if (!tarnwick::ImporterImportURLData(nullptr, attrs, uti, url)) state.SkipWithError("import failed");
    CFRelease(attrs);
  }
  state.counters["read_bytes"] =
      static_cast<double>(StandInFileBytesRead() - before) / static_cast<double>(state.iterations());
  state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(path));
  CFRelease(uti);
  CFRelease(url);
}

void BM_Import1MiB(benchmark::State& state) { import(state, files().small); }
void BM_Import256MiB(benchmark::State& state) { import(state, files().large); }
BENCHMARK(BM_Import1MiB)->Repetitions(5);
BENCHMARK(BM_Import256MiB)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  StandInSetLogSink([](void*, const char*, const char*, os_log_type_t, const char*) {}, nullptr);
  std::vector<char*> args(argv, argv + argc);
  // Repetitions of both sizes interleave, so a busy machine weighs on both.
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  files();
  RatioReporter reporter(std::map<std::string, std::string>{{"BM_Import256MiB", "BM_Import1MiB"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
