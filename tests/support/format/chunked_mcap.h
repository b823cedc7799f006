// Test helper: an MCAP file laid out chunk by chunk, each chunk in the compression asked for it
// (as another writer may mix them), its messages a repeated byte pattern that zstd shrinks to
// almost nothing. A few kilobytes on disk can so stand for hundreds of megabytes of messages.
#pragma once

#include <zstd.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "format/crc32.h"
#include "support/format/mcap_bytes.h"

namespace format::testing {

struct ChunkPlan {
  std::string compression;  // "" or "zstd"
  std::uint32_t messages = 1;
  std::uint32_t message_size = 0;  // bytes of each message's data
};

struct ChunkedMcap {
  std::vector<std::uint8_t> bytes;        // the whole file, summary-less
  std::uint64_t data_end_at = 0;          // where its data end record starts
  std::vector<std::uint64_t> chunk_ends;  // where the record after each chunk's message index starts
  std::uint64_t first_log_time = 0;
  std::uint64_t last_log_time = 0;
  std::uint64_t messages = 0;
};

// One schema and one channel (id 1, "/blob"), then the chunks as planned, each followed by its
// message index; log times 1 ns apart from `first_log_time`; then the data end record, a footer
// without a summary and the closing magic.
inline ChunkedMcap chunked_mcap(const std::vector<ChunkPlan>& plan, std::uint64_t first_log_time) {
  using namespace mcap_bytes;
  ChunkedMcap f;
  f.first_log_time = first_log_time;
  f.bytes.assign(kMagic, kMagic + 8);
  std::vector<std::uint8_t> body;
  put_str(body, "");
  put_str(body, "chunked-fixture");
  put_record(f.bytes, 0x01, body);
  put_blob_schema_and_channel(f.bytes);

  std::uint64_t t = first_log_time;
  std::vector<std::uint8_t> records, compressed;
  for (const ChunkPlan& chunk : plan) {
    std::vector<std::uint8_t> data(chunk.message_size);
    for (std::size_t k = 0; k < data.size(); ++k) data[k] = static_cast<std::uint8_t>(k % 61);
    records.clear();
    std::vector<std::uint8_t> index;
    const std::uint64_t start = t;
    for (std::uint32_t i = 0; i < chunk.messages; ++i, ++t) {
      put(index, t, 8);
      put(index, records.size(), 8);
      body.clear();
      put(body, 1, 2);
      put(body, f.messages++, 4);
      put(body, t, 8);
      put(body, t, 8);
      body.insert(body.end(), data.begin(), data.end());
      put_record(records, 0x05, body);
    }
    const std::vector<std::uint8_t>* stored = &records;
    if (chunk.compression == "zstd") {
      compressed.resize(ZSTD_compressBound(records.size()));
      const std::size_t n = ZSTD_compress(compressed.data(), compressed.size(), records.data(), records.size(), 1);
      if (ZSTD_isError(n)) throw std::runtime_error("zstd failed");
      compressed.resize(n);
      stored = &compressed;
    } else if (!chunk.compression.empty()) {
      throw std::runtime_error("unplanned compression " + chunk.compression);
    }
    body.clear();
    put(body, start, 8);
    put(body, t - 1, 8);
    put(body, records.size(), 8);
    put(body, crc32(records), 4);
    put_str(body, chunk.compression);
    put(body, stored->size(), 8);
    body.insert(body.end(), stored->begin(), stored->end());
    put_record(f.bytes, 0x06, body);
    body.clear();
    put(body, 1, 2);
    put(body, index.size(), 4);
    body.insert(body.end(), index.begin(), index.end());
    put_record(f.bytes, 0x07, body);
    f.chunk_ends.push_back(f.bytes.size());
  }
  f.last_log_time = t - 1;
  f.data_end_at = f.bytes.size();
  put_summaryless_end(f.bytes);
  return f;
}

}  // namespace format::testing
