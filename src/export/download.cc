#include "export/download.h"

#include <fmt/core.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <new>

#include "api/cancel.h"
#include "api/client.h"
#include "api/stream.h"
#include "export/partials.h"
#include "export/progress.h"
#include "export/sinks.h"
#include "export/staging.h"
#include "format/bag_reader.h"
#include "format/bag_record.h"
#include "format/bag_writer.h"
#include "format/crc32.h"
#include "format/file.h"
#include "format/mcap_read.h"
#include "format/mcap_records.h"
#include "records/timestamp.h"

namespace export_ {

api::OffsetDateTime offset_date_time(const records::DateTime& t) {
  using namespace std::chrono;
  const sys_days day{year{t.year} / month{t.month} / t.day};
  const sys_seconds local = day + hours(t.hour) + minutes(t.minute) + seconds(t.second);
  return api::OffsetDateTime{local.time_since_epoch().count(), t.nanosecond, t.offset_seconds};
}

qv::Result<std::optional<api::OffsetDateTime>, std::string> request_time(const std::optional<std::string>& text,
                                                                         std::string_view label) {
  auto parsed = records::parse_timestamp_value(text.value_or(""), label);
  if (!parsed) return qv::fail(std::move(parsed).error());
  if (!*parsed) return std::optional<api::OffsetDateTime>();
  return std::optional<api::OffsetDateTime>(offset_date_time(**parsed));
}

namespace fs = std::filesystem;
using api::ApiError;

namespace {

constexpr int kStagingNames = 100;

api::OffsetDateTime utc_from_nanos(std::uint64_t nanos) {
  api::OffsetDateTime t;
  t.local_seconds = static_cast<std::int64_t>(nanos / 1'000'000'000);
  t.nanosecond = static_cast<std::uint32_t>(nanos % 1'000'000'000);
  return t;
}

api::OffsetDateTime utc_from(const cli::WallClock& now) {
  const std::int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now().time_since_epoch()).count();
  return utc_from_nanos(ns < 0 ? 0 : static_cast<std::uint64_t>(ns));
}

qv::Result<std::unique_ptr<format::SeamFile>, format::Error> open_input(const fs::path& p, qv::FileSystem& files) {
  auto f = files.open_read(p);
  if (!f) return qv::fail(format::Error::io(f.error()));
  return std::make_unique<format::SeamFile>(std::move(f).value());
}

qv::Result<std::unique_ptr<format::SeamFile>, format::Error> create_output(const fs::path& p, qv::FileSystem& files) {
  auto f = create_export_file(p, files);
  if (!f) return qv::fail(format::Error::io(f.error()));
  return std::make_unique<format::SeamFile>(std::move(f).value());
}

// An MCAP partial is read once with the writer's reference checks, and stays as it came: the
// merge reads the partial itself up to where it was cut, so rewriting it would only cost a second
// compression of every byte, and copying it into a writer a copy of every message.
qv::Result<ReindexResult, format::Error> reindex_mcap(const fs::path& path, qv::FileSystem& files) {
  auto in = open_input(path, files);
  if (!in) return qv::fail(std::move(in).error());
  McapCheckSink count;
  auto complete = format::read_mcap_inner(**in, count, true);
  if (!complete) return qv::fail(std::move(complete).error());
  return ReindexResult{*complete, {count.last_log_time, count.message_count, count.definitions()}};
}

qv::Result<ReindexResult, format::Error> reindex_bag(const fs::path& path, const fs::path& reindexed,
                                                     bool ended_cleanly, qv::FileSystem& files) {
  auto in = open_input(path, files);
  if (!in) return qv::fail(std::move(in).error());
  auto out = create_output(reindexed, files);
  if (!out) return qv::fail(std::move(out).error());
  auto writer = format::RosbagWriter::create(std::move(out).value());
  if (!writer) return qv::fail(std::move(writer).error());
  BagFileSink sink(*writer);
  auto complete = format::read_rosbag_recover(**in, sink, ended_cleanly);
  if (!complete) {
    // A stream cut before its bag header record was whole brought no data: a break like any other.
    const bool cut_in_header =
        !ended_cleanly && format::is_eof_error(complete.error()) && sink.message_count() == 0 && !sink.saw_connection();
    if (!cut_in_header) return qv::fail(std::move(complete).error());
    complete = false;
  }
  if (auto r = writer->finish(); !r) return qv::fail(std::move(r).error());
  if (auto r = files.rename(reindexed, path); !r) return qv::fail(format::Error::io(r.error()));
  return ReindexResult{*complete, {sink.last_time(), sink.message_count(), std::nullopt}};
}

std::string_view compression_name(format::McapCompression c) {
  switch (c) {
    case format::McapCompression::Zstd:
      return "zstd";
    case format::McapCompression::Lz4:
      return "lz4";
    case format::McapCompression::None:
      return "";
  }
  return "";
}

format::Error unrecognized_format(const std::string& output_format) {
  return format::Error::message(fmt::format("unrecognized export format: {}", output_format));
}

// The cutoff of partial i: messages at its last log time come from the next partial with
// messages, when there is one.
std::uint64_t cutoff_of(const std::vector<PartialExport>& partials, std::size_t i) {
  for (std::size_t j = i + 1; j < partials.size(); ++j) {
    if (partials[j].message_count > 0) {
      return partials[i].last_log_time == 0 ? 0 : partials[i].last_log_time - 1;
    }
  }
  return partials[i].last_log_time;
}

std::uint64_t u64_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
  return v;
}

std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
  return v;
}

// A chunk of a partial that may go into the merged file as it stands, with the message indexes
// right after it.
struct WholeChunk {
  format::McapChunkIndex index;  // offsets as in the partial
  std::map<std::uint16_t, std::vector<std::pair<std::uint64_t, std::uint64_t>>> messages;
  std::uint64_t end = 0;  // where the record after its message indexes starts
};

// Record heads and chunks of a partial, read at their offsets.
class PartialRecords {
 public:
  PartialRecords(format::SeamFile& file, std::uint64_t size) : file_(file), size_(size) {}

