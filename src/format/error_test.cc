#include "format/error.h"

#define LZ4F_STATIC_LINKING_ONLY  // for the context with its own allocator
#include <gtest/gtest.h>
#include <lz4frame.h>
#define ZSTD_STATIC_LINKING_ONLY  // for the context in a fixed workspace
#include <zstd.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace format {
namespace {

TEST(FormatError, TextsPerCase) {
  EXPECT_EQ(Error::bad_magic().text(), "magic bytes do not match bag or mcap format");
  EXPECT_EQ(Error::truncated_mcap().text(), "truncated mcap file");
  EXPECT_EQ(Error::unsupported_compression("bz2").text(), "unsupported rosbag compression: bz2");
  EXPECT_EQ(Error::message("bad chunk").text(), "bad chunk");
  EXPECT_EQ(Error::io(std::make_error_code(std::errc::no_such_file_or_directory)).text(),
            "No such file or directory (os error 2)");
}


std::vector<uint8_t> pattern(size_t n) {
  std::vector<uint8_t> v(n);
  uint32_t x = 1;
  for (auto& b : v) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
  return v;
}

// One frame with a 1 MiB window and no content size, so the decoder must keep the window itself.
std::vector<uint8_t> zstd_frame(const std::vector<uint8_t>& src) {
  ZSTD_CCtx* c = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(c, ZSTD_c_windowLog, 20);
  ZSTD_CCtx_setParameter(c, ZSTD_c_contentSizeFlag, 0);
  std::vector<uint8_t> out(ZSTD_compressBound(src.size()) + 1024);
  ZSTD_outBuffer ob{out.data(), out.size(), 0};
  ZSTD_inBuffer ib{src.data(), src.size(), 0};
  size_t r = ZSTD_compressStream2(c, &ob, &ib, ZSTD_e_end);
  ZSTD_freeCCtx(c);
  EXPECT_EQ(r, 0u);
  out.resize(ob.pos);
  return out;
}

size_t zstd_decode(ZSTD_DCtx* d, const std::vector<uint8_t>& frame) {
  std::vector<uint8_t> out(64 << 10);
  ZSTD_inBuffer ib{frame.data(), frame.size(), 0};
  ZSTD_outBuffer ob{out.data(), out.size(), 0};
  return ZSTD_decompressStream(d, &ob, &ib);
}

TEST(CodecFailure, ZstdOutOfMemoryThrowsAndOtherErrorsKeepTheirText) {
  const auto frame = zstd_frame(pattern(2 << 20));

  // A decoder held to a workspace with no room for the frame's window runs out of memory.
  std::vector<uint8_t> workspace(ZSTD_estimateDCtxSize() + 1024);
  ZSTD_DCtx* held = ZSTD_initStaticDCtx(workspace.data(), workspace.size());
  ASSERT_NE(held, nullptr);
  size_t r = zstd_decode(held, frame);
  ASSERT_TRUE(ZSTD_isError(r));
  EXPECT_THROW((void)zstd_failure(r), std::bad_alloc);

  // A window beyond what the decoder accepts is the frame's fault, not memory's.
  ZSTD_DCtx* d = ZSTD_createDCtx();
  ZSTD_DCtx_setParameter(d, ZSTD_d_windowLogMax, 19);
  r = zstd_decode(d, frame);
  ASSERT_TRUE(ZSTD_isError(r));
  EXPECT_EQ(zstd_failure(r), "Frame requires too much memory for decoding");

  ZSTD_DCtx_reset(d, ZSTD_reset_session_and_parameters);
  r = zstd_decode(d, std::vector<uint8_t>(64, 0x5a));
  ASSERT_TRUE(ZSTD_isError(r));
  EXPECT_EQ(zstd_failure(r), "Unknown frame descriptor");
  ZSTD_freeDCtx(d);
}

// Zeroed memory for the context itself; every later request fails.
void* no_alloc(void*, size_t) { return nullptr; }
void* context_calloc(void*, size_t n) { return std::calloc(1, n); }
void lz4_free(void*, void* p) { std::free(p); }

TEST(CodecFailure, Lz4OutOfMemoryThrowsAndOtherErrorsKeepTheirText) {
  const auto src = pattern(1 << 20);
  std::vector<uint8_t> frame(LZ4F_compressFrameBound(src.size(), nullptr));
  frame.resize(LZ4F_compressFrame(frame.data(), frame.size(), src.data(), src.size(), nullptr));

  // A context whose buffers cannot be had fails on the frame's first block.
  LZ4F_dctx* held =
      LZ4F_createDecompressionContext_advanced({no_alloc, context_calloc, lz4_free, nullptr}, LZ4F_VERSION);
  ASSERT_NE(held, nullptr);
  std::vector<uint8_t> out(64 << 10);
  size_t out_len = out.size(), in_len = frame.size();
  size_t r = LZ4F_decompress(held, out.data(), &out_len, frame.data(), &in_len, nullptr);
  LZ4F_freeDecompressionContext(held);
  ASSERT_TRUE(LZ4F_isError(r));
  EXPECT_THROW((void)lz4_failure(r), std::bad_alloc);

  LZ4F_dctx* d = nullptr;
  ASSERT_FALSE(LZ4F_isError(LZ4F_createDecompressionContext(&d, LZ4F_VERSION)));
  const std::vector<uint8_t> junk(64, 0x5a);
  out_len = out.size();
  in_len = junk.size();
  r = LZ4F_decompress(d, out.data(), &out_len, junk.data(), &in_len, nullptr);
  LZ4F_freeDecompressionContext(d);
  ASSERT_TRUE(LZ4F_isError(r));
  EXPECT_EQ(lz4_failure(r), "ERROR_frameType_unknown");
}

}  // namespace
}  // namespace format
