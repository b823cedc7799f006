/*
 * Writes an MCAP file front to back. Schemas, channels and messages gather in an open chunk, which
 * is compressed and written with its message indexes when it has grown past the size limit or when
 * something must be written outside it. Each write goes through emit(), which keeps the file
 * position and the CRCs, while index entries and statistics collect in memory until finish()
 * writes them as the summary. A schema must be given before the channels that name it, and a
 * channel before its messages. The public methods that add to the file run inside step(), which
 * refuses work after an I/O failure or after finishing.
 */
#include "format/mcap_writer.h"

#include <fmt/format.h>
#include <lz4frame.h>
#include <zstd.h>

#include <algorithm>
#include <map>
#include <new>
#include <vector>

#include "format/crc32.h"
#include "format/error.h"
#include "format/mcap_codec.h"

namespace format {

namespace {

// Both the level at which buffered output is handed to the file and the largest piece in which a
// chunk is copied.
constexpr size_t kFlushSize = 1 << 20;
// step() recognises an I/O failure by comparing against this text, so an error that must stop the
// writer for good has to carry exactly these words.
const char* const kIoText = "I/O error from writing, or reading a compression stream";

using Status = qv::Result<void, McapError>;

}  // namespace

// All the state of one output file. Bytes move from `chunk` through `compressed` to `out` and on
// to the file; `pos` counts them once they are emitted, so records still in the open chunk have no
// file offset yet.
struct McapWriter::Impl {
  std::unique_ptr<OutputFile> file;
  McapCompression compression;
  std::vector<uint8_t> out;  // bytes not yet handed to the file
  uint64_t pos = 0;          // file offset of the next byte
  // The first covers what is emitted up to the data end record, the leading magic included; the
  // second runs from the start of the summary through the footer's two offsets.
  uint32_t data_crc = 0, summary_crc = 0;
  // These choose which CRC emit() updates. Both are off while the data end record and the footer's
  // CRC are written, as neither CRC covers those.
  bool in_data = true, in_summary = false;
  bool failed = false, finished = false;

  // Kept for the whole run: to check references, to compare repeated ids and to write the records
  // again in the summary, where the map gives them in id order.
  std::map<uint16_t, Schema> schemas;
  std::map<uint16_t, Channel> channels;

  // The open chunk.
  std::vector<uint8_t> chunk;
  // Meaningful only once chunk_has_message is set; a chunk holding just schemas and channels is
  // written with both times 0.
  uint64_t chunk_start_time = 0, chunk_end_time = 0;
  bool chunk_has_message = false;
  // For each channel, the log time and offset of its messages. The offset counts from the start of
  // the uncompressed chunk.
  std::map<uint16_t, std::vector<std::pair<uint64_t, uint64_t>>> chunk_messages;
  std::vector<uint8_t> compressed;
  ZSTD_CCtx* zstd = nullptr;
  std::vector<uint8_t> piece;  // a copied chunk passes through it

  McapStatistics stats;
  std::vector<McapChunkIndex> chunk_indexes;
  std::vector<McapAttachmentIndex> attachment_indexes;
  std::vector<McapMetadataIndex> metadata_indexes;

  ~Impl() {
    if (zstd) ZSTD_freeCCtx(zstd);
  }

  Status flush() {
    if (out.empty()) return {};
    auto r = file->write(out.data(), out.size());
    // Emptied even when the write failed: the bytes are given up, and the error makes step() close
    // the writer to further records.
    out.clear();
    if (!r) return qv::fail(McapError::other(kIoText));
    return {};
  }

  // Position and CRC advance before the bytes reach the file, so after a failure they no longer
  // describe it. `p` must not point into `out`, which may be cleared or grown here.
  Status emit(const uint8_t* p, size_t n) {
    if (in_data) data_crc = crc32_update(data_crc, p, n);
    if (in_summary) summary_crc = crc32_update(summary_crc, p, n);
    pos += n;
    // Large blocks of 256 KiB and up skip the buffer to save a copy. What is pending must go first
    // to keep the order: with 10 bytes waiting, a block of 300000 is written after those 10.
    if (n >= kFlushSize / 4) {
      if (auto r = flush(); !r) return r;
      if (!file->write(p, n)) return qv::fail(McapError::other(kIoText));
      return {};
    }
    out.insert(out.end(), p, p + n);
    if (out.size() >= kFlushSize) return flush();
    return {};
  }
  Status emit(const std::vector<uint8_t>& v) { return emit(v.data(), v.size()); }

