// Writes an indexed ROS 1 bag 2.0 file with uncompressed chunks, sequentially, holding at most one
// chunk in memory; the bag header record is rewritten in place at the end.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/result.h"
#include "format/bag_reader.h"
#include "format/error.h"
#include "format/file.h"

namespace format {

struct RosbagChunkInfo {
  std::uint64_t chunk_pos = 0;
  std::uint64_t start_time = 0;
  std::uint64_t end_time = 0;
  std::map<std::uint32_t, std::uint32_t> message_counts;
};

class RosbagWriter {
 public:
  // A chunk is flushed before a record that would take it past this many bytes.
  static constexpr std::size_t kChunkThreshold = 786432;

  // Takes a new, empty file open for writing; writes the magic and a placeholder bag header. The
  // file is closed when the writer is destroyed.
  static qv::Result<RosbagWriter, Error> create(PosixFile file);
  static qv::Result<RosbagWriter, Error> create(std::unique_ptr<RewritableFile> file);

  qv::Result<void, Error> connection(RosbagConnection connection);
  qv::Result<void, Error> message(RosbagMessage message);
  qv::Result<void, Error> flush_chunk();
  // Flushes, writes the index section and the final bag header. Nothing may follow.
  qv::Result<void, Error> finish();

 private:
  explicit RosbagWriter(std::unique_ptr<RewritableFile> file) : file_(std::move(file)) {}
  qv::Result<void, Error> flush_if_needed(std::size_t record_len);
  qv::Result<void, Error> write_record(std::span<const std::uint8_t> header, std::span<const std::uint8_t> data);

  std::unique_ptr<RewritableFile> file_;
  std::uint64_t written_ = 0;  // bytes written so far: the position of the next record
  std::optional<std::uint64_t> chunk_start_;
  std::optional<std::uint64_t> chunk_end_;
  BagBytes chunk_;
  std::vector<RosbagConnection> connections_;
  std::vector<RosbagChunkInfo> chunk_infos_;
  std::map<std::uint32_t, std::uint32_t> chunk_counts_;
  std::map<std::uint32_t, std::vector<std::pair<std::uint64_t, std::uint32_t>>> chunk_index_;
};

}  // namespace format
