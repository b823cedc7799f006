// Renders long MCAP streams into JSON lines in a child process under an address-space limit: the
// rendering holds the pipe, one download chunk and the record at hand, never the recording, so a
// 1 GiB stream fits in the same few megabytes as a 16 MiB one; and an allocation that fails on a
// rendering thread is the export's failure. Built without AddressSanitizer, which cannot run under
// such a limit nor beside an allocator of the test's own.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <new>
#include <thread>

#include "export/json_batches.h"
#include "export/json_export.h"
#include "limited_child.h"
#include "support/binary_driver.h"
#include "support/export_server.h"
#include "support/fake_platform.h"
#include "support/format/long_range_zstd.h"

// Allocations of at least g_fail_from bytes (0: none) fail on every thread but g_spared.
std::atomic<std::size_t> g_fail_from{0};
std::atomic<std::thread::id> g_spared;

// Out of line, so that no caller sees the malloc and free behind them.
[[gnu::noinline]] void* operator new(std::size_t n) {
  const std::size_t from = g_fail_from.load(std::memory_order_relaxed);
  if (from != 0 && n >= from && std::this_thread::get_id() != g_spared.load()) throw std::bad_alloc();
  if (void* p = std::malloc(n > 0 ? n : 1)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using qvtest::run_limited;

void put_u16(std::string& s, std::uint16_t v) { s.append(reinterpret_cast<const char*>(&v), 2); }
void put_u32(std::string& s, std::uint32_t v) { s.append(reinterpret_cast<const char*>(&v), 4); }
void put_u64(std::string& s, std::uint64_t v) { s.append(reinterpret_cast<const char*>(&v), 8); }
void put_text(std::string& s, std::string_view t) {
  put_u32(s, static_cast<std::uint32_t>(t.size()));
  s.append(t);
}
std::string record(std::uint8_t op, const std::string& body) {
  std::string r(1, static_cast<char>(op));
  put_u64(r, body.size());
  return r + body;
}

// An MCAP stream made while it is downloaded: `messages` ROS 1 messages of `size` bytes each (a
// uint8[] of size - 4), handed out one 1 MiB chunk at a time, never held whole.
class Generated {
 public:
  Generated(std::uint64_t messages, std::uint32_t size) : messages_(messages), size_(size) {
    pending_ = "\x89MCAP0\r\n";
    std::string header;
    put_text(header, "");
    put_text(header, "generated");
    pending_ += record(0x01, header);
    std::string schema;
    put_u16(schema, 1);
    put_text(schema, "pkg/Blob");
    put_text(schema, "ros1msg");
    put_text(schema, "uint8[] data\n");
    pending_ += record(0x03, schema);
    std::string channel;
    put_u16(channel, 1);
    put_u16(channel, 1);
    put_text(channel, "/blob");
    put_text(channel, "ros1");
    put_u32(channel, 0);
    pending_ += record(0x04, channel);
  }

  export_::NextChunk next() {
    return [this]() -> qv::Result<std::optional<std::string>, api::ApiError> {
      while (pending_.size() < (1u << 20) && !ended_) more();
      if (pending_.empty()) return std::optional<std::string>();
      const std::size_t n = std::min<std::size_t>(pending_.size(), 1u << 20);
      std::string chunk = pending_.substr(0, n);
      pending_.erase(0, n);
      return std::optional<std::string>(std::move(chunk));
    };
  }

 private:
  void more() {
    if (sent_ == messages_) {
      pending_ += record(0x0F, std::string(4, '\0'));   // data end, its CRC not given
      pending_ += record(0x02, std::string(20, '\0'));  // footer without a summary
      pending_ += "\x89MCAP0\r\n";
      ended_ = true;
      return;
    }
    std::string body;
    put_u16(body, 1);
    put_u32(body, static_cast<std::uint32_t>(sent_));
    put_u64(body, sent_);
    put_u64(body, sent_);
    put_u32(body, size_ - 4);
    body.append(size_ - 4, static_cast<char>(sent_));
    pending_ += record(0x05, body);
    ++sent_;
  }

  std::uint64_t messages_;
  std::uint32_t size_;
  std::uint64_t sent_ = 0;
  bool ended_ = false;
  std::string pending_;
};

class Discard final : public cli::OutputWriter {
 public:
  std::uint64_t bytes = 0;
  std::uint64_t lines = 0;
  qv::Result<void, std::error_code> write_all(std::string_view b) override {
    bytes += b.size();
    lines += static_cast<std::uint64_t>(std::count(b.begin(), b.end(), '\n'));
    return {};
  }
  qv::Result<void, std::error_code> flush() override { return {}; }
};

int render(std::uint64_t messages, std::uint32_t size) {
  Generated stream(messages, size);
  Discard out;
  export_::NoopProgress quiet;
  auto r = export_::render_mcap_json_stream(stream.next(), out, quiet);
  if (!r) {
    std::fprintf(stderr, "%s\n", r.error().text().c_str());
    return 2;
  }
  if (out.lines != messages) return 3;
  // Each line holds the Base64 of its bytes.
  if (out.bytes < messages * ((size - 4) / 3 * 4)) return 4;
  return 0;
}

TEST(JsonExportMemoryLimit, LongStreamsFitInTheSameMemory) {
  run_limited([] { return render(16, 1 << 20); });    // 16 MiB
  run_limited([] { return render(1024, 1 << 20); });  // 1 GiB of 1 MiB messages
  run_limited([] { return render(1 << 20, 256); });   // 256 MiB of small ones
}

// Messages of no bytes whose schema nests a thousand times a thousand empty objects: each renders
// a line of about 3 MB from nothing; with `outer`, a message of `outer` bytes holds that many of
// them and renders one line of `outer` times that.
qvtest::Recording deep_schema(std::size_t messages, std::size_t outer) {
  const std::string sep = "\n================================================================================\n";
  std::string def =
      outer > 0 ? "p/H3 x" + sep + "MSG: p/H3\np/H2[" + std::to_string(outer) + "] a" + sep : "p/H2 x" + sep;
  def += std::string("MSG: p/H2\n") + (outer > 0 ? "uint8 z\n" : "") + "p/H[1000] a" + sep + "MSG: p/H\np/E[1000] a" +
         sep + "MSG: p/E\n";
  qvtest::Recording r;
  r.schemas = {{1, "p/Deep", "ros1msg", std::vector<std::uint8_t>(def.begin(), def.end())}};
  r.channels = {{1, 1, "/deep", "ros1", {}}};
  for (std::size_t i = 0; i < messages; ++i) {
    r.messages.push_back({1, static_cast<std::uint32_t>(i), 1000000000ull * (i + 1), 1000000000ull * (i + 1),
                          std::vector<std::uint8_t>(outer, 0)});
  }
  return r;
}

// The JSON lines export to a file, run as a program under an address-space limit of `kib` KiB.
qvtest::RunResult export_limited_kib(const qvtest::FakePlatform& platform, const qvtest::TempDir& home, long kib) {
  qvtest::RunOptions o;
  o.env = {{"QUORVANE_BASE_URL", platform.base_url()}, {"QUORVANE_BEARER_TOKEN", "tok-1"}};
  o.home = home.path();
  o.timeout = std::chrono::seconds(120);
  o.program = "/bin/bash";
  o.args = {"-c",
            "ulimit -v " + std::to_string(kib) + " && exec \"$0\" \"$@\"",
            qvtest::quorvane_binary(),
            "export",
            "--recording-id",
            "r",
            "--output-format",
            "json",
            "-o",
            home.file("out.jsonl")};
  return qvtest::run_quorvane(o);
}

qvtest::RunResult export_limited(const qvtest::FakePlatform& platform, const qvtest::TempDir& home, int mib) {
  return export_limited_kib(platform, home, mib * 1024L);
}

std::vector<std::string> entries(const qvtest::TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// 1,000 lines of 3 MB each from 22 KB of MCAP: the text in flight stays within a few of them.
TEST(JsonExportMemoryLimit, TextRenderedFromFewBytesStaysBounded) {
  qvtest::FakePlatform platform;
  qvtest::ExportServer server(platform, deep_schema(1000, 0));
  qvtest::TempDir home;
  auto run = export_limited(platform, home, 512);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  std::ifstream lines(home.file("out.jsonl"));
  std::string line;
  std::size_t count = 0;
  while (std::getline(lines, line)) {
    ++count;
    ASSERT_GT(line.size(), 3'000'000u);
    const std::string head = "{\"topic\":\"/deep\",\"sequence\":" + std::to_string(count - 1) + ",";
    ASSERT_EQ(line.substr(0, head.size()), head);
  }
  EXPECT_EQ(count, 1000u);
}

// One line of about 600 MB cannot fit in 512 MiB: the export ends with its failure line, the
// destination untouched and no staging directory left.
TEST(JsonExportMemoryLimit, ALineBeyondTheLimitIsAFailureLine) {
  qvtest::FakePlatform platform;
  qvtest::ExportServer server(platform, deep_schema(2, 200));
  qvtest::TempDir home;
  home.write("out.jsonl", "kept\n");
  auto run = export_limited(platform, home, 512);
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_EQ(run.err, "Export failed: out of memory\n");
  EXPECT_EQ(home.read("out.jsonl"), "kept\n");
  const auto names = entries(home);
  EXPECT_TRUE(std::none_of(names.begin(), names.end(), [](const std::string& n) {
    return n.rfind(".quorvane-export-", 0) == 0;
  })) << "a staging directory was left";
}

// One 16 MiB chunk whose zstd decoder needs a buffer as large: under limits just short of what the
// export needs, whichever allocation fails, the zstd decoder's among them, the export ends with
// the out-of-memory line. The lowest limit that passes is found first, then the 24 MiB below it
// are stepped through in quarters of a MiB.
TEST(JsonExportMemoryLimit, EveryFailedAllocationReadsAsOutOfMemory) {
  qvtest::FakePlatform platform;
  const auto file = format::testing::long_range_zstd_mcap();
  platform.on("POST", "/v1/data/stream",
              qvtest::Reply::json(200, R"({"link":")" + platform.base_url() + "/signed/export/0\"}"));
  qvtest::Reply mcap = qvtest::Reply::text(200, std::string(file.begin(), file.end()));
  mcap.content_type = "application/octet-stream";
  platform.on("GET", "/signed/export/0", mcap);
  qvtest::TempDir home;
  auto passes = [&](long kib) {
    auto run = export_limited_kib(platform, home, kib);
    return run.exit_code == 0 && run.err.empty();
  };
  long low = 16 << 10, high = 1 << 20;  // fails (the program does not even start), passes
  ASSERT_TRUE(passes(high));
  while (high - low > 1024) {
    const long mid = (low + high) / 2;
    (passes(mid) ? high : low) = mid;
  }
  std::size_t failed = 0;
  for (long kib = high - (24 << 10); kib < high; kib += 256) {
    auto run = export_limited_kib(platform, home, kib);
    if (run.exit_code == 0 && run.err.empty()) continue;
    ++failed;
    EXPECT_EQ(run.exit_code, 1) << kib << " KiB: " << run.err;
    EXPECT_EQ(run.err, "Export failed: out of memory\n") << kib << " KiB";
  }
  EXPECT_GT(failed, 0u) << "no limit below " << high << " KiB failed";
}

// Each worker of the rendering copies the stream's schemas for its own decoders, the schemas
// before its first batch outside that batch. Those copies of a 1 MiB schema fail here on every
// rendering thread, the reading thread spared: the failure comes back to the reading thread (as
// the export's "out of memory") instead of ending the process. The writing thread is held until
// three batches are out, so that workers meet the schema before their batch as well.
TEST(JsonExportOutOfMemory, AFailedAllocationOnARenderingThreadIsTheReadersFailure) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    int started = 0;
    // The first thread the sink starts is its writer.
    auto start = [&](std::function<void()> body) {
      if (started++ > 0) return std::thread(std::move(body));
      return std::thread([&, body = std::move(body)] {
        std::unique_lock<std::mutex> lock(mutex);
        opened.wait(lock, [&] { return open; });
        lock.unlock();
        body();
      });
    };
    int verdict = 0;
    {
      Discard out;
      export_::BatchedJsonSink sink(out, 3, start);
      g_spared = std::this_thread::get_id();
      g_fail_from = 512 << 10;
      std::string def = "string data\n#" + std::string(1 << 20, 'x') + "\n";
      if (!sink.schema({1, "std_msgs/String", "ros1msg", std::vector<std::uint8_t>(def.begin(), def.end())})) _exit(2);
      if (!sink.channel({1, 1, "/chatter", "ros1", {}})) _exit(3);
      const std::uint8_t data[] = {1, 0, 0, 0, 'x'};
      for (std::uint32_t i = 0; i < 3 * 512; ++i) {
        if (!sink.message({1, i, i, i, std::span<const std::uint8_t>(data)})) _exit(4);
      }
      {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
      }
      opened.notify_all();
      try {
        (void)sink.finish();
        verdict = 5;  // the failure did not come back
      } catch (const std::bad_alloc&) {
      }
    }
    g_fail_from = 0;
    _exit(verdict);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the rendering died with signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