  // Used for the copy in the chunk and again for the one in the summary, so that both have the
  // same bytes.
  void schema_record(mcap::Builder& b, const Schema& s) {
    size_t at = b.begin_record(op::kSchema);
    b.u16(s.id);
    b.string(s.name);
    b.string(s.encoding);
    b.u32(static_cast<uint32_t>(s.data.size()));
    b.raw(s.data.data(), s.data.size());
    b.end_record(at);
  }

  void channel_record(mcap::Builder& b, const Channel& c) {
    size_t at = b.begin_record(op::kChannel);
    b.u16(c.id);
    b.u16(c.schema_id);
    b.string(c.topic);
    b.string(c.message_encoding);
    b.string_map(c.metadata);
    b.end_record(at);
  }

  // Leaves the result in `compressed`, or does nothing for None, where the caller writes `chunk`
  // itself. Nothing has been emitted at this point, so a compression error leaves the open chunk
  // as it was.
  Status compress() {
    switch (compression) {
      case McapCompression::None:
        return {};
      case McapCompression::Zstd: {
        // Creating the context only fails when its memory cannot be had.
        if (!zstd) zstd = ZSTD_createCCtx();
        if (!zstd) throw std::bad_alloc();
        size_t bound = ZSTD_compressBound(chunk.size());
        // Room for the worst case, so that the output fits whatever the input is. The buffer is
        // cut to the real size afterwards and grown again for the next chunk.
        if (compressed.size() < bound) compressed.resize(bound);
        size_t n = ZSTD_compressCCtx(zstd, compressed.data(), compressed.size(), chunk.data(), chunk.size(),
                                     ZSTD_CLEVEL_DEFAULT);
        if (ZSTD_isError(n)) {
          return qv::fail(McapError::other(fmt::format("Error during compression: `{}`", zstd_failure(n))));
        }
        compressed.resize(n);
        return {};
      }
      case McapCompression::Lz4: {
        size_t bound = LZ4F_compressFrameBound(chunk.size(), nullptr);
        if (compressed.size() < bound) compressed.resize(bound);
        size_t n = LZ4F_compressFrame(compressed.data(), compressed.size(), chunk.data(), chunk.size(), nullptr);
        if (LZ4F_isError(n)) {
          return qv::fail(McapError::other(fmt::format("Error during compression: `{}`", lz4_failure(n))));
        }
        compressed.resize(n);
        return {};
      }
    }
    return {};
  }

  Status close_chunk() {
    if (chunk.empty()) return {};
    const char* name = compression == McapCompression::Zstd ? "zstd" : compression == McapCompression::Lz4 ? "lz4" : "";
    // The CRC is of the uncompressed records, so it has to come from `chunk` whatever the
    // compression.
    uint32_t crc = crc32(chunk);
    if (auto r = compress(); !r) return r;
    const std::vector<uint8_t>& records = compression == McapCompression::None ? chunk : compressed;

    McapChunkIndex index;
    index.message_start_time = chunk_start_time;
    index.message_end_time = chunk_end_time;
    // Must be taken before the chunk is emitted, as emit() moves `pos` on.
    index.chunk_start_offset = pos;
    index.compression = name;
    index.compressed_size = records.size();
    index.uncompressed_size = chunk.size();

    std::vector<uint8_t> head;
    mcap::Builder b(head);
    b.u8(op::kChunk);
    // Three 8-byte fields, the CRC, the length-prefixed compression name, the records' length and
    // the records. With "zstd" and 1000 compressed bytes this is 1044, and chunk_length, which
    // adds opcode and length field, is 1053.
    uint64_t content = 8 + 8 + 8 + 4 + 4 + index.compression.size() + 8 + records.size();
    b.u64(content);
    b.u64(chunk_start_time);
    b.u64(chunk_end_time);
    b.u64(chunk.size());
    b.u32(crc);
    b.string(index.compression);
    b.u64(records.size());
    if (auto r = emit(head); !r) return r;
    if (auto r = emit(records); !r) return r;
    index.chunk_length = 1 + 8 + content;
    if (auto r = message_indexes(index, chunk_messages); !r) return r;

    // Reset only after the chunk and its indexes are out. clear() keeps the capacity, so the next
    // chunk need not allocate again.
    chunk.clear();
    chunk_messages.clear();
    chunk_has_message = false;
    chunk_start_time = chunk_end_time = 0;
    return {};
  }