  std::uint64_t size() const { return size_; }

  bool fetch(std::uint64_t at, std::uint64_t n, std::vector<std::uint8_t>& into) {
    if (at > size_ || n > size_ - at) return false;
    into.resize(static_cast<std::size_t>(n));
    return file_.read_at(at, into.data(), into.size()).ok();
  }

  // The opcode and length of the record at `at`, when its opening is there.
  std::optional<std::pair<std::uint8_t, std::uint64_t>> head(std::uint64_t at) {
    if (!fetch(at, 9, head_)) return std::nullopt;
    return std::pair{head_[0], u64_at(head_, 1)};
  }

  // The chunk at `at` (of record length `len`) when all of its messages are at `cutoff` or
  // before, its compression is `compression`, and its message indexes and the record after them
  // are all there (else some of its messages may be missing).
  std::optional<WholeChunk> whole_chunk(std::uint64_t at, std::uint64_t len, std::uint64_t cutoff,
                                        std::string_view compression) {
    if (len < 40 || len > size_ - at - 9 || !fetch(at + 9, 32, fixed_)) return std::nullopt;
    WholeChunk chunk;
    format::McapChunkIndex& index = chunk.index;
    index.message_start_time = u64_at(fixed_, 0);
    index.message_end_time = u64_at(fixed_, 8);
    index.uncompressed_size = u64_at(fixed_, 16);
    const std::uint32_t name_len = u32_at(fixed_, 28);
    if (index.message_end_time > cutoff || std::uint64_t{32} + name_len + 8 > len) return std::nullopt;
    if (!fetch(at + 9 + 32, name_len + 8u, body_)) return std::nullopt;
    index.compression.assign(body_.begin(), body_.begin() + name_len);
    if (index.compression != compression) return std::nullopt;
    index.compressed_size = u64_at(body_, name_len);
    index.chunk_start_offset = at;
    index.chunk_length = 9 + len;
    std::uint64_t next = at + 9 + len;
    for (;;) {
      auto h = head(next);
      if (!h) return std::nullopt;
      if (h->first != format::op::kMessageIndex) break;
      const std::uint64_t body_len = h->second;
      if (body_len < 6 || !fetch(next + 9, body_len, body_)) return std::nullopt;
      const std::uint16_t channel = static_cast<std::uint16_t>(body_[0] | body_[1] << 8);
      const std::uint64_t bytes = u32_at(body_, 2);
      if (bytes % 16 != 0 || bytes > body_len - 6) return std::nullopt;
      auto& entries = chunk.messages[channel];
      for (std::uint64_t e = 6; e < 6 + bytes; e += 16) {
        entries.emplace_back(u64_at(body_, static_cast<std::size_t>(e)),
                             u64_at(body_, static_cast<std::size_t>(e + 8)));
      }
      index.message_index_offsets[channel] = next;
      next += 9 + body_len;
    }
    if (chunk.messages.empty()) return std::nullopt;
    index.message_index_length = next - (at + 9 + len);
    chunk.end = next;
    return chunk;
  }

