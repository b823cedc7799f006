// The records of an MCAP file as the program sees them, and the errors of MCAP reading and writing.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "format/error.h"

namespace format {

inline constexpr uint8_t kMcapMagic[8] = {0x89, 'M', 'C', 'A', 'P', '0', '\r', '\n'};

namespace op {
inline constexpr uint8_t kHeader = 0x01;
inline constexpr uint8_t kFooter = 0x02;
inline constexpr uint8_t kSchema = 0x03;
inline constexpr uint8_t kChannel = 0x04;
inline constexpr uint8_t kMessage = 0x05;
inline constexpr uint8_t kChunk = 0x06;
inline constexpr uint8_t kMessageIndex = 0x07;
inline constexpr uint8_t kChunkIndex = 0x08;
inline constexpr uint8_t kAttachment = 0x09;
inline constexpr uint8_t kAttachmentIndex = 0x0A;
inline constexpr uint8_t kStatistics = 0x0B;
inline constexpr uint8_t kMetadata = 0x0C;
inline constexpr uint8_t kMetadataIndex = 0x0D;
inline constexpr uint8_t kSummaryOffset = 0x0E;
inline constexpr uint8_t kDataEnd = 0x0F;
}  // namespace op

using StringMap = std::map<std::string, std::string>;

struct Schema {
  uint16_t id = 0;
  std::string name;
  std::string encoding;
  std::vector<uint8_t> data;
  bool operator==(const Schema&) const = default;
};

struct Channel {
  uint16_t id = 0;
  uint16_t schema_id = 0;
  std::string topic;
  std::string message_encoding;
  StringMap metadata;
  bool operator==(const Channel&) const = default;
};

// A message as the reader hands it out: `data` points into the reader's own buffer and is valid
// only during the call, so no message is copied that a sink does not keep.
struct McapMessageView {
  uint16_t channel_id = 0;
  uint32_t sequence = 0;
  uint64_t log_time = 0;
  uint64_t publish_time = 0;
  std::span<const uint8_t> data;
};

struct McapMessage {
  uint16_t channel_id = 0;
  uint32_t sequence = 0;
  uint64_t log_time = 0;
  uint64_t publish_time = 0;
  std::vector<uint8_t> data;
  bool operator==(const McapMessage&) const = default;

  static McapMessage of(const McapMessageView& v) {
    return {v.channel_id, v.sequence, v.log_time, v.publish_time, {v.data.begin(), v.data.end()}};
  }
  // Owned messages go wherever a view is taken (a sink, the writer); the view lasts as long as this.
  operator McapMessageView() const { return {channel_id, sequence, log_time, publish_time, data}; }  // NOLINT
};

struct Attachment {
  uint64_t log_time = 0;
  uint64_t create_time = 0;
  std::string name;
  std::string media_type;
  std::vector<uint8_t> data;
  bool operator==(const Attachment&) const = default;
};

// The receiver of the data-section records of an MCAP file; an error stops the read.
class RecordSink {
 public:
  virtual ~RecordSink() = default;
  virtual qv::Result<void, Error> schema(Schema schema) = 0;
  virtual qv::Result<void, Error> channel(Channel channel) = 0;
  virtual qv::Result<void, Error> message(const McapMessageView& message) = 0;
  virtual qv::Result<void, Error> attachment(Attachment attachment) = 0;
  virtual qv::Result<void, Error> metadata(std::string name, StringMap entries) = 0;
};

// An error of the MCAP reader or writer, before it is mapped to a format::Error.
struct McapError {
  enum class Kind {
    BadMagic,    // the input does not begin with the magic
    NoFooter,    // the closing magic came where a record was expected
    BadRecord,   // a record body too short for its fields
    InputEnded,  // the input ended before the closing magic
    Other,       // everything else, with its text
  };
  Kind kind = Kind::Other;
  std::string text;

  static McapError other(std::string text) { return {Kind::Other, std::move(text)}; }
  static McapError bad_record(std::string text) { return {Kind::BadRecord, std::move(text)}; }
  bool operator==(const McapError&) const = default;
};

Error map_mcap_error(McapError error);

// The index and summary records, as the summary reader and the writer use them.
struct McapFooter {
  uint64_t summary_start = 0;
  uint64_t summary_offset_start = 0;
  uint32_t summary_crc = 0;
};

struct McapChunkIndex {
  uint64_t message_start_time = 0;
  uint64_t message_end_time = 0;
  uint64_t chunk_start_offset = 0;
  uint64_t chunk_length = 0;
  std::map<uint16_t, uint64_t> message_index_offsets;
  uint64_t message_index_length = 0;
  std::string compression;
  uint64_t compressed_size = 0;
  uint64_t uncompressed_size = 0;
};

struct McapAttachmentIndex {
  uint64_t offset = 0;
  uint64_t length = 0;
  uint64_t log_time = 0;
  uint64_t create_time = 0;
  uint64_t data_size = 0;
  std::string name;
  std::string media_type;
};

struct McapMetadataIndex {
  uint64_t offset = 0;
  uint64_t length = 0;
  std::string name;
};

struct McapStatistics {
  uint64_t message_count = 0;
  uint16_t schema_count = 0;
  uint32_t channel_count = 0;
  uint32_t attachment_count = 0;
  uint32_t metadata_count = 0;
  uint32_t chunk_count = 0;
  uint64_t message_start_time = 0;
  uint64_t message_end_time = 0;
  std::map<uint16_t, uint64_t> channel_message_counts;
};

struct McapSummaryOffset {
  uint8_t group_opcode = 0;
  uint64_t group_start = 0;
  uint64_t group_length = 0;
};

}  // namespace format
