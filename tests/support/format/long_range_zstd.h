// Test helper: an MCAP file with one zstd chunk of about 16 MiB, compressed whole with a 128 MiB
// long-range window as a command-line compressor does a file it knows the size of: the frame
// declares its content size, and the decoder needs a buffer as large as the chunk to stream it.
// One ROS 1 topic of `uint8[] data` messages, half of each pseudo-random.
#pragma once

#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "format/crc32.h"
#include "support/format/mcap_bytes.h"

namespace format::testing {

inline std::vector<uint8_t> long_range_zstd_mcap(uint32_t messages = 256, uint32_t size = 64 << 10) {
  using namespace mcap_bytes;
  std::vector<uint8_t> records, body;
  put_blob_schema_and_channel(records);
  uint32_t x = 11;
  for (uint32_t i = 0; i < messages; ++i) {
    body.clear();
    put(body, 1, 2);
    put(body, i, 4);
    put(body, i, 8);
    put(body, i, 8);
    put(body, size, 4);
    for (uint32_t k = 0; k < size; ++k) {
      body.push_back(k < size / 2 ? static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24)
                                  : static_cast<uint8_t>(i));
    }
    put_record(records, 0x05, body);
  }

  ZSTD_CCtx* c = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(c, ZSTD_c_windowLog, 27);
  ZSTD_CCtx_setParameter(c, ZSTD_c_enableLongDistanceMatching, 1);
  std::vector<uint8_t> compressed(ZSTD_compressBound(records.size()));
  size_t n = ZSTD_compress2(c, compressed.data(), compressed.size(), records.data(), records.size());
  ZSTD_freeCCtx(c);
  if (ZSTD_isError(n)) throw std::runtime_error(ZSTD_getErrorName(n));
  compressed.resize(n);

  std::vector<uint8_t> f(kMagic, kMagic + 8);
  body.clear();
  put_str(body, "");
  put_str(body, "long-range");
  put_record(f, 0x01, body);
  body.clear();
  put(body, 0, 8);
  put(body, messages - 1, 8);
  put(body, records.size(), 8);
  put(body, crc32(records), 4);
  put_str(body, "zstd");
  put(body, compressed.size(), 8);
  body.insert(body.end(), compressed.begin(), compressed.end());
  put_record(f, 0x06, body);
  put_summaryless_end(f);
  return f;
}

}  // namespace format::testing
