/*
 * Tests read_mcap_summary on fixture files held in memory, both as they are and with chosen bytes
 * changed. The damaged cases find their targets by counting back from the end to the footer, whose
 * fields lie at fixed places, and then compare the exact error text, so they also pin down which
 * check fires first. The last test cuts a file at each length short of the whole.
 */
#include "format/mcap_summary.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "format/mcap_codec.h"

#include "support/format/record_text.h"

namespace format {
namespace {

std::vector<uint8_t> fixture(const std::string& name) {
  return testing::read_file(std::string(QV_MCAP_FIXTURES) + "/" + name + ".mcap");
}

qv::Result<McapSummary, Error> summary_of(const std::vector<uint8_t>& bytes) {
  MemoryInput in(bytes);
  return read_mcap_summary(in);
}

// Overwrites eight bytes in little-endian order, as the format stores its integers; 20 becomes
// 0x14 followed by seven zero bytes. The vector must already reach to at + 8.
void put_u64(std::vector<uint8_t>& b, size_t at, uint64_t v) {
  for (int i = 0; i < 8; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(McapSummary, ReadsAHandLaidSummary) {
  auto s = summary_of(fixture("chunks_zstd"));
  ASSERT_TRUE(s.ok()) << s.error().text();
  ASSERT_EQ(s->schemas.size(), 1u);
  EXPECT_EQ(s->schemas[0].name, "pkg/Point");
  ASSERT_EQ(s->channels.size(), 2u);
  EXPECT_EQ(s->channels[0].topic, "/points");
  EXPECT_EQ(s->channels[0].metadata, (StringMap{{"qos", "reliable"}, {"rate", "10"}}));
  EXPECT_EQ(s->channels[1].topic, "/notes");
  ASSERT_TRUE(s->statistics.has_value());
  EXPECT_EQ(s->statistics->message_count, 10u);
  EXPECT_EQ(s->statistics->chunk_count, 2u);
  EXPECT_EQ(s->statistics->channel_message_counts, (std::map<uint16_t, uint64_t>{{1, 5}, {2, 5}}));
  ASSERT_EQ(s->chunk_indexes.size(), 2u);
  EXPECT_EQ(s->chunk_indexes[0].compression, "zstd");
  EXPECT_EQ(s->chunk_indexes[1].message_start_time, 1005u);
  ASSERT_EQ(s->attachment_indexes.size(), 1u);
  EXPECT_EQ(s->attachment_indexes[0].name, "calib.yaml");
  EXPECT_EQ(s->attachment_indexes[0].media_type, "application/yaml");
  ASSERT_EQ(s->metadata_indexes.size(), 1u);
  EXPECT_EQ(s->metadata_indexes[0].name, "robot");
  // Six offsets, as many as there are record kinds checked above.
  EXPECT_EQ(s->summary_offsets.size(), 6u);
}

TEST(McapSummary, FileWithoutSummaryGivesAnEmptyOne) {
  auto s = summary_of(fixture("minimal"));
  ASSERT_TRUE(s.ok()) << s.error().text();
  EXPECT_EQ(s->footer.summary_start, 0u);
  EXPECT_TRUE(s->schemas.empty());
  EXPECT_FALSE(s->statistics.has_value());
}

TEST(McapSummary, BoundsChecks) {
  const auto good = fixture("chunks_lz4");
  // Start of the 29-byte footer before the closing magic. Its summary start is at footer + 9, the
  // summary offset start at footer + 17 and the CRC at footer + 25.
  const size_t footer = good.size() - 8 - 29;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::string text;
  };
  std::vector<Case> cases;
  cases.push_back({"bad magic", fixture("bad_magic"), "magic bytes do not match bag or mcap format"});
  // Without its last byte the file no longer ends in the magic, which reads as truncation.
  cases.push_back({"cut end", {good.begin(), good.end() - 1}, "truncated mcap file"});
  cases.push_back({"tiny", {good.begin(), good.begin() + 20}, "truncated mcap file"});
  auto far = good;
  put_u64(far, footer + 9, uint64_t{1} << 40);
  cases.push_back({"summary start past the file", far, "summary start lies outside the file"});
  auto offsets = good;
  // One past the footer's start is the smallest offset that is out of range, as the footer's start
  // itself is still accepted.
  put_u64(offsets, footer + 17, footer + 1);
  cases.push_back({"summary offsets past the footer", offsets, "summary offset start lies outside the summary"});
  auto huge = good;
  uint64_t start = 0;
  for (int i = 0; i < 8; ++i) start |= uint64_t{good[footer + 9 + i]} << (8 * i);
  // Skipping the opcode leads to the record's length field. The length is refused before the body
  // is read, so the CRC that no longer matches does not come into play.
  put_u64(huge, start + 1, uint64_t{1} << 42);  // the first summary record claims four terabytes
  cases.push_back({"record past the footer", huge, "truncated mcap file"});
  for (const auto& c : cases) {
    auto s = summary_of(c.bytes);
    ASSERT_FALSE(s.ok()) << c.what;
    EXPECT_EQ(s.error().text(), c.text) << c.what;
  }
}

uint64_t get_u64(const std::vector<uint8_t>& b, size_t at) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= uint64_t{b[at + i]} << (8 * i);
  return v;
}

TEST(McapSummary, ChecksTheHeaderAndTheSummaryCrc) {
  const auto good = fixture("chunks_zstd");
  const size_t footer = good.size() - 8 - 29;
  const size_t start = static_cast<size_t>(get_u64(good, footer + 9));
  const size_t crc_at = footer + 25;
  // The eight bytes read here are the CRC and the first half of the closing magic; the mask drops
  // the magic.
  ASSERT_NE(get_u64(good, crc_at) & 0xFFFFFFFF, 0u) << "the fixture carries a summary CRC";
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::string text;  // empty: the summary reads
  };
  std::vector<Case> cases;
  auto opcode = good;
  opcode[8] = op::kFooter;
  cases.push_back({"another record after the magic", opcode, "the header record does not follow the magic"});
  auto long_header = good;
  // The header body begins at 17, so a length equal to the footer's own offset ends 17 bytes too
  // far.
  put_u64(long_header, 9, footer);
  cases.push_back({"header running into the footer", long_header, "truncated mcap file"});
  auto short_header = good;
  put_u64(short_header, 9, 3);
  cases.push_back({"header too short for its fields", short_header, "truncated mcap file"});
  auto name = good;
  // Nine bytes of opcode and length, two of schema id and four of name length come before the
  // name. Flipping 0x20 changes the case of a letter, so the record still parses and only the CRC
  // can tell.
  name[start + 9 + 2 + 4] ^= 0x20;  // a letter of the first schema's name
  cases.push_back({"summary byte changed", name, ""});
  auto stored = good;
  stored[crc_at] ^= 0x01;
  cases.push_back({"stored CRC changed", stored, ""});
  auto footer_offset = good;
  // An offset start of 0 is valid and means no offset section, so no bounds check objects and the
  // CRC has to catch it.
  put_u64(footer_offset, footer + 17, 0);  // the footer's own offsets are covered too
  cases.push_back({"footer field changed", footer_offset, ""});
  for (auto& c : cases) {
    if (c.text.empty()) {
      // Taken from the changed bytes, as one case alters the stored CRC itself; the cast drops the
      // magic bytes read along with it.
      uint32_t want = static_cast<uint32_t>(get_u64(c.bytes, crc_at));
      auto s = summary_of(c.bytes);
      ASSERT_FALSE(s.ok()) << c.what;
      EXPECT_THAT(s.error().text(), ::testing::StartsWith("Summary CRC failed (expected " + mcap::crc_text(want)))
          << c.what;
      continue;
    }
    auto s = summary_of(c.bytes);
    ASSERT_FALSE(s.ok()) << c.what;
    EXPECT_EQ(s.error().text(), c.text) << c.what;
  }
  // A stored CRC of 0 is not checked, even over changed bytes.
  for (int i = 0; i < 4; ++i) name[crc_at + i] = 0;
  // The cases hold copies, so `name` still has its changed letter here, which the schema name
  // below shows.
  auto s = summary_of(name);
  ASSERT_TRUE(s.ok()) << s.error().text();
  EXPECT_EQ(s->schemas[0].name, "Pkg/Point");
}

// Prefixes under eight bytes matter too: they match the magic as far as they go and must count as
// truncated, not as another format.
TEST(McapSummary, EveryPrefixFailsCleanly) {
  const auto good = fixture("chunks_none");
  for (size_t cut = 0; cut < good.size(); ++cut) {
    auto s = summary_of({good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)});
    ASSERT_FALSE(s.ok()) << cut;
    EXPECT_EQ(s.error().kind(), Error::Kind::TruncatedMcap) << cut;
  }
}

}  // namespace
}  // namespace format
