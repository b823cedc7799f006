// The record layer of ROS 1 bag 2.0 files: framing, header fields, bounded reads and record writes.
//
// Every length read from a file is untrusted: bytes arrive in pieces of at most 8192 and buffers grow
// only with what actually arrived, so a damaged length field ends in an unexpected end of file instead
// of a huge allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/result.h"
#include "format/bag_bytes.h"
#include "format/error.h"
#include "format/file.h"

namespace format {

inline constexpr std::string_view kBagMagic = "#ROSBAG V2.0\n";
inline constexpr std::size_t kBagReadPiece = 8192;
// The bag header record is padded to this many header + data bytes so it can be rewritten in place.
inline constexpr std::size_t kBagHeaderReserved = 4096;
inline constexpr std::uint64_t kBagHeaderOffset = 13;
inline constexpr std::uint64_t kBagFirstRecordOffset = 13 + 4 + 4 + kBagHeaderReserved;  // 4117

inline constexpr std::uint8_t kOpMessageData = 0x02;
inline constexpr std::uint8_t kOpBagHeader = 0x03;
inline constexpr std::uint8_t kOpIndexData = 0x04;
inline constexpr std::uint8_t kOpChunk = 0x05;
inline constexpr std::uint8_t kOpChunkInfo = 0x06;
inline constexpr std::uint8_t kOpConnection = 0x07;

// Texts of the two unexpected-end-of-file errors: inside a 4-byte length, and inside a run of bytes.
inline constexpr std::string_view kFillBufferText = "failed to fill whole buffer";
inline constexpr std::string_view kUnexpectedEofText = "unexpected end of file";

// An I/O error of kind unexpected end of file (format::unexpected_eof()) with one of those texts.
Error bag_eof(std::string_view text);
bool is_eof_error(const Error& error);

// Header fields: name -> value bytes, ordered by the names' bytes, names unique.
class BagFields {
 public:
  using Entry = std::pair<std::string, std::string>;

  // Fails (returns false) when the name is already present.
  bool insert(std::string name, std::string value);
  const std::string* find(std::string_view name) const;
  void reserve(std::size_t n) { entries_.reserve(n); }
  // For a caller that already has the names sorted and unique.
  void append_sorted(std::string name, std::string value) { entries_.emplace_back(std::move(name), std::move(value)); }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
  std::vector<Entry>::const_iterator end() const { return entries_.end(); }

 private:
  std::vector<Entry> entries_;  // sorted by name; headers hold a handful of fields
};

struct BagRecord {
  BagFields fields;
  BagBytes data;
};

// A bag file being read front to back through a fixed block buffer (the only read-ahead there is).
class BagFileReader {
 public:
  explicit BagFileReader(InputFile& input);
  BagFileReader(const BagFileReader&) = delete;
  BagFileReader& operator=(const BagFileReader&) = delete;

  // Up to `max` bytes, from the block buffer or, for large reads with nothing buffered, straight from
  // the input; 0 only at the end of the input.
  qv::Result<std::size_t, Error> read_some(std::uint8_t* out, std::size_t max);
  // Scratch space for record headers, reused from record to record.
  BagBytes& header_scratch() { return header_scratch_; }

 private:
  static constexpr std::size_t kBlock = 64 * 1024;
  InputFile& input_;
  std::unique_ptr<std::uint8_t[]> block_;  // not zeroed: only what a read fills is looked at
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  BagBytes header_scratch_;
};

// The uncompressed bytes of one chunk, read from memory.
struct BagChunkCursor {
  std::span<const std::uint8_t> bytes;
  std::size_t pos = 0;
};

// Decodes LZ4 frames (bag chunks) with one context, into a buffer the caller reuses from chunk to
// chunk.
class Lz4ChunkDecoder {
 public:
  Lz4ChunkDecoder() = default;
  ~Lz4ChunkDecoder();
  Lz4ChunkDecoder(const Lz4ChunkDecoder&) = delete;
  Lz4ChunkDecoder& operator=(const Lz4ChunkDecoder&) = delete;

