#include "export/download.h"

#include <fmt/core.h>

#include <cerrno>
#include <new>
#include <type_traits>

#include "export/sinks.h"
#include "format/bag_reader.h"
#include "format/bag_record.h"
#include "format/bag_writer.h"
#include "format/file.h"
#include "format/mcap_read.h"
#include "format/mcap_records.h"

namespace export_ {

api::OffsetDateTime offset_date_time(const records::DateTime& t) {
  using namespace std::chrono;
  const sys_days day{year{t.year} / month{t.month} / t.day};
  return api::OffsetDateTime{day + hours(t.hour) + minutes(t.minute) + seconds(t.second), t.nanosecond,
                             t.offset_seconds};
}

namespace fs = std::filesystem;
using api::ApiError;

namespace {

constexpr int kStagingNames = 100;

api::OffsetDateTime utc_from_nanos(std::uint64_t nanos) {
  api::OffsetDateTime t;
  t.local = std::chrono::sys_seconds(std::chrono::seconds(static_cast<std::int64_t>(nanos / 1'000'000'000)));
  t.nanosecond = static_cast<std::uint32_t>(nanos % 1'000'000'000);
  return t;
}

api::OffsetDateTime utc_from(std::chrono::system_clock::time_point now) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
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

template <typename Sink, typename Read>
qv::Result<void, format::Error> merge_into(Sink& sink, const std::vector<PartialExport>& partials,
                                           qv::FileSystem& files, Read read) {
  for (std::size_t i = 0; i < partials.size(); ++i) {
    if (partials[i].message_count == 0) continue;
    if constexpr (std::is_same_v<Sink, McapMergeSink>) {
      sink.prepare(cutoff_of(partials, i), partials[i].definitions ? &*partials[i].definitions : nullptr);
    } else {
      sink.prepare(cutoff_of(partials, i));
    }
    auto in = open_input(partials[i].path, files);
    if (!in) return qv::fail(std::move(in).error());
    if (auto r = read(**in, sink); !r) return qv::fail(std::move(r).error());
    // Gone once merged, so its cached pages are free for the merged file's writes; a failure
    // leaves it to the staging directory's removal.
    in->reset();
    (void)files.remove(partials[i].path);
  }
  return {};
}

std::uint64_t u64_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
  return v;
}

// A partial as the merge's reader sees it. A chunk whose messages are all kept, whose ids stay as
// they are and whose compression is the merged file's is written into the merged file as it stands, with index entries
// from the message indexes after it, and both are passed over: the reader never decompresses it. As the reader then
// misses bytes of the data section, the data end record reaches it without its CRC (which the
// reindex checked).
class ChunkCopyingInput final : public format::InputFile {
 public:
  ChunkCopyingInput(format::SeamFile& file, std::uint64_t size, McapMergeSink& sink, format::McapWriter& writer,
                    std::string_view compression)
      : file_(file), size_(size), sink_(sink), writer_(writer), compression_(compression) {}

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
  std::size_t chunks_copied() const { return copied_; }

 private:
  // At a record's start: copies it when it is such a chunk, or notes where the next one starts.
  qv::Result<void, std::error_code> step() {
    if (pos_ == 0) {
      next_ = sizeof format::kMcapMagic;
      return {};
    }
    std::vector<std::uint8_t> head;
    if (!fetch(pos_, 9, head)) {
      scanning_ = false;  // cut inside a record's opening: the reader sees it as it is
      return {};
    }
    const std::uint8_t op = head[0];
    const std::uint64_t len = u64_at(head, 1);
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

  bool fetch(std::uint64_t at, std::uint64_t n, std::vector<std::uint8_t>& into) {
    if (at > size_ || n > size_ - at) return false;
    into.resize(static_cast<std::size_t>(n));
    return file_.read_at(at, into.data(), into.size()).ok();
  }

  // True when the chunk at pos_ (of record length `len`) was copied and passed over.
  qv::Result<bool, std::error_code> copy_chunk(std::uint64_t len) {
    if (!sink_.keeps_ids() || len < 40 || len > size_ - pos_ - 9) return false;
    std::vector<std::uint8_t> fixed;
    if (!fetch(pos_ + 9, 32, fixed)) return false;
    format::McapChunkCopy chunk;
    chunk.message_start_time = u64_at(fixed, 0);
    chunk.message_end_time = u64_at(fixed, 8);
    chunk.uncompressed_size = u64_at(fixed, 16);
    const std::uint32_t name_len = static_cast<std::uint32_t>(fixed[28] | fixed[29] << 8 | fixed[30] << 16 |
                                                              static_cast<std::uint32_t>(fixed[31]) << 24);
    if (chunk.message_end_time > sink_.cutoff() || 32u + name_len + 8u > len) return false;
    std::vector<std::uint8_t> name;
    if (!fetch(pos_ + 9 + 32, name_len, name)) return false;
    chunk.compression.assign(name.begin(), name.end());
    if (chunk.compression != compression_) return false;
    // The message indexes right after it give its messages; the record after them must be there
    // too, or some of them may be missing.
    std::uint64_t at = pos_ + 9 + len;
    std::vector<std::uint8_t> head, body;
    for (;;) {
      if (!fetch(at, 9, head)) return false;
      if (head[0] != format::op::kMessageIndex) break;
      const std::uint64_t body_len = u64_at(head, 1);
      if (body_len < 6 || !fetch(at + 9, body_len, body)) return false;
      const std::uint16_t channel = static_cast<std::uint16_t>(body[0] | body[1] << 8);
      const std::uint64_t bytes = body[2] | body[3] << 8 | body[4] << 16 | std::uint64_t{body[5]} << 24;
      if (bytes % 16 != 0 || bytes > body_len - 6) return false;
      auto& entries = chunk.messages[channel];
      for (std::uint64_t e = 6; e < 6 + bytes; e += 16) {
        entries.emplace_back(u64_at(body, static_cast<std::size_t>(e)), u64_at(body, static_cast<std::size_t>(e + 8)));
      }
      at += 9 + body_len;
    }
    if (chunk.messages.empty()) return false;
    // Kept between chunks: a fresh buffer would be cleared and faulted in for every one.
    if (!fetch(pos_, 9 + len, record_)) return false;
    chunk.compressed_size = u64_at(record_, 9 + 32 + name_len);
    chunk.record = record_;
    if (copied_ == 0) {
      if (auto r = sink_.define_all(); !r) return fail(std::move(r).error());
    }
    if (auto r = writer_.copy_chunk(chunk); !r) return fail(std::move(r).error());
    ++copied_;
    pos_ = next_ = at;
    return true;
  }

  qv::Result<bool, std::error_code> fail(format::Error e) {
    failure_ = std::move(e);
    return qv::fail(std::make_error_code(std::errc::io_error));
  }

  format::SeamFile& file_;
  std::uint64_t size_;
  McapMergeSink& sink_;
  format::McapWriter& writer_;
  std::string_view compression_;
  std::uint64_t pos_ = 0;
  std::uint64_t next_ = 0;  // where the next record starts
  bool scanning_ = true;    // until the data end record, or bytes that are not whole records
  std::uint64_t crc_at_ = UINT64_MAX;
  std::size_t copied_ = 0;
  std::vector<std::uint8_t> record_;
  std::optional<format::Error> failure_;
};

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
           bool trust, qv::FileSystem& f, std::function<std::chrono::system_clock::time_point()> clock, fs::path dir)
      : request(std::move(r)),
        client(c),
        cancel(t),
        progress(p),
        trust_end_magic(trust),
        files(f),
        now(std::move(clock)),
        staging(std::move(dir)),
        initial_start(request.start) {}

  api::StreamRequest request;
  const api::QuorvaneClient& client;
  const api::CancellationToken& cancel;
  ExportProgress& progress;
  bool trust_end_magic;
  qv::FileSystem& files;
  std::function<std::chrono::system_clock::time_point()> now;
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
    if (!request.end && request.episode_id.empty()) request.end = utc_from(now());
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
  if (output_format == "mcap") {
    auto out = create_output(output, files);
    if (!out) return qv::fail(std::move(out).error());
    auto writer = format::McapWriter::create(std::move(out).value(), compression);
    if (!writer) return qv::fail(std::move(writer).error());
    McapMergeSink sink(*writer);
    auto merged = merge_into(sink, partials, files,
                             [&](format::SeamFile& in, McapMergeSink& s) -> qv::Result<void, format::Error> {
                               // Partials stay as they arrived; the reindex checked them up to where they were cut.
                               auto size = in.size();
                               if (!size) return qv::fail(format::Error::io(size.error()));
                               ChunkCopyingInput copying(in, *size, s, *writer, compression_name(compression));
                               auto r = format::read_mcap_inner(copying, s, true);
                               if (copying.failure()) return qv::fail(std::move(*copying.failure()));
                               if (!r) return qv::fail(std::move(r).error());
                               return {};
                             });
    if (!merged) return merged;
    return writer->finish();
  }
  if (output_format == "bag1") {
    auto out = create_output(output, files);
    if (!out) return qv::fail(std::move(out).error());
    auto writer = format::RosbagWriter::create(std::move(out).value());
    if (!writer) return qv::fail(std::move(writer).error());
    BagMergeSink sink(*writer);
    auto merged =
        merge_into(sink, partials, files, [](format::SeamFile& in, BagMergeSink& s) -> qv::Result<void, format::Error> {
          auto r = format::read_rosbag_recover(in, s, false);  // the verdict does not matter here
          if (!r) return qv::fail(std::move(r).error());
          return {};
        });
    if (!merged) return merged;
    return writer->finish();
  }
  return qv::fail(unrecognized_format(output_format));
}

ApiError incomplete_download() {
  return ApiError::other("the download stopped making progress; the destination was not changed");
}

qv::Result<void, ApiError> resumable_download(api::StreamRequest request, const api::QuorvaneClient& client,
                                              const fs::path& destination, const api::CancellationToken& cancel,
                                              ExportProgress& progress, bool trust_end_magic, qv::FileSystem& files,
                                              const std::function<std::chrono::system_clock::time_point()>& now) {
  auto staging = create_export_staging(destination, files);
  if (!staging) return qv::fail(std::move(staging).error());
  const StagingGuard guard(*staging, files);
  return without_exceptions([&]() -> qv::Result<void, ApiError> {
    Attempts attempts(std::move(request), client, cancel, progress, trust_end_magic, files, now, *staging);
    return attempts.run(destination);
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
