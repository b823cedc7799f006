// Merges the partials of a cut MCAP export in a child process under an address-space limit: the
// merge writes what it makes as it goes, whether it keeps the first answer in place or writes a
// file anew, so a tail of a few kilobytes that expands to far more than the limit still fits, and
// so does a chunk larger than the limit copied as it stands. Built without AddressSanitizer,
// which cannot run under such a limit.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "export/partials.h"
#include "format/file.h"
#include "format/mcap_read.h"
#include "format/mcap_summary.h"
#include "limited_child.h"
#include "support/binary_driver.h"
#include "support/format/chunked_mcap.h"

namespace {

using format::testing::ChunkedMcap;
using format::testing::ChunkPlan;

constexpr std::uint32_t kMiB = 1u << 20;
constexpr std::uint64_t kT0 = 1'700'000'000'000'000'000ull;
// Far below what the expanding cases write; a few of their largest messages.
constexpr std::uint64_t kHeadroom = 32ull << 20;

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes, std::size_t n) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(n));
}

// Checks that the merged file is whole and holds every log time from the first on once, in order.
class Sequence final : public format::RecordSink {
 public:
  explicit Sequence(std::uint64_t first) : next(first) {}
  qv::Result<void, format::Error> schema(format::Schema) override { return {}; }
  qv::Result<void, format::Error> channel(format::Channel) override { return {}; }
  qv::Result<void, format::Error> message(const format::McapMessageView& m) override {
    if (m.log_time != next) return qv::fail(format::Error::message("log time " + std::to_string(m.log_time)));
    ++next;
    ++count;
    return {};
  }
  qv::Result<void, format::Error> attachment(format::Attachment) override { return {}; }
  qv::Result<void, format::Error> metadata(std::string, format::StringMap) override { return {}; }
  std::uint64_t next;
  std::uint64_t count = 0;
};

struct MergeCase {
  const char* name;
  std::string first_chunk;          // the compression of the first answer's first chunk
  std::uint32_t expanding_chunks;   // zstd chunks after it, 4 MiB of messages in under a kilobyte each
  std::uint32_t second_answer_mib;  // the second answer: one uncompressed chunk of 1 MiB messages
  bool first_answer_kept;           // the merged file is the first answer, its first chunk in place
};

TEST(ExportMergeMemoryLimit, WhatTheMergeWritesIsNeverHeld) {
  const MergeCase cases[] = {
      // The first chunk is kept where it lies and the 64 MiB after it are written over the rest.
      {"kept_in_place", "", 16, 1, true},
      {"written_anew", "zstd", 16, 1, false},
      // A 48 MiB chunk that already has the merged file's compression goes over as it stands.
      {"chunk_copied_as_it_stands", "", 0, 48, false},
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.name);
    qvtest::TempDir dir;
    std::vector<ChunkPlan> plan = {{c.first_chunk, 2, 1024}};
    for (std::uint32_t i = 0; i < c.expanding_chunks; ++i) plan.push_back({"zstd", 4, kMiB});
    std::vector<export_::PartialExport> partials;
    std::uint64_t first_kept = 0;
    std::vector<std::uint8_t> kept_bytes;
    std::uint64_t expected = 0;
    {
      // The first answer is cut 3 bytes into its data end record; the second comes from its last
      // log time on, complete.
      ChunkedMcap first = format::testing::chunked_mcap(plan, kT0);
      ChunkedMcap second = format::testing::chunked_mcap({{"", c.second_answer_mib, kMiB}}, first.last_log_time);
      ASSERT_LT(first.data_end_at, 200u * 1024) << "the fixture is meant to be small on disk";
      write_file(dir.file("export-0"), first.bytes, first.data_end_at + 3);
      write_file(dir.file("export-1"), second.bytes, second.bytes.size());
      first_kept = first.chunk_ends[0];
      kept_bytes.assign(first.bytes.begin(), first.bytes.begin() + static_cast<long>(first_kept));
      expected = first.messages - 1 + second.messages;
      for (const auto& [name, clean] : {std::pair{"export-0", false}, std::pair{"export-1", true}}) {
        auto info = export_::reindex_partial(dir.file(name), "mcap", clean, qv::real_file_system());
        ASSERT_TRUE(info.ok()) << info.error().text();
        EXPECT_EQ(info->complete, clean);
        partials.push_back(
            {dir.file(name), info->info.last_log_time, info->info.message_count, info->info.definitions});
      }
    }
    const std::string merged = dir.file("complete");
    qvtest::run_limited(
        [&] {
          try {
            auto r = export_::merge_partials(partials, merged, "mcap", format::McapCompression::None,
                                             qv::real_file_system());
            if (!r) {
              std::fprintf(stderr, "%s\n", r.error().text().c_str());
              return 2;
            }
            return 0;
          } catch (const std::bad_alloc&) {
            return 3;
          }
        },
        kHeadroom);

    auto file = format::PosixFile::open_read(merged);
    ASSERT_TRUE(file.ok());
    Sequence seq(kT0);
    auto read = format::read_mcap_inner(*file, seq, false);
    ASSERT_TRUE(read.ok()) << read.error().text();
    EXPECT_EQ(seq.count, expected);
    auto summary = format::read_mcap_summary(*file);
    ASSERT_TRUE(summary.ok()) << summary.error().text();
    ASSERT_TRUE(summary->statistics.has_value());
    EXPECT_EQ(summary->statistics->message_count, expected);
    for (const auto& chunk : summary->chunk_indexes) EXPECT_EQ(chunk.compression, "");
    std::vector<std::uint8_t> head(kept_bytes.size());
    ASSERT_TRUE(file->read_at(0, head.data(), head.size()).ok());
    EXPECT_EQ(head == kept_bytes, c.first_answer_kept);
  }
}

}  // namespace