  // The frame decoded into `out`; false when it is malformed or decodes to other than `size` bytes,
  // std::bad_alloc when memory runs out.
  // The buffer grows from what has been decoded, never from the declared size, and never beyond
  // one byte more than it (which tells a chunk that decodes too long apart).
  bool decode(std::span<const std::uint8_t> compressed, std::uint32_t size, BagBytes& out);

 private:
  void* ctx_ = nullptr;
};

// One record, or nothing when the source ends exactly at a record boundary.
qv::Result<std::optional<BagRecord>, Error> read_bag_record(BagFileReader& reader);
// The same into `record`, whose data buffer keeps its capacity; false at a clean end.
qv::Result<bool, Error> read_bag_record_into(BagFileReader& reader, BagRecord& record);
qv::Result<std::optional<BagRecord>, Error> read_bag_record(BagChunkCursor& cursor);
// The same with the data left as a view into the chunk; false at a clean end.
qv::Result<bool, Error> read_chunk_record_view(BagChunkCursor& cursor, BagFields& fields,
                                               std::span<const std::uint8_t>& data);

qv::Result<BagFields, Error> parse_header_fields(std::span<const std::uint8_t> header);

qv::Result<BagBytes, Error> read_exact_bytes(BagFileReader& reader, std::uint32_t n);
qv::Result<BagBytes, Error> read_exact_bytes(BagChunkCursor& cursor, std::uint32_t n);
// Appends exactly `n` bytes to `out`, growing it only as bytes arrive.
qv::Result<void, Error> read_exact_into(BagFileReader& reader, BagBytes& out, std::uint32_t n);

qv::Result<std::uint32_t, Error> header_u32(const BagFields& fields, std::string_view name);
qv::Result<std::uint64_t, Error> header_u64(const BagFields& fields, std::string_view name);
qv::Result<std::string, Error> field_string(const BagFields& fields, std::string_view name);

// Serialized header bytes for the pairs in the order given (never sorted).
std::string bag_header(std::span<const std::pair<std::string_view, std::string_view>> fields);
inline std::string bag_header(std::initializer_list<std::pair<std::string_view, std::string_view>> f) {
  return bag_header(std::span<const std::pair<std::string_view, std::string_view>>(f.begin(), f.size()));
}

// Little-endian encodings of field values.
std::string le_u32(std::uint32_t v);
std::string le_u64(std::uint64_t v);
// A time of nanoseconds as seconds (uint32) then nanoseconds (uint32); fails past u32 seconds.
qv::Result<std::string, Error> bag_time(std::uint64_t nanos);

// Appends one record to a buffer.
qv::Result<void, Error> write_bag_record(BagBytes& out, std::span<const std::uint8_t> header,
                                         std::span<const std::uint8_t> data);
// Writes one record to an output.
qv::Result<void, Error> write_bag_record(OutputFile& out, std::span<const std::uint8_t> header,
                                         std::span<const std::uint8_t> data);
// The bag header record (padded to its reserved size) as bytes.
qv::Result<BagBytes, Error> bag_header_record(std::uint64_t index_pos, std::uint32_t conn_count,
                                              std::uint32_t chunk_count);

qv::Result<std::size_t, Error> bag_record_len(std::size_t header_len, std::size_t data_len);

// A position into bytes the caller owns; `read_ros_bytes` hands out views into them.
struct ByteCursor {
  std::span<const std::uint8_t> bytes;
  std::size_t pos = 0;
};
qv::Result<std::span<const std::uint8_t>, Error> read_ros_bytes(ByteCursor& cursor, std::size_t length);

// Helpers shared by the bag code.
inline std::span<const std::uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
bool is_valid_utf8(std::span<const std::uint8_t> bytes);
inline bool is_valid_utf8(std::string_view s) { return is_valid_utf8(as_bytes(s)); }

}  // namespace format