 private:
  format::SeamFile& file_;
  std::uint64_t size_;
  std::vector<std::uint8_t> head_, fixed_, body_;
};

// A partial as the merge's reader sees it. A chunk whose messages are all kept, whose ids stay as
// they are and whose compression is the merged file's is written into the merged file as it
// stands, with index entries from the message indexes after it, and both are passed over: the
// reader never decompresses it. As the reader then misses bytes of the data section (or the file
// holds only some of a partial's), the data end record reaches it without its CRC (which the
// reindex checked).
class ChunkCopyingInput final : public format::InputFile {
 public:
  ChunkCopyingInput(format::SeamFile& file, std::uint64_t size, McapMergeSink& sink, format::McapWriter& writer,
                    std::string_view compression)
      : file_(file), records_(file, size), size_(size), sink_(sink), writer_(writer), compression_(compression) {}

  qv::Result<std::size_t, std::error_code> read(std::uint8_t* dst, std::size_t n) override {
    while (scanning_ && pos_ == next_ && pos_ < size_) {
      auto stepped = step();
      if (!stepped) return qv::fail(stepped.error());
    }
    const std::uint64_t limit = scanning_ ? std::min(next_, size_) : size_;
    const std::size_t m = static_cast<std::size_t>(std::min<std::uint64_t>(n, limit - pos_));
    if (m == 0) return std::size_t{0};
    if (auto r = file_.read_at(pos_, dst, m); !r) return qv::fail(r.error());
    for (std::uint64_t at = std::max(pos_, crc_at_); at < std::min(pos_ + m, crc_at_ + 4); ++at) dst[at - pos_] = 0;
    pos_ += m;
    return m;
  }

  // A failure of the merged file's writer, which ended a read.
  std::optional<format::Error>& failure() { return failure_; }

 private:
  // At a record's start: copies it when it is such a chunk, or notes where the next one starts.
  qv::Result<void, std::error_code> step() {
    if (pos_ == 0) {
      next_ = sizeof format::kMcapMagic;
      return {};
    }
    auto head = records_.head(pos_);
    if (!head) {
      scanning_ = false;  // cut inside a record's opening: the reader sees it as it is
      return {};
    }
    const auto [op, len] = *head;
    if (op == format::op::kChunk) {
      auto copied = copy_chunk(len);
      if (!copied) return qv::fail(copied.error());
      if (*copied) return {};
    }
    if (op == format::op::kDataEnd) {
      crc_at_ = pos_ + 9;
      scanning_ = false;
    }
    if (op == format::op::kFooter || len > size_ - pos_ - 9) scanning_ = false;
    next_ = pos_ + 9 + len;
    return {};
  }

  // True when the chunk at pos_ (of record length `len`) was copied and passed over.
  qv::Result<bool, std::error_code> copy_chunk(std::uint64_t len) {
    if (!sink_.keeps_ids()) return false;
    auto chunk = records_.whole_chunk(pos_, len, sink_.cutoff(), compression_);
    if (!chunk) return false;
    format::McapChunkCopy copy;
    copy.message_start_time = chunk->index.message_start_time;
    copy.message_end_time = chunk->index.message_end_time;
    copy.uncompressed_size = chunk->index.uncompressed_size;
    copy.compressed_size = chunk->index.compressed_size;
    copy.compression = std::move(chunk->index.compression);
    copy.source = &file_;
    copy.offset = pos_;
    copy.length = 9 + len;
    copy.messages = std::move(chunk->messages);
    if (!defined_) {
      if (auto r = sink_.define_all(); !r) return fail(std::move(r).error());
      defined_ = true;
    }
    if (auto r = writer_.copy_chunk(copy); !r) return fail(std::move(r).error());
    pos_ = next_ = chunk->end;
    return true;
  }

  qv::Result<bool, std::error_code> fail(format::Error e) {
    failure_ = std::move(e);
    return qv::fail(std::make_error_code(std::errc::io_error));
  }

