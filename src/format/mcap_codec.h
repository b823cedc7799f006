// Byte-level reading and writing of MCAP record bodies.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "format/mcap_records.h"

namespace format::mcap {

inline uint16_t load_u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t load_u32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
inline uint64_t load_u64(const uint8_t* p) { return uint64_t{load_u32(p)} | (uint64_t{load_u32(p + 4)} << 32); }

// Reads fields front to back; any field that runs past the end makes the whole parse fail.
class Cursor {
 public:
  explicit Cursor(std::span<const uint8_t> bytes) : p_(bytes.data()), left_(bytes.size()) {}

  bool ok() const { return ok_; }
  size_t left() const { return left_; }
  const uint8_t* pos() const { return p_; }

  uint8_t u8() { return take(1) ? p_[-1] : 0; }
  uint16_t u16() { return take(2) ? load_u16(p_ - 2) : 0; }
  uint32_t u32() { return take(4) ? load_u32(p_ - 4) : 0; }
  uint64_t u64() { return take(8) ? load_u64(p_ - 8) : 0; }
  std::span<const uint8_t> bytes(uint64_t n) {
    if (!take(n)) return {};
    return {p_ - n, static_cast<size_t>(n)};
  }
  std::string_view string_view() {
    auto b = bytes(u32());
    return {reinterpret_cast<const char*>(b.data()), b.size()};
  }
  std::string string() { return std::string(string_view()); }
  // The rest of the body.
  std::span<const uint8_t> rest() { return bytes(left_); }

 private:
  bool take(uint64_t n) {
    if (!ok_ || n > left_) {
      ok_ = false;
      left_ = 0;
      return false;
    }
    p_ += n;
    left_ -= static_cast<size_t>(n);
    return true;
  }
  const uint8_t* p_;
  size_t left_;
  bool ok_ = true;
};

// A message's fields before its data: channel, sequence and the two times.
inline constexpr size_t kMessageFixed = 22;

// The message in `body`, its data a view into it; false when the body is too short for its fields.
inline bool read_message(std::span<const uint8_t> body, McapMessageView& m) {
  if (body.size() < kMessageFixed) return false;
  const uint8_t* p = body.data();
  m.channel_id = load_u16(p);
  m.sequence = load_u32(p + 2);
  m.log_time = load_u64(p + 6);
  m.publish_time = load_u64(p + 14);
  m.data = body.subspan(kMessageFixed);
  return true;
}

qv::Result<Schema, McapError> parse_schema(std::span<const uint8_t> body);
qv::Result<Channel, McapError> parse_channel(std::span<const uint8_t> body);
// The message's data stays a view into `body`.
qv::Result<McapMessageView, McapError> parse_message(std::span<const uint8_t> body);
// Checks the stored CRC when it is nonzero.
qv::Result<Attachment, McapError> parse_attachment(std::span<const uint8_t> body);
qv::Result<std::pair<std::string, StringMap>, McapError> parse_metadata(std::span<const uint8_t> body);
// Records the reader only checks: each field must lie inside the body.
qv::Result<void, McapError> check_header(std::span<const uint8_t> body);
qv::Result<void, McapError> check_message_index(std::span<const uint8_t> body);
qv::Result<McapFooter, McapError> parse_footer(std::span<const uint8_t> body);
qv::Result<McapChunkIndex, McapError> parse_chunk_index(std::span<const uint8_t> body);
qv::Result<McapAttachmentIndex, McapError> parse_attachment_index(std::span<const uint8_t> body);
qv::Result<McapMetadataIndex, McapError> parse_metadata_index(std::span<const uint8_t> body);
qv::Result<McapStatistics, McapError> parse_statistics(std::span<const uint8_t> body);
qv::Result<McapSummaryOffset, McapError> parse_summary_offset(std::span<const uint8_t> body);

// "1A2B3C4D": a CRC as the error texts show it.
std::string crc_text(uint32_t crc);

// Appends fields to a byte buffer.
class Builder {
 public:
  explicit Builder(std::vector<uint8_t>& out) : out_(out) {}

  void u8(uint8_t v) { out_.push_back(v); }
  void u16(uint16_t v) { put_le(v, 2); }
  void u32(uint32_t v) { put_le(v, 4); }
  void u64(uint64_t v) { put_le(v, 8); }
  void raw(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    out_.insert(out_.end(), b, b + n);
  }
  void string(std::string_view s) {
    u32(static_cast<uint32_t>(s.size()));
    raw(s.data(), s.size());
  }
  void string_map(const StringMap& m);
  // Opens a record: opcode and a length patched by end_record().
  size_t begin_record(uint8_t opcode) {
    u8(opcode);
    size_t at = out_.size();
    u64(0);
    return at;
  }
  void end_record(size_t at) {
    uint64_t len = out_.size() - at - 8;
    for (int i = 0; i < 8; ++i) out_[at + i] = static_cast<uint8_t>(len >> (8 * i));
  }
  size_t size() const { return out_.size(); }

 private:
  void put_le(uint64_t v, int n) {
    uint8_t b[8];
    for (int i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
    out_.insert(out_.end(), b, b + n);
  }
  std::vector<uint8_t>& out_;
};

}  // namespace format::mcap
