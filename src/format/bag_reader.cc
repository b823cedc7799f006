/*
 * Reads a bag front to back and hands connections and messages to the sink as soon as they are
 * decoded. read_rosbag_recover checks the magic and the bag header, then
 * read_rosbag_records_recover loops over the remaining records and sends chunk contents through
 * chunk_loop. A bag that is cut or out of order after its header ends in false, while malformed
 * fields, unsupported compression or a failing sink end in an error. Between records,
 * RosbagRecoverState carries the connections still owed index data and the counts that verdict
 * compares at the end.
 */
#include "format/bag_reader.h"

#include <cstring>
#include <limits>

namespace format {
namespace {

// Stops at the largest value, so that a count cannot wrap round and match the header's by
// accident.
void saturating_inc(std::uint32_t& v) {
  if (v != std::numeric_limits<std::uint32_t>::max()) ++v;
}

// Only the first byte of op counts; further bytes are ignored.
qv::Result<std::uint8_t, Error> record_op(const BagFields& fields) {
  const std::string* op = fields.find("op");
  if (!op || op->empty()) return qv::fail(Error::message("rosbag record is missing op field"));
  return static_cast<std::uint8_t>((*op)[0]);
}

void note_connection(std::set<std::uint32_t>& chunk_connections, std::uint32_t conn);

// Moves the data buffer out of the record, so record.data is left empty and without capacity.
qv::Result<void, Error> deliver_message(BagRecord& record, RosbagSink& sink,
                                        std::set<std::uint32_t>* chunk_connections) {
  auto message = parse_rosbag_message(record.fields, std::move(record.data));
  if (!message) return qv::fail(std::move(message).error());
  if (chunk_connections) note_connection(*chunk_connections, message->conn);
  return sink.message(std::move(*message));
}

qv::Result<void, Error> deliver_connection(const BagRecord& record, RosbagSink& sink) {
  auto connection = parse_rosbag_connection(record.fields, record.data);
  if (!connection) return qv::fail(std::move(connection).error());
  return sink.connection(std::move(*connection));
}

// An indexed bag ignores assume_complete and must match three counts: chunks and index connections
// against the bag header, and one chunk info per chunk. Ids left in pending mean that the last
// chunk's index data is not all there, which makes either kind of bag incomplete.
bool verdict(const RosbagRecoverState& s) {
  bool complete = s.has_index ? (s.chunks_seen == s.chunk_count && s.index_connections_seen == s.conn_count &&
                                 s.chunk_infos_seen == s.chunks_seen)
                              : s.assume_complete;
  return complete && s.pending.empty();
}

void note_connection(std::set<std::uint32_t>& chunk_connections, std::uint32_t conn) {
  // Messages of one connection tend to come in runs: skip the set when the id was just added.
  if (chunk_connections.empty() || *chunk_connections.rbegin() != conn) chunk_connections.insert(conn);
}

// The records of one chunk. `owner`, when given, holds the chunk's bytes and may be given up: a
// message that ends the chunk takes the buffer over instead of copying out of it.
qv::Result<bool, Error> chunk_loop(BagChunkCursor& cursor, RosbagSink& sink, std::set<std::uint32_t>& chunk_connections,
                                   BagBytes* owner) {
  BagFields fields;
  std::span<const std::uint8_t> data;
  for (;;) {
    auto next = read_chunk_record_view(cursor, fields, data);
    if (!next) {
      // The chunk ends inside a record. What came before has already gone to the sink, so this is
      // a quiet false.
      if (is_eof_error(next.error())) return false;
      return qv::fail(std::move(next).error());
    }
    if (!*next) return true;
    auto op = record_op(fields);
    if (!op) return qv::fail(std::move(op).error());
    if (*op == kOpMessageData) {
      // data is a view into the chunk's bytes, so equal end pointers mean that this message is the
      // last thing in the chunk.
      bool last = owner && data.data() + data.size() == owner->data() + owner->size();
      BagBytes bytes;
      if (last) {
        bytes = std::move(*owner);
        // The move leaves the array where it was, so data still points into it and the difference
        // is the message's offset: for bytes 440 to 500 of a 500-byte chunk, 440 are dropped and
        // 60 remain.
        bytes.drop_front(static_cast<std::size_t>(data.data() - bytes.data()));
      } else {
        bytes.assign(data.data(), data.data() + data.size());
      }
      auto message = parse_rosbag_message(fields, std::move(bytes));
      if (!message) return qv::fail(std::move(message).error());
      note_connection(chunk_connections, message->conn);
      if (auto r = sink.message(std::move(*message)); !r) return qv::fail(std::move(r).error());
      if (last) return true;  // the chunk's bytes are gone with the message
    } else if (*op == kOpConnection) {
      auto connection = parse_rosbag_connection(fields, data);
      if (!connection) return qv::fail(std::move(connection).error());
      if (auto r = sink.connection(std::move(*connection)); !r) return qv::fail(std::move(r).error());
    }
  }
}

// The records after the bag header, to the end of the file (below read_rosbag_recover).
qv::Result<bool, Error> read_rosbag_records_recover(BagFileReader& reader, RosbagSink& sink, RosbagRecoverState& state);

}  // namespace

qv::Result<bool, Error> read_rosbag_recover(InputFile& file, RosbagSink& sink, bool assume_complete) {
  BagFileReader reader(file);
  auto magic = read_exact_bytes(reader, kBagMagic.size());
  if (!magic) {
    // A short file is an error here, with the text of a fixed-size read.
    if (is_eof_error(magic.error())) return qv::fail(bag_eof(kFillBufferText));
    return qv::fail(std::move(magic).error());
  }
  if (std::memcmp(magic->data(), kBagMagic.data(), kBagMagic.size()) != 0) {
    return qv::fail(Error::bad_magic());
  }
  // A file cut inside its bag header record is an error, not a quiet stop.
  auto first = read_bag_record(reader);
  if (!first) return qv::fail(std::move(first).error());
  // Nothing follows the magic: a clean end, so the answer is false and not an error.
  if (!first->has_value()) return false;
  const BagFields& fields = (*first)->fields;
  const std::string* op = fields.find("op");
  if (!op || op->empty() || static_cast<std::uint8_t>((*op)[0]) != kOpBagHeader) {
    return qv::fail(Error::message("rosbag stream is missing bag header"));
  }
  auto index_pos = header_u64(fields, "index_pos");
  if (!index_pos) return qv::fail(std::move(index_pos).error());
  auto conn_count = header_u32(fields, "conn_count");
  if (!conn_count) return qv::fail(std::move(conn_count).error());
  auto chunk_count = header_u32(fields, "chunk_count");
  if (!chunk_count) return qv::fail(std::move(chunk_count).error());

  RosbagRecoverState state;
  state.conn_count = *conn_count;
  state.chunk_count = *chunk_count;
  // Only zero or not matters here; the position itself is not used, as nothing seeks.
  state.has_index = *index_pos != 0;
  state.assume_complete = assume_complete;
  return read_rosbag_records_recover(reader, sink, state);
}

namespace {

qv::Result<bool, Error> read_rosbag_records_recover(BagFileReader& reader, RosbagSink& sink,
                                                    RosbagRecoverState& state) {
  // One record buffer and one decompression buffer for the whole read: chunk after chunk reuses
  // their capacity.
  BagRecord record;
  BagBytes decompressed;
  Lz4ChunkDecoder lz4;
  for (;;) {
    auto next = read_bag_record_into(reader, record);
    if (!next) {
      // The file was cut inside this record: a quiet false, with earlier records already
      // delivered. Errors from parsing a record that was read whole do not come through this test
      // and stay errors.
      if (is_eof_error(next.error())) return false;
      return qv::fail(std::move(next).error());
    }
    if (!*next) return verdict(state);
    auto op = record_op(record.fields);
    if (!op) return qv::fail(std::move(op).error());

    switch (*op) {
      case kOpMessageData:
        // Messages outside chunks owe no index data, so no set is passed and pending stays as it
        // is.
        if (auto r = deliver_message(record, sink, nullptr); !r) return qv::fail(std::move(r).error());
        break;
      case kOpIndexData: {
        // Index data belongs between its chunk and the index section. Once a chunk info or a
        // top-level connection has been seen, it is out of place.
        if (state.in_index_section) return false;
        auto conn = header_u32(record.fields, "conn");
        if (!conn) return qv::fail(std::move(conn).error());
        // Each id can be paid off once. With pending {0}, index data for 5 stops the read, and so
        // does a second one for 0.
        if (state.pending.erase(*conn) == 0) return false;
        break;
      }
      case kOpChunk: {
        // A new chunk may start only when the last one has all its index data. Past this test
        // pending is empty, so replacing it further down loses nothing.
        if (!state.pending.empty() || state.in_index_section) return false;
        const std::string* compression = record.fields.find("compression");
        std::string_view name = "none";
        // A missing or non-UTF-8 compression field leaves the name at none, and the chunk is read
        // as plain bytes.
        if (compression && is_valid_utf8(*compression)) name = *compression;
        // Required for every chunk, though only lz4 uses the value.
        auto size = header_u32(record.fields, "size");
        if (!size) return qv::fail(std::move(size).error());
        BagBytes* bytes = nullptr;
        if (name == "lz4") {
          // Damaged lz4 data stops the read quietly, before anything of the chunk is delivered.
          if (!lz4.decode(record.data, *size, decompressed)) return false;
          bytes = &decompressed;
        } else if (name == "none") {
          bytes = &record.data;
        } else {
          return qv::fail(Error::unsupported_compression(std::string(name)));
        }
        const std::size_t capacity = bytes->capacity();
        BagChunkCursor cursor{*bytes, 0};
        std::set<std::uint32_t> chunk_connections;
        auto whole = chunk_loop(cursor, sink, chunk_connections, bytes);
        // A buffer given to a message is replaced by one as large, so the next chunk of similar
        // size is read without growing (its size comes from bytes read before, not a length field).
        if (bytes->capacity() < capacity) {
          try {
            bytes->reserve(capacity);
          } catch (const std::exception&) {
            // Only a missed shortcut: the next read grows the buffer as it goes.
          }
        }
        if (!whole) return qv::fail(std::move(whole).error());
        if (!*whole) return false;
        saturating_inc(state.chunks_seen);
        state.pending = std::move(chunk_connections);
        break;
      }
      case kOpChunkInfo:
        // The fields are not looked at: the record only counts, and marks the start of the index
        // section.
        if (!state.pending.empty()) return false;
        state.in_index_section = true;
        saturating_inc(state.chunk_infos_seen);
        break;
      case kOpConnection:
        if (!state.pending.empty()) return false;
        // A top-level connection also opens the index section, so a chunk after it ends the read
        // with false.
        state.in_index_section = true;
        saturating_inc(state.index_connections_seen);
        if (auto r = deliver_connection(record, sink); !r) return qv::fail(std::move(r).error());
        break;
      default:
        break;  // other ops, a repeated bag header included, carry nothing we read
    }
  }
}

}  // namespace

qv::Result<RosbagMessage, Error> parse_rosbag_message(const BagFields& fields, BagBytes data) {
  const std::string* time = fields.find("time");
  if (!time) return qv::fail(Error::message("rosbag record is missing time field"));
  if (time->size() != 8) return qv::fail(Error::message("rosbag time field has invalid size"));
  std::uint32_t secs = 0;
  std::uint32_t nsecs = 0;
  auto load = [](const char* p) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(p);
    // Assembled little-endian byte by byte, so host byte order does not matter: 01 02 00 00 gives
    // 1 + 2 * 256 = 513.
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
  };
  secs = load(time->data());
  nsecs = load(time->data() + 4);
  if (nsecs >= 1'000'000'000) return qv::fail(Error::message("rosbag time nanoseconds are out of range"));
  auto conn = header_u32(fields, "conn");
  if (!conn) return qv::fail(std::move(conn).error());
  // Widening secs before the multiplication avoids 32-bit overflow; the largest result,
  // 4'294'967'295'999'999'999, fits in 64 bits.
  return RosbagMessage{*conn, std::uint64_t{secs} * 1'000'000'000 + nsecs, std::move(data)};
}

qv::Result<RosbagConnection, Error> parse_rosbag_connection(const BagFields& fields,
                                                            std::span<const std::uint8_t> data) {
  auto body = parse_header_fields(data);
  if (!body) return qv::fail(std::move(body).error());
  RosbagConnection c;
  auto conn = header_u32(fields, "conn");
  if (!conn) return qv::fail(std::move(conn).error());
  c.conn = *conn;
  // The topic comes from the record header, type and md5sum from the body; a topic field in the
  // body is ignored.
  auto topic = field_string(fields, "topic");
  if (!topic) return qv::fail(std::move(topic).error());
  c.topic = std::move(*topic);
  auto type = field_string(*body, "type");
  if (!type) return qv::fail(std::move(type).error());
  c.type = std::move(*type);
  auto md5sum = field_string(*body, "md5sum");
  if (!md5sum) return qv::fail(std::move(md5sum).error());
  c.md5sum = std::move(*md5sum);
  if (const std::string* def = body->find("message_definition")) c.message_definition = *def;
  if (const std::string* caller = body->find("callerid")) {
    if (!is_valid_utf8(*caller)) return qv::fail(Error::message("invalid rosbag callerid"));
    c.callerid = *caller;
  }
  // Only the exact text 1 means true; 0, true and an empty value all give false, and a missing
  // field leaves latching unset.
  if (const std::string* latching = body->find("latching")) c.latching = (*latching == "1");
  return c;
}

}  // namespace format