  format::SeamFile& file_;
  PartialRecords records_;
  std::uint64_t size_;
  McapMergeSink& sink_;
  format::McapWriter& writer_;
  std::string_view compression_;
  std::uint64_t pos_ = 0;
  std::uint64_t next_ = 0;  // where the next record starts
  bool scanning_ = true;    // until the data end record, or bytes that are not whole records
  std::uint64_t crc_at_ = UINT64_MAX;
  bool defined_ = false;
  std::optional<format::Error> failure_;
};

// The records at the start of the first partial with messages that the merged file can keep
// where they lie: the header, then whole chunks (as the merge would copy them), their message
// indexes, definitions, attachments and metadata, up to the first record that is none of these.
struct KeptPrefix {
  std::uint64_t header_end = 0;                                  // where the records after the header start
  std::uint64_t end = 0;                                         // the first byte not kept
  std::vector<std::pair<std::uint64_t, std::uint64_t>> chunks;   // offset, and the length its opening gives
  std::vector<std::pair<std::uint64_t, std::uint64_t>> records;  // attachments and metadata: offset, length
};

// Past this many bytes after the kept records, the merge does not keep them in place: they are
// copied aside before the merged file's records are written over them.
constexpr std::uint64_t kMaxUnkeptTail = 64u << 20;

std::optional<KeptPrefix> kept_prefix(PartialRecords& records, std::uint64_t cutoff, std::string_view compression) {
  KeptPrefix kept;
  std::uint64_t at = sizeof format::kMcapMagic;
  auto header = records.head(at);
  if (!header || header->first != format::op::kHeader || header->second > records.size() - at - 9) {
    return std::nullopt;
  }
  at = kept.header_end = at + 9 + header->second;
  for (;;) {
    auto head = records.head(at);
    if (!head || head->second > records.size() - at - 9) break;
    const auto [op, len] = *head;
    if (op == format::op::kChunk) {
      auto chunk = records.whole_chunk(at, len, cutoff, compression);
      if (!chunk) break;
      kept.chunks.emplace_back(at, len);
      at = chunk->end;
      continue;
    }
    if (op == format::op::kAttachment || op == format::op::kMetadata) {
      kept.records.emplace_back(at, 9 + len);
    } else if (op != format::op::kSchema && op != format::op::kChannel && op != format::op::kMessageIndex) {
      break;
    }
    at += 9 + len;
  }
  kept.end = at;
  if (kept.chunks.empty() || records.size() - kept.end > kMaxUnkeptTail) return std::nullopt;
  return kept;
}

// The merged file's bytes from a position on, written into the partial it keeps in place.
class PlacedOutput final : public format::OutputFile {
 public:
  PlacedOutput(qv::File& file, std::uint64_t at) : file_(file), at_(at) {}

  qv::Result<void, std::error_code> write(const std::uint8_t* src, std::size_t n) override {
    if (auto r = file_.write_at(at_, src, n); !r) return r;
    at_ += n;
    return {};
  }

 private:
  qv::File& file_;
  std::uint64_t at_;
};

// Records a partial keeps in place that the merged file's summary lists, through the sink (for
// the digests that drop later copies) and the writer (for their index entries).
class KeptRecords final : public format::RecordSink {
 public:
  KeptRecords(McapMergeSink& sink, format::McapWriter& writer) : sink_(sink), writer_(writer) {}
  void at(std::uint64_t offset, std::uint64_t length) {
    offset_ = offset;
    length_ = length;
  }
  qv::Result<void, format::Error> schema(format::Schema) override { return {}; }
  qv::Result<void, format::Error> channel(format::Channel) override { return {}; }
  qv::Result<void, format::Error> message(const format::McapMessageView&) override { return {}; }
  qv::Result<void, format::Error> attachment(format::Attachment a) override {
    sink_.adopt_attachment(a);
    return writer_.adopt_attachment(
        {offset_, length_, a.log_time, a.create_time, a.data.size(), std::move(a.name), std::move(a.media_type)});
  }
  qv::Result<void, format::Error> metadata(std::string name, format::StringMap entries) override {
    sink_.adopt_metadata(name, entries);
    return writer_.adopt_metadata({offset_, length_, std::move(name)});
  }