  // One message index per channel, in channel order, each entry pointing into the records; then
  // the chunk's index entry.
  Status message_indexes(McapChunkIndex& index,
                         const std::map<uint16_t, std::vector<std::pair<uint64_t, uint64_t>>>& messages) {
    uint64_t index_start = pos;
    std::vector<uint8_t> idx;
    for (const auto& [channel_id, entries] : messages) {
      idx.clear();
      mcap::Builder ib(idx);
      size_t at = ib.begin_record(op::kMessageIndex);
      ib.u16(channel_id);
      // Byte length of the entries, not their number: each is two 64-bit values, so three messages
      // give 48.
      ib.u32(static_cast<uint32_t>(entries.size() * 16));
      for (const auto& [log_time, offset] : entries) {
        ib.u64(log_time);
        ib.u64(offset);
      }
      ib.end_record(at);
      // Points at the index record about to be written, hence set before emit().
      index.message_index_offsets[channel_id] = pos;
      if (auto r = emit(idx); !r) return r;
    }
    index.message_index_length = pos - index_start;
    chunk_indexes.push_back(std::move(index));
    stats.chunk_count++;
    return {};
  }

  void count_message(uint16_t channel_id, uint64_t log_time) {
    // The first message sets both ends of the range. Starting from the initial 0 instead would
    // hold the minimum at 0: times 50, 20 and 70 have to give 20 to 70.
    if (stats.message_count == 0) {
      stats.message_start_time = stats.message_end_time = log_time;
    } else {
      stats.message_start_time = std::min(stats.message_start_time, log_time);
      stats.message_end_time = std::max(stats.message_end_time, log_time);
    }
    stats.message_count++;
    stats.channel_message_counts[channel_id]++;
  }

