// Test helper: an MCAP file with one zstd chunk larger than the in-place size whose frame declares a
// 128 MiB window and no content size, as a long-range compressor writes it. With `narrow_first`, a
// frame with a small window comes first and the wide one starts in the middle of a message.
#pragma once

#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "format/crc32.h"
#include "support/format/mcap_bytes.h"

namespace format::testing {

struct WideWindowFile {
  std::vector<uint8_t> bytes;
  std::vector<std::vector<uint8_t>> payloads;  // of the messages on channel 1, in order
};

namespace wide_window_detail {

// One frame of `src`, fed in two steps so the compressor never learns the size.
inline std::vector<uint8_t> zstd_frame(const uint8_t* src, size_t n, int window_log) {
  ZSTD_CCtx* c = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(c, ZSTD_c_windowLog, window_log);
  ZSTD_CCtx_setParameter(c, ZSTD_c_contentSizeFlag, 0);
  std::vector<uint8_t> out(ZSTD_compressBound(n) + 1024);
  ZSTD_outBuffer ob{out.data(), out.size(), 0};
  ZSTD_inBuffer first{src, n / 2, 0};
  ZSTD_inBuffer rest{src + n / 2, n - n / 2, 0};
  size_t r = ZSTD_compressStream2(c, &ob, &first, ZSTD_e_continue);
  if (!ZSTD_isError(r)) r = ZSTD_compressStream2(c, &ob, &rest, ZSTD_e_end);
  ZSTD_freeCCtx(c);
  if (ZSTD_isError(r) || r != 0) throw std::runtime_error("zstd frame not finished");
  out.resize(ob.pos);
  return out;
}

}  // namespace wide_window_detail

inline WideWindowFile wide_window_mcap(bool narrow_first) {
  using namespace wide_window_detail;
  using namespace mcap_bytes;
  WideWindowFile f;
  std::vector<uint8_t> records, body;
  put(body, 1, 2);
  put(body, 0, 2);
  put_str(body, "/w");
  put_str(body, "raw");
  put(body, 0, 4);
  put_record(records, 0x04, body);
  // 160 messages of 64 KiB, half pseudo-random: about 10 MiB, above the in-place size.
  uint32_t x = 7;
  for (uint32_t i = 0; i < 160; ++i) {
    std::vector<uint8_t> data(65536, static_cast<uint8_t>(i));
    for (size_t k = 0; k < data.size() / 2; ++k) data[k] = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
    body.clear();
    put(body, 1, 2);
    put(body, i, 4);
    put(body, i, 8);
    put(body, i, 8);
    body.insert(body.end(), data.begin(), data.end());
    put_record(records, 0x05, body);
    f.payloads.push_back(std::move(data));
  }
  std::vector<uint8_t> compressed;
  size_t split = narrow_first ? records.size() / 3 : 0;
  if (split > 0) compressed = zstd_frame(records.data(), split, 20);
  auto wide = zstd_frame(records.data() + split, records.size() - split, 27);
  compressed.insert(compressed.end(), wide.begin(), wide.end());

  f.bytes.assign(kMagic, kMagic + 8);
  body.clear();
  put_str(body, "");
  put_str(body, "wide-window");
  put_record(f.bytes, 0x01, body);
  body.clear();
  put(body, 0, 8);
  put(body, 159, 8);
  put(body, records.size(), 8);
  put(body, crc32(records), 4);
  put_str(body, "zstd");
  put(body, compressed.size(), 8);
  body.insert(body.end(), compressed.begin(), compressed.end());
  put_record(f.bytes, 0x06, body);
  put_summaryless_end(f.bytes);
  return f;
}

}  // namespace format::testing