 private:
  McapMergeSink& sink_;
  format::McapWriter& writer_;
  std::uint64_t offset_ = 0, length_ = 0;
};

qv::Result<void, format::Error> read_partial(format::SeamFile& in, McapMergeSink& sink, format::McapWriter& writer,
                                             std::string_view compression) {
  // Partials stay as they arrived; the reindex checked them up to where they were cut.
  auto size = in.size();
  if (!size) return qv::fail(format::Error::io(size.error()));
  ChunkCopyingInput copying(in, *size, sink, writer, compression);
  auto r = format::read_mcap_inner(copying, sink, true);
  if (copying.failure()) return qv::fail(std::move(*copying.failure()));
  if (!r) return qv::fail(std::move(r).error());
  return {};
}

// Hands the bytes of `in` from `from` to `to` to `use`, at most 1 MiB at a time.
template <class Use>
qv::Result<void, format::Error> each_piece(format::SeamFile& in, std::uint64_t from, std::uint64_t to, Use&& use) {
  std::vector<std::uint8_t> buf(std::min<std::uint64_t>(to - from, 1u << 20));
  for (std::uint64_t at = from; at < to;) {
    const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), to - at));
    if (auto r = in.read_at(at, buf.data(), k); !r) return qv::fail(format::Error::io(r.error()));
    if (auto r = use(buf.data(), k); !r) return r;
    at += k;
  }
  return {};
}

// The CRC of a file's first `n` bytes.
qv::Result<std::uint32_t, format::Error> crc_of_first(format::SeamFile& in, std::uint64_t n) {
  std::uint32_t crc = 0;
  auto r = each_piece(in, 0, n, [&](const std::uint8_t* p, std::size_t k) -> qv::Result<void, format::Error> {
    crc = format::crc32_update(crc, p, k);
    return {};
  });
  if (!r) return qv::fail(std::move(r).error());
  return crc;
}

// What the merge reads of a partial it keeps in place besides the kept records, its opening and
// the records after them, copied into a file of its own: the merged file's records are written
// over those, and may outgrow them many times (a chunk decompressed), so they go aside first.
qv::Result<std::unique_ptr<format::SeamFile>, format::Error> set_aside(format::SeamFile& in, std::uint64_t size,
                                                                       const KeptPrefix& kept, const fs::path& rest,
                                                                       qv::FileSystem& files) {
  auto out = create_output(rest, files);
  if (!out) return qv::fail(std::move(out).error());
  auto write = [&](const std::uint8_t* p, std::size_t k) -> qv::Result<void, format::Error> {
    if (auto r = (*out)->write(p, k); !r) return qv::fail(format::Error::io(r.error()));
    return {};
  };
  if (auto r = each_piece(in, 0, kept.header_end, write); !r) return qv::fail(std::move(r).error());
  if (auto r = each_piece(in, kept.end, size, write); !r) return qv::fail(std::move(r).error());
  return std::move(out).value();
}

// The partials from `from` on into `writer`, each removed once merged.
qv::Result<void, format::Error> merge_from(const std::vector<PartialExport>& partials, std::size_t from,
                                           McapMergeSink& sink, format::McapWriter& writer,
                                           std::string_view compression, qv::FileSystem& files) {
  for (std::size_t i = from; i < partials.size(); ++i) {
    if (partials[i].message_count == 0) continue;
    sink.prepare(cutoff_of(partials, i), partials[i].definitions ? &*partials[i].definitions : nullptr);
    auto in = open_input(partials[i].path, files);
    if (!in) return qv::fail(std::move(in).error());
    if (auto r = read_partial(**in, sink, writer, compression); !r) return r;
    // Gone once merged, so its cached pages are free for the merged file's writes; a failure
    // leaves it to the staging directory's removal.
    in->reset();
    (void)files.remove(partials[i].path);
  }
  return {};
}

