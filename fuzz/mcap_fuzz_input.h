// Shared by the MCAP fuzz targets: valid files written by our writer, which an input can damage
// (so the fuzzer reaches deep reader states without a corpus), or the raw input itself.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "format/mcap_writer.h"

namespace fuzzing {

inline std::vector<uint8_t> sample_file(format::McapCompression c) {
  std::vector<uint8_t> out;
  auto w = format::McapWriter::create(std::make_unique<format::MemoryOutput>(out), c);
  (void)w->schema({1, "pkg/T", "ros1msg", {'i', 'n', 't', '8', ' ', 'x'}});
  (void)w->channel({1, 1, "/a", "ros1", {{"k", "v"}}});
  (void)w->channel({2, 0, "/b", "json", {}});
  for (uint32_t i = 0; i < 12; ++i) {
    (void)w->message({static_cast<uint16_t>(1 + i % 2), i, 100 + i, 100 + i, std::vector<uint8_t>(i * 3, uint8_t(i))});
    if (i == 5) (void)w->attachment({1, 2, "att", "text/plain", {'h', 'i'}});
  }
  (void)w->metadata("meta", {{"a", "b"}});
  (void)w->finish();
  return out;
}

// The input's first byte picks the mode: raw bytes, or one of three sample files with the rest of
// the input read as (offset, value) patches and a final cut.
inline std::vector<uint8_t> fuzz_file(const uint8_t* data, size_t size, size_t& piece) {
  static const std::vector<uint8_t> samples[3] = {sample_file(format::McapCompression::None),
                                                  sample_file(format::McapCompression::Lz4),
                                                  sample_file(format::McapCompression::Zstd)};
  piece = 65536;
  if (size == 0) return {};
  uint8_t mode = data[0];
  ++data;
  --size;
  if (mode < 64) return std::vector<uint8_t>(data, data + size);
  piece = (mode & 7) == 0 ? 1 : (mode & 7) == 1 ? 13 : 65536;
  std::vector<uint8_t> f = samples[mode % 3];
  size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    size_t at = (size_t{data[i]} | (size_t{data[i + 1]} << 8)) % f.size();
    if (data[i + 2] == 0xFF && i + 3 == size - (size % 3)) {
      f.resize(at);  // a patch of value 0xFF last cuts the file there
      break;
    }
    f[at] = data[i + 2];
  }
  return f;
}

}  // namespace fuzzing
