// Reading ROS 1 bag 2.0 files that may have been cut off at any byte: one pass from the start, no
// seeking, no repair. Every connection and message that can be read goes to a sink in file order;
// the result tells whether the file was a complete bag.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "format/bag_record.h"
#include "format/error.h"

namespace format {

struct RosbagConnection {
  std::uint32_t conn = 0;
  std::string topic;
  std::string type;
  std::string md5sum;
  std::string message_definition;  // bytes, empty when absent
  std::optional<std::string> callerid;
  std::optional<bool> latching;

  bool operator==(const RosbagConnection&) const = default;
};

struct RosbagMessage {
  std::uint32_t conn = 0;
  std::uint64_t time = 0;  // nanoseconds since the epoch
  BagBytes data;

  bool operator==(const RosbagMessage&) const = default;
};

class RosbagSink {
 public:
  virtual ~RosbagSink() = default;
  virtual qv::Result<void, Error> connection(RosbagConnection connection) = 0;
  virtual qv::Result<void, Error> message(RosbagMessage message) = 0;
};

struct RosbagRecoverState {
  std::set<std::uint32_t> pending;  // connections of the last chunk still owed an index data record
  std::uint32_t conn_count = 0;
  std::uint32_t chunk_count = 0;
  std::uint32_t chunks_seen = 0;
  std::uint32_t index_connections_seen = 0;
  std::uint32_t chunk_infos_seen = 0;
  bool has_index = false;
  bool assume_complete = false;
  bool in_index_section = false;
};

// Reads a whole bag from `file`, positioned at its start. `assume_complete` is the verdict for an
// unindexed bag (index_pos 0) that ends cleanly.
qv::Result<bool, Error> read_rosbag_recover(InputFile& file, RosbagSink& sink, bool assume_complete);

qv::Result<RosbagMessage, Error> parse_rosbag_message(const BagFields& fields, BagBytes data);
qv::Result<RosbagConnection, Error> parse_rosbag_connection(const BagFields& fields,
                                                            std::span<const std::uint8_t> data);

}  // namespace format