// The merged file as the first partial with messages itself, when its opening records can stay
// where they lie (nullopt when they cannot): the rest of it and the later partials are written
// after them, and the partial becomes `output`. Most of a twice-cut export is then written once.
std::optional<qv::Result<void, format::Error>> merge_in_place(const std::vector<PartialExport>& partials,
                                                              std::size_t first, const fs::path& output,
                                                              format::McapCompression compression,
                                                              qv::FileSystem& files) {
  const PartialExport& partial = partials[first];
  if (!partial.definitions) return std::nullopt;
  const std::string_view name = compression_name(compression);
  const std::uint64_t cutoff = cutoff_of(partials, first);
  auto opened = files.open_update(partial.path);
  if (!opened) return std::nullopt;  // the merge then writes a file of its own
  format::SeamFile in(std::move(opened).value());
  auto size = in.size();
  if (!size) return qv::fail(format::Error::io(size.error()));
  PartialRecords records(in, *size);
  auto kept = kept_prefix(records, cutoff, name);
  if (!kept) return std::nullopt;

  auto crc = crc_of_first(in, kept->end);
  if (!crc) return qv::fail(std::move(crc).error());
  const fs::path rest_path = fs::path(partial.path).replace_extension("rest");
  auto rest = set_aside(in, *size, *kept, rest_path, files);
  if (!rest) return qv::fail(std::move(rest).error());
  auto writer =
      format::McapWriter::resume(std::make_unique<PlacedOutput>(in.file(), kept->end), kept->end, *crc, compression);
  if (!writer) return qv::fail(std::move(writer).error());
  McapMergeSink sink(*writer);
  sink.prepare(cutoff, &*partial.definitions);
  if (auto r = sink.define_all(); !r) return r;
  // Read again one by one, before anything is written after them, so that the index entries of
  // only one chunk are held at a time.
  for (const auto& [offset, length] : kept->chunks) {
    auto chunk = records.whole_chunk(offset, length, cutoff, name);
    if (!chunk) return qv::fail(format::Error::io(std::make_error_code(std::errc::io_error)));
    if (auto r = writer->adopt_chunk(std::move(chunk->index), chunk->messages); !r) return r;
  }
  KeptRecords adopted(sink, *writer);
  std::vector<std::uint8_t> record;
  for (const auto& [offset, length] : kept->records) {
    if (!records.fetch(offset, length, record))
      return qv::fail(format::Error::io(std::make_error_code(std::errc::io_error)));
    adopted.at(offset, length);
    bool from_sink = false;
    const std::span<const std::uint8_t> body(record.data() + 9, record.size() - 9);
    if (auto r = format::dispatch_mcap_record(record[0], body, false, adopted, from_sink); !r) return r;
  }
  if (auto r = read_partial(**rest, sink, *writer, name); !r) return r;
  rest->reset();
  (void)files.remove(rest_path);
  if (auto r = merge_from(partials, first + 1, sink, *writer, name, files); !r) return r;
  if (auto r = writer->finish(); !r) return r;
  if (auto r = in.file().truncate(writer->position()); !r) return qv::fail(format::Error::io(r.error()));
  if (auto r = in.file().close(); !r) return qv::fail(format::Error::io(r.error()));
  if (auto r = files.rename(partial.path, output); !r) return qv::fail(format::Error::io(r.error()));
  return qv::Result<void, format::Error>{};
}

qv::Result<void, format::Error> merge_mcap(const std::vector<PartialExport>& partials, const fs::path& output,
                                           format::McapCompression compression, qv::FileSystem& files) {
  std::size_t first = 0;
  while (first < partials.size() && partials[first].message_count == 0) ++first;
  if (first < partials.size()) {
    if (auto merged = merge_in_place(partials, first, output, compression, files)) return std::move(*merged);
  }
  auto out = create_output(output, files);
  if (!out) return qv::fail(std::move(out).error());
  auto writer = format::McapWriter::create(std::move(out).value(), compression);
  if (!writer) return qv::fail(std::move(writer).error());
  McapMergeSink sink(*writer);
  if (auto r = merge_from(partials, 0, sink, *writer, compression_name(compression), files); !r) return r;
  return writer->finish();
}

// One attempt: streams the reply body into `file`. True when the stream ended cleanly, false when
// the transport broke after some bytes of this attempt.
qv::Result<bool, ApiError> download_response(const api::StreamRequest& request, const api::QuorvaneClient& client,
                                             qv::File& file, const api::CancellationToken& cancel,
                                             ExportProgress& progress) {
  std::uint64_t received = 0;
  auto stream = client.stream_with_cancellation(request, cancel);
  if (!stream) return qv::fail(std::move(stream).error());
  for (;;) {
    auto chunk = stream->next_chunk();
    if (!chunk) {
      if (chunk.error().kind() == ApiError::Kind::RequestError && received > 0) return false;
      return qv::fail(std::move(chunk).error());
    }
    if (!*chunk) return true;
    const std::string_view bytes = **chunk;
    received += bytes.size();
    if (auto w = file.write(bytes); !w) return qv::fail(ApiError::io(w.error()));
    progress.advance(bytes.size());
  }
}