  Status finish() {
    if (auto r = close_chunk(); !r) return r;
    std::vector<uint8_t> buf;
    mcap::Builder b(buf);
    size_t at = b.begin_record(op::kDataEnd);
    // Read after the open chunk has been written, so that it covers the whole data section. The
    // flag is cleared before this record is emitted, which keeps the record out of its own CRC.
    b.u32(data_crc);
    b.end_record(at);
    in_data = false;
    if (auto r = emit(buf); !r) return r;

    uint64_t summary_start = pos;
    in_summary = true;
    std::vector<McapSummaryOffset> groups;
    // Writes one run of records of the same kind and notes its place for the summary offsets. A
    // kind with no records leaves the buffer empty and gets neither bytes nor an offset entry.
    auto group = [&](uint8_t opcode, auto&& fill) -> Status {
      buf.clear();
      mcap::Builder gb(buf);
      fill(gb);
      if (buf.empty()) return {};
      groups.push_back({opcode, pos, buf.size()});
      return emit(buf);
    };
    Status r = group(op::kSchema, [&](mcap::Builder& gb) {
      for (const auto& [id, s] : schemas) schema_record(gb, s);
    });
    if (r)
      r = group(op::kChannel, [&](mcap::Builder& gb) {
        for (const auto& [id, c] : channels) channel_record(gb, c);
      });
    if (r)
      r = group(op::kStatistics, [&](mcap::Builder& gb) {
        size_t a = gb.begin_record(op::kStatistics);
        gb.u64(stats.message_count);
        gb.u16(static_cast<uint16_t>(schemas.size()));
        gb.u32(static_cast<uint32_t>(channels.size()));
        gb.u32(stats.attachment_count);
        gb.u32(stats.metadata_count);
        gb.u32(stats.chunk_count);
        gb.u64(stats.message_start_time);
        gb.u64(stats.message_end_time);
        // The byte length of the channel counts is not known yet, so a zero holds its place and is
        // overwritten through `buf`, which `gb` writes to. Two channels take 10 bytes each and
        // give 20.
        size_t m = gb.size();
        gb.u32(0);
        for (const auto& [id, n] : stats.channel_message_counts) {
          gb.u16(id);
          gb.u64(n);
        }
        uint32_t len = static_cast<uint32_t>(gb.size() - m - 4);
        for (int i = 0; i < 4; ++i) buf[m + i] = static_cast<uint8_t>(len >> (8 * i));
        gb.end_record(a);
      });
    if (r)
      r = group(op::kChunkIndex, [&](mcap::Builder& gb) {
        for (const auto& ci : chunk_indexes) {
          size_t a = gb.begin_record(op::kChunkIndex);
          gb.u64(ci.message_start_time);
          gb.u64(ci.message_end_time);
          gb.u64(ci.chunk_start_offset);
          gb.u64(ci.chunk_length);
          // Ten bytes per channel, a 16-bit id and a 64-bit offset, so three channels give 30.
          gb.u32(static_cast<uint32_t>(ci.message_index_offsets.size() * 10));
          for (const auto& [id, off] : ci.message_index_offsets) {
            gb.u16(id);
            gb.u64(off);
          }
          gb.u64(ci.message_index_length);
          gb.string(ci.compression);
          gb.u64(ci.compressed_size);
          gb.u64(ci.uncompressed_size);
          gb.end_record(a);
        }
      });
    if (r)
      r = group(op::kAttachmentIndex, [&](mcap::Builder& gb) {
        for (const auto& ai : attachment_indexes) {
          size_t a = gb.begin_record(op::kAttachmentIndex);
          gb.u64(ai.offset);
          gb.u64(ai.length);
          gb.u64(ai.log_time);
          gb.u64(ai.create_time);
          gb.u64(ai.data_size);
          gb.string(ai.name);
          gb.string(ai.media_type);
          gb.end_record(a);
        }
      });
    if (r)
      r = group(op::kMetadataIndex, [&](mcap::Builder& gb) {
        for (const auto& mi : metadata_indexes) {
          size_t a = gb.begin_record(op::kMetadataIndex);
          gb.u64(mi.offset);
          gb.u64(mi.length);
          gb.string(mi.name);
          gb.end_record(a);
        }
      });
    if (!r) return r;

    uint64_t summary_offset_start = pos;
    buf.clear();
    for (const auto& g : groups) {
      size_t a = b.begin_record(op::kSummaryOffset);
      b.u8(g.group_opcode);
      b.u64(g.group_start);
      b.u64(g.group_length);
      b.end_record(a);
    }
    // Built by hand because it goes out in two parts: the CRC covers the footer's opcode, length
    // and offsets, so these must be emitted before the CRC can be written behind them.
    b.u8(op::kFooter);
    b.u64(20);
    b.u64(summary_start);
    b.u64(summary_offset_start);
    if (auto e = emit(buf); !e) return e;
    // From here on nothing counts towards the summary CRC. Clearing the flag later would add the
    // CRC field and the closing magic to it, though the CRC value has to be settled first.
    in_summary = false;
    buf.clear();
    b.u32(summary_crc);
    b.raw(kMcapMagic, sizeof kMcapMagic);
    if (auto e = emit(buf); !e) return e;
    return flush();
  }
};

const char* McapWriter::library() { return "quorvane-mcap 1.0"; }

McapWriter::McapWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
McapWriter::McapWriter(McapWriter&&) noexcept = default;
// Finishes the file held so far before letting go of it. The result is dropped, as in the
// destructor, so a caller who needs to know whether the ending was written calls finish() first.
McapWriter& McapWriter::operator=(McapWriter&& other) noexcept {
  if (this != &other) {
    if (impl_ && !impl_->finished && !impl_->failed) (void)finish();
    impl_ = std::move(other.impl_);
  }
  return *this;
}

McapWriter::~McapWriter() {
  // A moved-from writer has no Impl and is passed over, as is one that failed or was finished
  // already.
  if (impl_ && !impl_->finished && !impl_->failed) (void)finish();
}

qv::Result<McapWriter, Error> McapWriter::create(std::unique_ptr<OutputFile> file, McapCompression compression) {
  auto impl = std::make_unique<Impl>();
  impl->file = std::move(file);
  impl->compression = compression;
  // The extra 64 KiB is for the overshoot: a chunk is closed only when a message arrives after it
  // has passed kChunkSize.
  impl->chunk.reserve(kChunkSize + 64 * 1024);
  std::vector<uint8_t> buf(kMcapMagic, kMcapMagic + sizeof kMcapMagic);
  mcap::Builder b(buf);
  size_t at = b.begin_record(op::kHeader);
  b.string("");
  b.string(library());
  b.end_record(at);
  Status r = impl->emit(buf);
  // Flushed at once so that a file that cannot be written shows up here and not at some later
  // record.
  if (r) r = impl->flush();
  if (!r) {
    impl->failed = true;
    return qv::fail(map_mcap_error(std::move(r).error()));
  }
  return McapWriter(std::move(impl));
}

// Continues a file that already has its beginning: no magic or header is written. `pos` must be
// where the next write lands and `data_crc` the CRC of everything before it. The schema and
// channel maps start empty, so they have to be declared again before adopt_chunk() or message()
// can refer to them.
qv::Result<McapWriter, Error> McapWriter::resume(std::unique_ptr<OutputFile> file, uint64_t pos, uint32_t data_crc,
                                                 McapCompression compression) {
  auto impl = std::make_unique<Impl>();
  impl->file = std::move(file);
  impl->compression = compression;
  impl->chunk.reserve(kChunkSize + 64 * 1024);
  impl->pos = pos;
  impl->data_crc = data_crc;
  return McapWriter(std::move(impl));
}

namespace {

// Runs one writer step: a writer that failed or finished takes no more records.
template <typename Impl, typename F>
qv::Result<void, Error> step(Impl& impl, F&& f) {
  if (impl.failed) return qv::fail(Error::message(kIoText));
  if (impl.finished) return qv::fail(Error::message("the MCAP writer is already finished"));
  Status r = f();
  if (!r) {
    // Only an I/O failure ends the writer, since part of a record may be in the file. A refused
    // record, such as a message on an unknown channel, leaves it usable.
    if (r.error().kind == McapError::Kind::Other && r.error().text == kIoText) impl.failed = true;
    return qv::fail(map_mcap_error(std::move(r).error()));
  }
  return {};
}

}  // namespace

qv::Result<void, Error> McapWriter::schema(const Schema& s) {
  return step(*impl_, [&]() -> Status {
    // Id 0 is how a channel says that it has no schema, so no schema may take it.
    if (s.id == 0) return qv::fail(McapError::other("Schema has an ID of 0"));
    auto it = impl_->schemas.find(s.id);
    if (it != impl_->schemas.end()) {
      // Repeating an identical schema is harmless and writes nothing; the same id with other
      // content is refused, because readers look schemas up by id.
      if (it->second == s) return {};
      return qv::fail(McapError::other(fmt::format("Schema `{}` has multiple records that don't match.", s.name)));
    }
    impl_->schemas.emplace(s.id, s);
    mcap::Builder b(impl_->chunk);
    impl_->schema_record(b, s);
    return {};
  });
}

qv::Result<void, Error> McapWriter::channel(const Channel& c) {
  return step(*impl_, [&]() -> Status {
    if (c.schema_id != 0 && !impl_->schemas.contains(c.schema_id)) {
      return qv::fail(McapError::other(fmt::format("Channel `{}` referenced unknown schema {}", c.topic, c.schema_id)));
    }
    auto it = impl_->channels.find(c.id);
    if (it != impl_->channels.end()) {
      if (it->second == c) return {};
      return qv::fail(McapError::other(fmt::format("Channel `{}` has multiple records that don't match.", c.topic)));
    }
    impl_->channels.emplace(c.id, c);
    mcap::Builder b(impl_->chunk);
    impl_->channel_record(b, c);
    return {};
  });
}

qv::Result<void, Error> McapWriter::message(const McapMessageView& m) {
  return step(*impl_, [&]() -> Status {
    Impl& w = *impl_;
    if (!w.channels.contains(m.channel_id)) {
      return qv::fail(
          McapError::other(fmt::format("Message {} referenced unknown channel {}", m.sequence, m.channel_id)));
    }
    // Checked before the message is added, so a chunk runs past the limit by at least part of its
    // last record and a message is not split between chunks.
    if (w.chunk.size() > kChunkSize) {
      if (auto r = w.close_chunk(); !r) return r;
    }
    uint64_t offset = w.chunk.size();
    mcap::Builder b(w.chunk);
    b.u8(op::kMessage);
    // The fixed fields take 2 + 4 + 8 + 8 = 22 bytes, so a payload of 100 gives a length of 122.
    b.u64(22 + m.data.size());
    b.u16(m.channel_id);
    b.u32(m.sequence);
    b.u64(m.log_time);
    b.u64(m.publish_time);
    b.raw(m.data.data(), m.data.size());
    w.chunk_messages[m.channel_id].emplace_back(m.log_time, offset);
    if (!w.chunk_has_message) {
      w.chunk_start_time = w.chunk_end_time = m.log_time;
      w.chunk_has_message = true;
    } else {
      w.chunk_start_time = std::min(w.chunk_start_time, m.log_time);
      w.chunk_end_time = std::max(w.chunk_end_time, m.log_time);
    }
    w.count_message(m.channel_id, m.log_time);
    return {};
  });
}

// Copies a finished chunk record byte for byte, still compressed, and writes fresh message indexes
// for it, since their file offsets change. The offsets inside the entries stay valid because they
// count from the start of the uncompressed records.
qv::Result<void, Error> McapWriter::copy_chunk(const McapChunkCopy& c) {
  std::error_code read_error;
  auto copied = step(*impl_, [&]() -> Status {
    Impl& w = *impl_;
    // All channels are checked before anything is written, so a refusal here leaves both the file
    // and the open chunk untouched.
    for (const auto& [channel_id, entries] : c.messages) {
      if (!w.channels.contains(channel_id)) {
        return qv::fail(McapError::other(fmt::format("Message index referenced unknown channel {}", channel_id)));
      }
    }
    // The open chunk may hold the schemas and channels that the copied messages need, so it goes
    // first.
    if (auto r = w.close_chunk(); !r) return r;
    McapChunkIndex index;
    index.message_start_time = c.message_start_time;
    index.message_end_time = c.message_end_time;
    index.chunk_start_offset = w.pos;
    index.chunk_length = c.length;
    index.compression = c.compression;
    index.compressed_size = c.compressed_size;
    index.uncompressed_size = c.uncompressed_size;
    // A piece at a time, so that a chunk of any size costs no more memory than the flush size.
    const size_t room = static_cast<size_t>(std::min<uint64_t>(c.length, kFlushSize));
    if (w.piece.size() < room) w.piece.resize(room);
    for (uint64_t done = 0; done < c.length;) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(w.piece.size(), c.length - done));
      if (auto r = c.source->read_at(c.offset + done, w.piece.data(), n); !r) {
        // A Status has no place for the system error, so it is kept aside and replaces the general
        // I/O text once step() has marked the writer as failed.
        read_error = r.error();
        return qv::fail(McapError::other(kIoText));  // part of the record may be written: the writer fails
      }
      if (auto r = w.emit(w.piece.data(), n); !r) return r;
      done += n;
    }
    if (auto r = w.message_indexes(index, c.messages); !r) return r;
    for (const auto& [channel_id, entries] : c.messages) {
      for (const auto& [log_time, offset] : entries) w.count_message(channel_id, log_time);
    }
    return {};
  });
  if (!copied && read_error) return qv::fail(Error::io(read_error));
  return copied;
}

