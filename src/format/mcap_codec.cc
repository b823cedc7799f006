/*
 * Decodes MCAP record bodies into structs, checks the ones that are only validated, and writes
 * string maps. Each cursor-based parser reads its fields in wire order; once a read runs past the
 * end the cursor stays failed and yields zeros and empty views, so one ok() test after a group of
 * fields covers them all. A failed test becomes a bad-record error naming the record. Bytes left
 * over after the last field are ignored.
 */
#include "format/mcap_codec.h"

#include <fmt/format.h>

#include "format/crc32.h"

namespace format::mcap {

namespace {

McapError short_record(const char* what) {
  return McapError::bad_record(fmt::format("{} record is too short for its fields", what));
}

// A map's entries lie inside its own byte length; an entry running past it fails the record.
bool read_string_map(Cursor& c, StringMap& out) {
  // The second cursor is confined to the map's bytes, so an entry cannot read into the fields that
  // follow the map. The outer cursor must be tested before the loop: a length past the end gives
  // an empty span, which would otherwise pass for an empty map.
  Cursor m(c.bytes(c.u32()));
  if (!c.ok()) return false;
  while (m.left() > 0) {
    std::string key = m.string();
    std::string value = m.string();
    if (!m.ok()) return false;
    out.emplace(std::move(key), std::move(value));
  }
  return true;
}

bool read_u16_u64_map(Cursor& c, std::map<uint16_t, uint64_t>& out) {
  Cursor m(c.bytes(c.u32()));
  if (!c.ok()) return false;
  // An entry takes 10 bytes, so a 25-byte map gives two entries, then fails on the third when 3
  // bytes remain for its 8-byte value.
  while (m.left() > 0) {
    uint16_t key = m.u16();
    uint64_t value = m.u64();
    if (!m.ok()) return false;
    // A repeated key keeps its first value, as emplace does not overwrite.
    out.emplace(key, value);
  }
  return true;
}

}  // namespace

// Pads to eight digits, so 0x1F gives "0000001F".
std::string crc_text(uint32_t crc) { return fmt::format("{:08X}", crc); }

qv::Result<Schema, McapError> parse_schema(std::span<const uint8_t> body) {
  Cursor c(body);
  Schema s;
  s.id = c.u16();
  s.name = c.string();
  s.encoding = c.string();
  // Still a view into the body; it is copied into the schema only once the length has proved
  // valid.
  auto data = c.bytes(c.u32());
  if (!c.ok()) return qv::fail(short_record("schema"));
  s.data.assign(data.begin(), data.end());
  return s;
}

qv::Result<Channel, McapError> parse_channel(std::span<const uint8_t> body) {
  Cursor c(body);
  Channel ch;
  ch.id = c.u16();
  ch.schema_id = c.u16();
  ch.topic = c.string();
  ch.message_encoding = c.string();
  if (!c.ok() || !read_string_map(c, ch.metadata)) return qv::fail(short_record("channel"));
  return ch;
}

qv::Result<McapMessageView, McapError> parse_message(std::span<const uint8_t> body) {
  McapMessageView m;
  if (!read_message(body, m)) return qv::fail(short_record("message"));
  return m;
}

qv::Result<Attachment, McapError> parse_attachment(std::span<const uint8_t> body) {
  Cursor c(body);
  Attachment a;
  a.log_time = c.u64();
  a.create_time = c.u64();
  a.name = c.string();
  a.media_type = c.string();
  auto data = c.bytes(c.u64());
  // The CRC covers every byte before it, so the position is taken after the data and before the
  // CRC is read. With empty name and media type and 10 data bytes that is 8 + 8 + 4 + 4 + 8 + 10 =
  // 42 bytes.
  size_t covered = static_cast<size_t>(c.pos() - body.data());
  uint32_t stored = c.u32();
  if (!c.ok()) return qv::fail(short_record("attachment"));
  if (stored != 0) {
    uint32_t actual = crc32_update(0, body.data(), covered);
    if (actual != stored) {
      // Not a bad-record error, since that kind is reported as a truncated file and would lose
      // this text.
      return qv::fail(McapError::other(
          fmt::format("Attachment CRC failed (expected {}, got {})", crc_text(stored), crc_text(actual))));
    }
  }
  a.data.assign(data.begin(), data.end());
  return a;
}

qv::Result<std::pair<std::string, StringMap>, McapError> parse_metadata(std::span<const uint8_t> body) {
  Cursor c(body);
  std::pair<std::string, StringMap> out;
  out.first = c.string();
  if (!c.ok() || !read_string_map(c, out.second)) return qv::fail(short_record("metadata"));
  return out;
}

qv::Result<void, McapError> check_header(std::span<const uint8_t> body) {
  Cursor c(body);
  // Read only to move the cursor over the two strings; views avoid copying them.
  c.string_view();
  c.string_view();
  if (!c.ok()) return qv::fail(short_record("header"));
  return {};
}

qv::Result<void, McapError> check_message_index(std::span<const uint8_t> body) {
  Cursor c(body);
  c.u16();
  uint32_t entries = c.u32();
  // Skips the array undecoded, which still proves that it lies inside the body. A length of 40
  // fails the test below, as 40 % 16 is 8.
  c.bytes(entries);
  // Each entry is a log time and an offset; a partial one runs past the array.
  if (!c.ok() || entries % 16 != 0) return qv::fail(short_record("message index"));
  return {};
}

qv::Result<McapFooter, McapError> parse_footer(std::span<const uint8_t> body) {
  Cursor c(body);
  McapFooter f;
  f.summary_start = c.u64();
  f.summary_offset_start = c.u64();
  f.summary_crc = c.u32();
  if (!c.ok()) return qv::fail(short_record("footer"));
  return f;
}

qv::Result<McapChunkIndex, McapError> parse_chunk_index(std::span<const uint8_t> body) {
  Cursor c(body);
  McapChunkIndex i;
  i.message_start_time = c.u64();
  i.message_end_time = c.u64();
  i.chunk_start_offset = c.u64();
  i.chunk_length = c.u64();
  if (!c.ok() || !read_u16_u64_map(c, i.message_index_offsets)) return qv::fail(short_record("chunk index"));
  // These fields follow the map, so the test above does not cover them and a second one is needed.
  i.message_index_length = c.u64();
  i.compression = c.string();
  i.compressed_size = c.u64();
  i.uncompressed_size = c.u64();
  if (!c.ok()) return qv::fail(short_record("chunk index"));
  return i;
}

qv::Result<McapAttachmentIndex, McapError> parse_attachment_index(std::span<const uint8_t> body) {
  Cursor c(body);
  McapAttachmentIndex i;
  i.offset = c.u64();
  i.length = c.u64();
  i.log_time = c.u64();
  i.create_time = c.u64();
  i.data_size = c.u64();
  i.name = c.string();
  i.media_type = c.string();
  if (!c.ok()) return qv::fail(short_record("attachment index"));
  return i;
}

qv::Result<McapMetadataIndex, McapError> parse_metadata_index(std::span<const uint8_t> body) {
  Cursor c(body);
  McapMetadataIndex i;
  i.offset = c.u64();
  i.length = c.u64();
  i.name = c.string();
  if (!c.ok()) return qv::fail(short_record("metadata index"));
  return i;
}

qv::Result<McapStatistics, McapError> parse_statistics(std::span<const uint8_t> body) {
  Cursor c(body);
  McapStatistics s;
  s.message_count = c.u64();
  s.schema_count = c.u16();
  s.channel_count = c.u32();
  s.attachment_count = c.u32();
  s.metadata_count = c.u32();
  s.chunk_count = c.u32();
  s.message_start_time = c.u64();
  s.message_end_time = c.u64();
  if (!c.ok() || !read_u16_u64_map(c, s.channel_message_counts)) return qv::fail(short_record("statistics"));
  return s;
}

qv::Result<McapSummaryOffset, McapError> parse_summary_offset(std::span<const uint8_t> body) {
  Cursor c(body);
  McapSummaryOffset o;
  o.group_opcode = c.u8();
  o.group_start = c.u64();
  o.group_length = c.u64();
  if (!c.ok()) return qv::fail(short_record("summary offset"));
  return o;
}

// Writes a zero length, then the entries, then patches the length in low byte first. The place is
// kept as an index because appending may move the vector's storage. The length leaves out its own
// 4 bytes: a single entry "a" to "b" gives 4 + 1 + 4 + 1 = 10.
void Builder::string_map(const StringMap& m) {
  size_t at = out_.size();
  u32(0);
  for (const auto& [k, v] : m) {
    string(k);
    string(v);
  }
  uint32_t len = static_cast<uint32_t>(out_.size() - at - 4);
  for (int i = 0; i < 4; ++i) out_[at + i] = static_cast<uint8_t>(len >> (8 * i));
}

}  // namespace format::mcap