struct Attempts {
  Attempts(api::StreamRequest r, const api::QuorvaneClient& c, const api::CancellationToken& t, ExportProgress& p,
           bool trust, qv::FileSystem& f, const cli::WallClock& clock, fs::path dir)
      : request(std::move(r)),
        client(c),
        cancel(t),
        progress(p),
        trust_end_magic(trust),
        files(f),
        now(clock),
        staging(std::move(dir)),
        initial_start(request.start) {}

  api::StreamRequest request;
  const api::QuorvaneClient& client;
  const api::CancellationToken& cancel;
  ExportProgress& progress;
  bool trust_end_magic;
  qv::FileSystem& files;
  const cli::WallClock& now;
  fs::path staging;

  std::optional<api::OffsetDateTime> initial_start;
  std::vector<PartialExport> partials;
  std::uint8_t empty_in_a_row = 0;
  std::uint8_t repeated_starts = 0;

  qv::Result<void, ApiError> run(const fs::path& destination) {
    const format::McapCompression compression = chunk_compression(request.compression_format);
    for (;;) {
      const fs::path attempt = staging / fmt::format("export-{}", partials.size());
      bool clean = false;
      {
        auto file = create_export_file(attempt, files);
        if (!file) return qv::fail(ApiError::io(file.error()));
        auto got = download_response(request, client, **file, cancel, progress);
        if (!got) return qv::fail(std::move(got).error());
        clean = *got;
        if (auto c = (*file)->close(); !c) return qv::fail(ApiError::io(c.error()));
      }
      if (trust_end_magic && clean && partials.empty()) {
        auto magic = ends_with_mcap_magic(attempt, files);
        if (!magic) return qv::fail(ApiError::io(magic.error()));
        if (*magic) {
          partials.push_back(PartialExport{attempt, 0, 0, std::nullopt});
          break;
        }
      }
      auto reindexed = reindex_partial(attempt, request.output_format, clean, files);
      if (!reindexed) {
        return qv::fail(ApiError::other(fmt::format("failed to reindex partial export: {}", reindexed.error().text())));
      }
      if (cancel.is_cancelled()) return qv::fail(ApiError::cancelled());
      const ExportInfo info = reindexed->info;
      partials.push_back(PartialExport{attempt, info.last_log_time, info.message_count, info.definitions});
      if (reindexed->complete) break;
      if (info.message_count == 0) {
        if (++empty_in_a_row > 1) return qv::fail(incomplete_download());
        continue;
      }
      empty_in_a_row = 0;
      if (auto next = next_request(info.last_log_time); !next) return next;
    }
    return finish(destination, compression);
  }

  qv::Result<void, ApiError> next_request(std::uint64_t last_log_time) {
    const api::OffsetDateTime start = utc_from_nanos(last_log_time);
    if (request.start && request.start->instant() == start.instant()) {
      if (++repeated_starts >= 2) return qv::fail(incomplete_download());
    } else {
      repeated_starts = 0;
    }
    request.start = start;
    // The end is fixed at the first resumption, so later data does not stretch the export.
    if (!request.end && request.episode_id.empty()) request.end = utc_from(now);
    if (!initial_start || start.instant() >= initial_start->instant()) {
      request.replay_policy.clear();
      request.replay_lookback_seconds = 0;
    }
    return {};
  }

  qv::Result<void, ApiError> finish(const fs::path& destination, format::McapCompression compression) {
    const fs::path complete = staging / "complete";
    bool any_messages = false;
    for (const auto& p : partials) any_messages = any_messages || p.message_count > 0;
    if (partials.size() == 1 || !any_messages) {
      // Without messages anywhere, the last partial (the complete one) is the export as it stands,
      // attachments and metadata included.
      if (auto r = files.rename(partials.back().path, complete); !r) return qv::fail(ApiError::io(r.error()));
    } else {
      auto merged = merge_partials(partials, complete, request.output_format, compression, files);
      if (!merged) {
        return qv::fail(ApiError::other(fmt::format("failed to merge partial exports: {}", merged.error().text())));
      }
      if (cancel.is_cancelled()) return qv::fail(ApiError::cancelled());
    }
    if (auto r = files.rename(complete, destination); !r) return qv::fail(ApiError::io(r.error()));
    return {};
  }
};

}  // namespace

format::McapCompression chunk_compression(const std::optional<std::string>& compression_format) {
  if (!compression_format || *compression_format == "lz4") return format::McapCompression::Lz4;
  if (*compression_format == "zstd") return format::McapCompression::Zstd;
  return format::McapCompression::None;
}