// Lists a chunk that is already in the file, as after resume(). It writes nothing: the index entry
// and the message counts are only taken up for the summary.
qv::Result<void, Error> McapWriter::adopt_chunk(
    McapChunkIndex index, const std::map<uint16_t, std::vector<std::pair<uint64_t, uint64_t>>>& messages) {
  return step(*impl_, [&]() -> Status {
    Impl& w = *impl_;
    for (const auto& [channel_id, entries] : messages) {
      if (!w.channels.contains(channel_id)) {
        return qv::fail(McapError::other(fmt::format("Message index referenced unknown channel {}", channel_id)));
      }
    }
    // An adopted chunk has to start before the current position, as anything at or after it is
    // still to be written.
    if (index.chunk_start_offset >= w.pos) return qv::fail(McapError::other("an adopted chunk lies past the file"));
    for (const auto& [channel_id, entries] : messages) {
      for (const auto& [log_time, offset] : entries) w.count_message(channel_id, log_time);
    }
    w.chunk_indexes.push_back(std::move(index));
    w.stats.chunk_count++;
    return {};
  });
}

// Only the summary entry and the count are added; the attachment record itself is already in the
// file.
qv::Result<void, Error> McapWriter::adopt_attachment(McapAttachmentIndex index) {
  return step(*impl_, [&]() -> Status {
    impl_->attachment_indexes.push_back(std::move(index));
    impl_->stats.attachment_count++;
    return {};
  });
}

