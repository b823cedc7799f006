// Runs MCAP reads in a child process under an address-space limit: a read whose memory followed a
// length field, or the file size, instead of the bytes in hand, dies there. Built without
// AddressSanitizer, which cannot run under such a limit.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <new>

#include "format/mcap_read.h"
#include "format/mcap_summary.h"
#include "format/mcap_writer.h"
#include "limited_child.h"
#include "support/format/long_range_zstd.h"
#include "support/format/wide_window.h"

namespace format {
namespace {

using qvtest::run_limited;

class CountingSink : public RecordSink {
 public:
  uint64_t messages = 0;
  qv::Result<void, Error> schema(Schema) override { return {}; }
  qv::Result<void, Error> channel(Channel) override { return {}; }
  qv::Result<void, Error> message(const McapMessageView&) override {
    ++messages;
    return {};
  }
  qv::Result<void, Error> attachment(Attachment) override { return {}; }
  qv::Result<void, Error> metadata(std::string, StringMap) override { return {}; }
};

int read_expecting(const std::string& path, bool complete, uint64_t messages = UINT64_MAX) {
  auto f = PosixFile::open_read(path);
  if (!f) return 2;
  CountingSink sink;
  auto r = read_mcap_inner(*f, sink, true);
  if (!r) return 3;
  if (*r != complete) return 4;
  if (messages != UINT64_MAX && sink.messages != messages) return 5;
  return 0;
}

TEST(McapMemoryLimit, LengthsClaimingTerabytes) {
  for (const char* name : {"huge_unknown_record", "huge_attachment", "huge_chunk", "huge_zstd_chunk"}) {
    std::string path = std::string(QV_MCAP_FIXTURES) + "/" + name + ".mcap";
    SCOPED_TRACE(name);
    run_limited([&] { return read_expecting(path, false); });
  }
}

TEST(McapMemoryLimit, ZstdFrameDeclaringAWideWindowReservesNothingForIt) {
  // A 128 MiB window around a few bytes. Decoded in place when the chunk declares its true size;
  // when the chunk declares 16 MiB, decoded flat into no more than that, and refused for falling short.
  struct Case {
    const char* name;
    const char* error;  // empty: reads
  };
  for (const Case& c : {Case{"wide_window_zstd", ""},
                        Case{"wide_window_zstd_large", "Chunk data is shorter than its uncompressed size"}}) {
    std::string path = std::string(QV_MCAP_FIXTURES) + "/" + c.name + ".mcap";
    SCOPED_TRACE(c.name);
    run_limited([&] {
      auto f = PosixFile::open_read(path);
      if (!f) return 2;
      CountingSink sink;
      auto r = read_mcap_inner(*f, sink, false);
      if (r.ok() != (*c.error == 0)) return 3;
      if (r.ok()) return 0;
      return r.error().text().rfind(c.error, 0) == 0 ? 0 : 5;
    });
  }
}

TEST(McapMemoryLimit, LargeZstdChunkWithAWiderWindowDecodesInItsOwnSize) {
  // About 10 MiB of messages in frames declaring a 128 MiB window: twice the child's headroom.
  for (bool narrow_first : {false, true}) {
    auto f = testing::wide_window_mcap(narrow_first);
    SCOPED_TRACE(narrow_first ? "narrow frame first" : "one wide frame");
    run_limited([&] {
      MemoryInput in(f.bytes);
      CountingSink sink;
      auto r = read_mcap_inner(in, sink, false);
      if (!r) return 3;
      return *r && sink.messages == f.payloads.size() ? 0 : 4;
    });
  }
}

TEST(McapMemoryLimit, ZstdDecoderOutOfMemoryIsOutOfMemory) {
  // The decoder needs about 16 MiB to stream the chunk; the child has 6 MiB to spare, which the
  // reader's own buffers fit in. With the usual headroom the same file reads whole. Large blocks
  // are mapped afresh, and the heap the earlier tests left free is given back, so that none of
  // it passes for spare room.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  malloc_trim(0);
  auto file = testing::long_range_zstd_mcap();
  for (std::uint64_t headroom : {std::uint64_t{6} << 20, qvtest::kLimitHeadroom}) {
    SCOPED_TRACE(headroom >> 20);
    run_limited(
        [&] {
          MemoryInput in(file);
          CountingSink sink;
          try {
            auto r = read_mcap_inner(in, sink, false);
            if (!r) {
              std::fprintf(stderr, "%s\n", r.error().text().c_str());
              return 3;
            }
            return headroom == qvtest::kLimitHeadroom && *r && sink.messages == 256 ? 0 : 4;
          } catch (const std::bad_alloc&) {
            return headroom == qvtest::kLimitHeadroom ? 5 : 0;
          }
        },
        headroom);
  }
}

TEST(McapMemoryLimit, SummaryClaimingTerabytes) {
  std::vector<uint8_t> file;
  {
    auto w = McapWriter::create(std::make_unique<MemoryOutput>(file));
    ASSERT_TRUE(w.ok());
    ASSERT_TRUE(w->channel({1, 0, "/t", "raw", {}}).ok());
    ASSERT_TRUE(w->finish().ok());
  }
  // The first summary record claims four terabytes.
  size_t footer = file.size() - 8 - 29;
  uint64_t start = 0;
  for (int i = 0; i < 8; ++i) start |= uint64_t{file[footer + 9 + i]} << (8 * i);
  for (int i = 0; i < 8; ++i) file[start + 1 + i] = static_cast<uint8_t>((uint64_t{1} << 42) >> (8 * i));
  run_limited([&] {
    MemoryInput in(file);
    auto s = read_mcap_summary(in);
    return !s.ok() && s.error().kind() == Error::Kind::TruncatedMcap ? 0 : 1;
  });
}

TEST(McapMemoryLimit, LargeFileReadsInBoundedMemory) {
  // 128 MiB of messages: twice the headroom the reading child gets.
  std::string path = ::testing::TempDir() + "/mcap_memory_limit_large.mcap";
  std::remove(path.c_str());
  uint64_t count = 0;
  {
    auto f = PosixFile::create_new(path);
    ASSERT_TRUE(f.ok());
    auto w = McapWriter::create(std::make_unique<PosixFile>(std::move(f).value()));
    ASSERT_TRUE(w.ok());
    ASSERT_TRUE(w->channel({1, 0, "/big", "raw", {}}).ok());
    McapMessage m{1, 0, 0, 0, std::vector<uint8_t>(32 * 1024)};
    uint32_t x = 1;
    for (uint64_t written = 0; written < (128ull << 20); written += m.data.size()) {
      for (size_t i = 0; i < m.data.size() / 2; ++i)
        m.data[i] = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 16);
      m.sequence = static_cast<uint32_t>(count);
      m.log_time = m.publish_time = count;
      ASSERT_TRUE(w->message(m).ok());
      ++count;
    }
    ASSERT_TRUE(w->finish().ok());
  }
  run_limited([&] { return read_expecting(path, true, count); });
  std::remove(path.c_str());
}

}  // namespace
}  // namespace format
