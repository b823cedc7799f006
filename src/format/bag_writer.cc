/*
 * Buffers connection and message records in one in-memory chunk and writes that chunk, followed by
 * one index record per connection with messages, when the next record would push it past the
 * threshold. Positions come from a running byte count, so each direct write to the file must be
 * matched by an update of that count. Finishing flushes the last chunk, repeats the connections,
 * adds a summary record for each chunk, and then overwrites the placeholder header with the real
 * index position and counts. Calls run in the order create, connections before their messages,
 * finish.
 */
#include "format/bag_writer.h"

#include <algorithm>
#include <limits>
#include <string>

#include <fmt/format.h>

namespace format {
namespace {

constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();

// Used for the copy inside the chunk and for the one in the index section, so both carry the same
// header.
std::string connection_header(const RosbagConnection& c) {
  const std::string op(1, char(kOpConnection));
  const std::string conn = le_u32(c.conn);
  return bag_header({{"op", op}, {"conn", conn}, {"topic", c.topic}});
}

// Computes the length of connection_data without building it, and must change together with it.
// The 53 is four 4-byte lengths plus "topic=", "type=", "md5sum=" and "message_definition=" (6 + 5
// + 7 + 19). "callerid=" adds 4 + 9, and "latching=" adds 4 + 9 and one digit.
std::size_t connection_data_len(const RosbagConnection& c) {
  std::size_t len = 53 + c.topic.size() + c.type.size() + c.md5sum.size() + c.message_definition.size();
  if (c.callerid) len += 13 + c.callerid->size();
  if (c.latching) len += 14;
  return len;
}

std::string connection_data(const RosbagConnection& c) {
  // These are views into the connection, so it must stay alive until the fields are serialized.
  std::vector<std::pair<std::string_view, std::string_view>> fields = {
      {"topic", c.topic}, {"type", c.type}, {"md5sum", c.md5sum}, {"message_definition", c.message_definition}};
  if (c.callerid) fields.emplace_back("callerid", *c.callerid);
  // An unset flag leaves the field out, while false is written as "0", so a reader can tell the
  // two apart.
  if (c.latching) fields.emplace_back("latching", *c.latching ? "1" : "0");
  return bag_header(fields);
}

}  // namespace

qv::Result<RosbagWriter, Error> RosbagWriter::create(PosixFile file) {
  return create(std::make_unique<PosixFile>(std::move(file)));
}

qv::Result<RosbagWriter, Error> RosbagWriter::create(std::unique_ptr<RewritableFile> file) {
  RosbagWriter writer(std::move(file));
  if (auto r = writer.file_->write(as_bytes(kBagMagic).data(), kBagMagic.size()); !r) {
    return qv::fail(Error::io(r.error()));
  }
  writer.written_ = kBagMagic.size();
  // Reserves the header's place with zeros. finish overwrites it later, which works because the
  // record has the same size for any values.
  auto header = bag_header_record(0, 0, 0);
  if (!header) return qv::fail(std::move(header).error());
  if (auto r = writer.file_->write(header->data(), header->size()); !r) return qv::fail(Error::io(r.error()));
  writer.written_ += header->size();
  return writer;
}

qv::Result<void, Error> RosbagWriter::write_record(std::span<const std::uint8_t> header,
                                                   std::span<const std::uint8_t> data) {
  if (auto r = write_bag_record(*file_, header, data); !r) return r;
  // The 8 covers the two u32 length prefixes. The count moves only after a successful write, since
  // chunk and index positions are taken from it.
  written_ += 8 + header.size() + data.size();
  return {};
}

qv::Result<void, Error> RosbagWriter::flush_if_needed(std::size_t record_len) {
  // An empty chunk is never flushed, so a record larger than the threshold goes into a chunk of
  // its own.
  if (chunk_.empty()) return {};
  std::size_t total = 0;
  // The comparison is strict: a chunk that lands exactly on 786432 bytes stays whole. An
  // overflowing sum is treated as too large.
  if (__builtin_add_overflow(chunk_.size(), record_len, &total) || total > kChunkThreshold) {
    return flush_chunk();
  }
  return {};
}

qv::Result<void, Error> RosbagWriter::connection(RosbagConnection c) {
  for (const auto& known : connections_) {
    if (known.conn == c.conn) return qv::fail(Error::message(fmt::format("duplicate rosbag connection: {}", c.conn)));
  }
  std::string header = connection_header(c);
  // The length is worked out first because the flush decision has to come before the record is
  // added to the chunk.
  auto len = bag_record_len(header.size(), connection_data_len(c));
  if (!len) return qv::fail(std::move(len).error());
  if (auto r = flush_if_needed(*len); !r) return r;
  std::string data = connection_data(c);
  if (auto r = write_bag_record(chunk_, as_bytes(header), as_bytes(data)); !r) return r;
  connections_.push_back(std::move(c));
  return {};
}

qv::Result<void, Error> RosbagWriter::message(RosbagMessage m) {
  // Connection, time and length are checked before the chunk is touched, so a message refused by
  // them leaves no trace in the output.
  bool known = std::any_of(connections_.begin(), connections_.end(),
                           [&](const RosbagConnection& c) { return c.conn == m.conn; });
  if (!known) return qv::fail(Error::message(fmt::format("unknown rosbag connection: {}", m.conn)));
  auto time = bag_time(m.time);
  if (!time) return qv::fail(std::move(time).error());
  const std::string op(1, char(kOpMessageData));
  const std::string conn = le_u32(m.conn);
  std::string header = bag_header({{"op", op}, {"conn", conn}, {"time", *time}});
  auto len = bag_record_len(header.size(), m.data.size());
  if (!len) return qv::fail(std::move(len).error());
  if (auto r = flush_if_needed(*len); !r) return r;
  if (chunk_.size() > kU32Max) return qv::fail(Error::message("rosbag chunk exceeds u32 length"));
  // Index entries hold the record's offset from the start of the chunk data. It must be read after
  // the possible flush, which starts a new chunk at offset 0.
  auto offset = static_cast<std::uint32_t>(chunk_.size());
  if (auto r = write_bag_record(chunk_, as_bytes(header), m.data); !r) return r;
  ++chunk_counts_[m.conn];
  chunk_index_[m.conn].emplace_back(m.time, offset);
  // Tracks the minimum and maximum time, because messages may arrive in any time order.
  if (!chunk_start_ || *chunk_start_ > m.time) chunk_start_ = m.time;
  if (!chunk_end_ || *chunk_end_ < m.time) chunk_end_ = m.time;
  return {};
}

qv::Result<void, Error> RosbagWriter::flush_chunk() {
  if (chunk_.empty()) return {};
  // Must be taken before the chunk is written, since write_record advances the count and the
  // summary needs the chunk's start.
  const std::uint64_t chunk_pos = written_;
  BagBytes chunk = std::exchange(chunk_, {});
  if (chunk.size() > kU32Max) return qv::fail(Error::message("rosbag chunk exceeds u32 length"));
  const std::string op(1, char(kOpChunk));
  const std::string size = le_u32(static_cast<std::uint32_t>(chunk.size()));
  std::string header = bag_header({{"op", op}, {"compression", "none"}, {"size", size}});
  if (auto r = write_record(as_bytes(header), chunk); !r) return r;

  const std::string index_op(1, char(kOpIndexData));
  const std::string ver = le_u32(1);
  // The map yields ascending connection ids, so ids 7 and 2 are indexed as 2, 7. A connection
  // without messages in this chunk gets no index record.
  for (auto& [conn, entries] : chunk_index_) {
    // Readers find a time window by bisecting these; the messages themselves stay as written.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    if (entries.size() > kU32Max) return qv::fail(Error::message("too many rosbag index entries"));
    const std::string conn_bytes = le_u32(conn);
    const std::string count = le_u32(static_cast<std::uint32_t>(entries.size()));
    std::string index_header = bag_header({{"op", index_op}, {"ver", ver}, {"conn", conn_bytes}, {"count", count}});
    std::string data;
    // Each entry is 12 bytes: seconds, nanoseconds and offset as u32 values. A time of 5000000001
    // becomes 5 and 1.
    data.reserve(entries.size() * 12);
    for (const auto& [time, offset] : entries) {
      // Times were checked when their messages were added.
      data += le_u32(static_cast<std::uint32_t>(time / 1'000'000'000));
      data += le_u32(static_cast<std::uint32_t>(time % 1'000'000'000));
      data += le_u32(offset);
    }
    if (auto r = write_record(as_bytes(index_header), as_bytes(data)); !r) return r;
  }
  chunk_infos_.push_back(
      RosbagChunkInfo{chunk_pos, chunk_start_.value_or(0), chunk_end_.value_or(0), std::move(chunk_counts_)});
  chunk_counts_.clear();
  chunk_index_.clear();
  chunk_start_.reset();
  chunk_end_.reset();
  // The buffer keeps its capacity for the next chunk.
  chunk_ = std::move(chunk);
  chunk_.clear();
  return {};
}

qv::Result<void, Error> RosbagWriter::finish() {
  if (auto r = flush_chunk(); !r) return r;
  // Read after the flush so that it points at the first repeated connection, past the last chunk
  // and its index records.
  const std::uint64_t index_pos = written_;
  for (const auto& c : connections_) {
    std::string header = connection_header(c);
    std::string data = connection_data(c);
    if (auto r = write_record(as_bytes(header), as_bytes(data)); !r) return r;
  }
  const std::string op(1, char(kOpChunkInfo));
  const std::string ver = le_u32(1);
  for (const auto& info : chunk_infos_) {
    auto start = bag_time(info.start_time);
    if (!start) return qv::fail(std::move(start).error());
    auto end = bag_time(info.end_time);
    if (!end) return qv::fail(std::move(end).error());
    if (info.message_counts.size() > kU32Max) return qv::fail(Error::message("too many rosbag connection counts"));
    const std::string pos = le_u64(info.chunk_pos);
    const std::string count = le_u32(static_cast<std::uint32_t>(info.message_counts.size()));
    std::string header = bag_header(
        {{"op", op}, {"ver", ver}, {"chunk_pos", pos}, {"start_time", *start}, {"end_time", *end}, {"count", count}});
    std::string data;
    // Pairs of connection id and message count for this chunk, eight bytes each, in ascending id
    // order.
    for (const auto& [conn, n] : info.message_counts) {
      data += le_u32(conn);
      data += le_u32(n);
    }
    if (auto r = write_record(as_bytes(header), as_bytes(data)); !r) return r;
  }
  if (connections_.size() > kU32Max) return qv::fail(Error::message("too many rosbag connections"));
  if (chunk_infos_.size() > kU32Max) return qv::fail(Error::message("too many rosbag chunks"));
  auto header = bag_header_record(index_pos, static_cast<std::uint32_t>(connections_.size()),
                                  static_cast<std::uint32_t>(chunk_infos_.size()));
  if (!header) return qv::fail(std::move(header).error());
  // Written at a fixed offset over the placeholder, so the running count is not touched. It comes
  // last because only now are the index position and both counts known.
  if (auto r = file_->write_at(kBagHeaderOffset, header->data(), header->size()); !r) {
    return qv::fail(Error::io(r.error()));
  }
  return {};
}

}  // namespace format
