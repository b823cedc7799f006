// Shared by the MCAP benchmarks: one fixed payload cut into messages, files written from it by our
// writer (every CRC on), and a reporter that prints each benchmark's speed against its baseline.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "format/mcap_read.h"
#include "format/mcap_summary.h"
#include "format/mcap_writer.h"

namespace mcap_bench {

// Half pseudo-random bytes, half runs of zeros, in runs of 16 to 1024 bytes; the same every run.
inline const std::vector<uint8_t>& payload(size_t size = size_t{256} << 20) {
  static std::vector<uint8_t> bytes;
  if (bytes.size() == size) return bytes;
  bytes.assign(size, 0);
  uint64_t x = 0x9E3779B97F4A7C15ull;
  auto next = [&] {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  };
  size_t at = 0;
  while (at < size) {
    size_t run = 16 + next() % 1009;
    for (size_t i = 0; i < run && at < size; ++i, ++at) {
      if (i % 8 == 0) x = next();
      bytes[at] = static_cast<uint8_t>(x >> (8 * (i % 8)));
    }
    at += 16 + next() % 1009;  // zeros
  }
  return bytes;
}

// Message sizes from 1 KiB to 64 KiB, or all of `fixed_size` when given, cut from the payload
// front to back.
inline std::vector<format::McapMessage> messages(const std::vector<uint8_t>& p, size_t fixed_size = 0) {
  std::vector<format::McapMessage> out;
  uint64_t x = 12345;
  size_t at = 0;
  uint32_t seq = 0;
  while (at < p.size()) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    size_t n = std::min<size_t>(fixed_size ? fixed_size : 1024 + (x >> 33) % (63 * 1024 + 1), p.size() - at);
    format::McapMessage m;
    m.channel_id = static_cast<uint16_t>(1 + seq % 4);
    m.sequence = seq;
    m.log_time = m.publish_time = 1'700'000'000'000'000'000ull + uint64_t{seq} * 1'000'000;
    m.data.assign(p.begin() + static_cast<std::ptrdiff_t>(at), p.begin() + static_cast<std::ptrdiff_t>(at + n));
    out.push_back(std::move(m));
    at += n;
    ++seq;
  }
  return out;
}

inline void write_file(format::McapWriter& w, const std::vector<format::McapMessage>& msgs) {
  (void)w.schema({1, "bench/Blob", "ros1msg", {'u', 'i', 'n', 't', '8', '[', ']', ' ', 'd'}});
  for (uint16_t c = 1; c <= 4; ++c) (void)w.channel({c, 1, "/blob" + std::to_string(c), "ros1", {}});
  for (const auto& m : msgs) (void)w.message(m);
  (void)w.finish();
}

inline std::vector<uint8_t> written(const std::vector<format::McapMessage>& msgs, format::McapCompression c) {
  std::vector<uint8_t> out;
  auto w = format::McapWriter::create(std::make_unique<format::MemoryOutput>(out), c);
  write_file(*w, msgs);
  return out;
}

struct ChunkBytes {
  std::vector<uint8_t> compressed;
  uint64_t uncompressed_size;
};

// The compressed records of every chunk, found through the summary.
inline std::vector<ChunkBytes> chunks_of(const std::vector<uint8_t>& file) {
  format::MemoryInput in(file);
  auto s = format::read_mcap_summary(in);
  std::vector<ChunkBytes> out;
  for (const auto& ci : s->chunk_indexes) {
    size_t records = static_cast<size_t>(ci.chunk_start_offset + ci.chunk_length - ci.compressed_size);
    out.push_back({std::vector<uint8_t>(file.begin() + static_cast<std::ptrdiff_t>(records),
                                        file.begin() + static_cast<std::ptrdiff_t>(records + ci.compressed_size)),
                   ci.uncompressed_size});
  }
  return out;
}

// A sink that takes every record (as the program's sinks do) and keeps nothing.
class DropSink : public format::RecordSink {
 public:
  uint64_t bytes = 0;
  qv::Result<void, format::Error> schema(format::Schema) override { return {}; }
  qv::Result<void, format::Error> channel(format::Channel) override { return {}; }
  qv::Result<void, format::Error> message(const format::McapMessageView& m) override {
    bytes += m.data.size();
    return {};
  }
  qv::Result<void, format::Error> attachment(format::Attachment) override { return {}; }
  qv::Result<void, format::Error> metadata(std::string, format::StringMap) override { return {}; }
};

// Prints, after the table, each benchmark's throughput as a fraction of its baseline's.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // benchmark name -> baseline name
  explicit RatioReporter(std::map<std::string, std::string> pairs) : pairs_(std::move(pairs)) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      // The median of the repetitions when there are several, else the one run.
      bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if (r.run_type != Run::RT_Iteration && !median) continue;
      std::string name = r.run_name.function_name;
      if (median || !medians_.contains(name)) times_[name] = r.GetAdjustedRealTime();
      if (median) medians_.insert(name);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [name, base] : pairs_) {
      auto a = times_.find(name), b = times_.find(base);
      if (a == times_.end() || b == times_.end()) continue;
      std::printf("ratio %-28s %.3f of %s\n", name.c_str(), b->second / a->second, base.c_str());
    }
  }

 private:
  std::map<std::string, std::string> pairs_;
  std::map<std::string, double> times_;
  std::set<std::string> medians_;
};

}  // namespace mcap_bench