qv::Result<fs::path, ApiError> create_export_staging(const fs::path& destination, qv::FileSystem& files) {
  fs::path parent = destination.parent_path();
  if (parent.empty()) parent = ".";
  const long pid = files.process_id();
  for (int i = 0; i < kStagingNames; ++i) {
    fs::path p = parent / fmt::format(".quorvane-export-{}-{}", pid, i);
    auto made = files.create_directory(p, 0700);
    if (made) return p;
    if (made.error() != std::errc::file_exists) return qv::fail(ApiError::io(made.error()));
  }
  return qv::fail(ApiError::io_message("could not create export staging directory"));
}

qv::Result<std::unique_ptr<qv::File>, std::error_code> create_export_file(const fs::path& path, qv::FileSystem& files) {
  return files.create_new(path, 0600);
}

qv::Result<bool, std::error_code> ends_with_mcap_magic(const fs::path& path, qv::FileSystem& files) {
  auto f = files.open_read(path);
  if (!f) return qv::fail(f.error());
  auto size = (*f)->size();
  if (!size) return qv::fail(size.error());
  if (*size <= 15) return false;
  std::uint8_t tail[8];
  auto got = (*f)->read_at(*size - 8, tail, 8);
  if (!got) return qv::fail(got.error());
  if (*got != 8) return qv::fail(std::make_error_code(std::errc::io_error));
  return std::equal(tail, tail + 8, format::kMcapMagic);
}

qv::Result<ReindexResult, format::Error> reindex_partial(const fs::path& path, const std::string& output_format,
                                                         bool ended_cleanly, qv::FileSystem& files) {
  fs::path reindexed = path;
  reindexed.replace_extension("reindexed");
  if (output_format == "mcap") return reindex_mcap(path, files);
  if (output_format == "bag1") return reindex_bag(path, reindexed, ended_cleanly, files);
  return qv::fail(unrecognized_format(output_format));
}

qv::Result<void, format::Error> merge_partials(const std::vector<PartialExport>& partials, const fs::path& output,
                                               const std::string& output_format, format::McapCompression compression,
                                               qv::FileSystem& files) {
  if (output_format == "mcap") return merge_mcap(partials, output, compression, files);
  if (output_format == "bag1") {
    auto out = create_output(output, files);
    if (!out) return qv::fail(std::move(out).error());
    auto writer = format::RosbagWriter::create(std::move(out).value());
    if (!writer) return qv::fail(std::move(writer).error());
    BagMergeSink sink(*writer);
    for (std::size_t i = 0; i < partials.size(); ++i) {
      if (partials[i].message_count == 0) continue;
      sink.prepare(cutoff_of(partials, i));
      auto in = open_input(partials[i].path, files);
      if (!in) return qv::fail(std::move(in).error());
      if (auto r = format::read_rosbag_recover(**in, sink, false); !r) {  // the verdict does not matter here
        return qv::fail(std::move(r).error());
      }
      in->reset();
      (void)files.remove(partials[i].path);
    }
    return writer->finish();
  }
  return qv::fail(unrecognized_format(output_format));
}

StagingGuard::~StagingGuard() { (void)files_.remove_all(dir_); }

ApiError incomplete_download() {
  return ApiError::other("the download stopped making progress; the destination was not changed");
}

qv::Result<void, ApiError> resumable_download(const api::StreamRequest& request, const api::QuorvaneClient& client,
                                              const std::string& destination, const api::CancellationToken& cancel,
                                              ExportProgress& progress, bool trust_end_magic, qv::FileSystem& files,
                                              const cli::WallClock& now) {
  const fs::path target(destination);
  auto staging = create_export_staging(target, files);
  if (!staging) return qv::fail(std::move(staging).error());
  const StagingGuard guard(*staging, files);
  return without_exceptions([&]() -> qv::Result<void, ApiError> {
    Attempts attempts(request, client, cancel, progress, trust_end_magic, files, now, *staging);
    return attempts.run(target);
  });
}

qv::Result<void, ApiError> without_exceptions(const std::function<qv::Result<void, ApiError>()>& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return qv::fail(ApiError::other("out of memory"));
  } catch (const std::system_error& e) {
    return qv::fail(ApiError::other(fmt::format("could not start a thread: {}", e.code().message())));
  }
}

}  // namespace export_