qv::Result<void, Error> McapWriter::adopt_metadata(McapMetadataIndex index) {
  return step(*impl_, [&]() -> Status {
    impl_->metadata_indexes.push_back(std::move(index));
    impl_->stats.metadata_count++;
    return {};
  });
}

// Includes bytes still waiting in `out` but not the open chunk, which gets its place when it is
// closed.
uint64_t McapWriter::position() const { return impl_->pos; }

qv::Result<void, Error> McapWriter::attachment(const Attachment& a) {
  return step(*impl_, [&]() -> Status {
    Impl& w = *impl_;
    if (auto r = w.close_chunk(); !r) return r;
    std::vector<uint8_t> head;
    mcap::Builder b(head);
    b.u8(op::kAttachment);
    // The last 4 are the CRC at the end. A 10-byte name, a 16-byte media type and 100 bytes of
    // data give 162, and the index adds 9 for opcode and length: 171.
    uint64_t content = 8 + 8 + 4 + a.name.size() + 4 + a.media_type.size() + 8 + a.data.size() + 4;
    b.u64(content);
    b.u64(a.log_time);
    b.u64(a.create_time);
    b.string(a.name);
    b.string(a.media_type);
    b.u64(a.data.size());
    // Skips the opcode and length and covers everything from the log time to the end of the data,
    // in the order it is written.
    uint32_t crc = crc32_update(0, head.data() + 9, head.size() - 9);
    crc = crc32_update(crc, a.data.data(), a.data.size());
    McapAttachmentIndex index{w.pos, 9 + content, a.log_time, a.create_time, a.data.size(), a.name, a.media_type};
    if (auto r = w.emit(head); !r) return r;
    if (auto r = w.emit(a.data); !r) return r;
    uint8_t tail[4];
    for (int i = 0; i < 4; ++i) tail[i] = static_cast<uint8_t>(crc >> (8 * i));
    if (auto r = w.emit(tail, 4); !r) return r;
    w.attachment_indexes.push_back(std::move(index));
    w.stats.attachment_count++;
    return {};
  });
}

qv::Result<void, Error> McapWriter::metadata(const std::string& name, const StringMap& entries) {
  return step(*impl_, [&]() -> Status {
    Impl& w = *impl_;
    // Metadata lies outside chunks, so the open one is written first; only then is `pos` the
    // offset of this record.
    if (auto r = w.close_chunk(); !r) return r;
    std::vector<uint8_t> buf;
    mcap::Builder b(buf);
    size_t at = b.begin_record(op::kMetadata);
    b.string(name);
    b.string_map(entries);
    b.end_record(at);
    McapMetadataIndex index{w.pos, buf.size(), name};
    if (auto r = w.emit(buf); !r) return r;
    w.metadata_indexes.push_back(std::move(index));
    w.stats.metadata_count++;
    return {};
  });
}

qv::Result<void, Error> McapWriter::finish() {
  auto r = step(*impl_, [&]() -> Status { return impl_->finish(); });
  // Set even when finishing failed, so that neither a second call nor the destructor tries to
  // write another ending. Later calls return an error.
  impl_->finished = true;
  return r;
}

}  // namespace format
