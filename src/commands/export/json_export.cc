#include "commands/export/json_export.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "commands/export/download.h"
#include "commands/export/json_sink.h"
#include "format/file.h"
#include "format/mcap_read.h"

namespace export_ {

namespace {

// A fixed ring of bytes between the download and the reader. Both run in turn on one thread: the
// reader drains it and, when it is empty, the download refills it from the chunk at hand, so no
// more than the ring and one chunk are ever held.
class Pipe {
 public:
  explicit Pipe(std::size_t capacity) : ring_(std::make_unique<std::uint8_t[]>(capacity)), capacity_(capacity) {}

  bool empty() const { return size_ == 0; }
  bool shut() const { return shut_; }
  void shutdown() { shut_ = true; }

  // Takes as much of the bytes as there is room for; returns how many.
  std::size_t write(const std::uint8_t* src, std::size_t n) {
    n = std::min(n, capacity_ - size_);
    for (std::size_t done = 0; done < n;) {
      const std::size_t at = (head_ + size_) % capacity_;
      const std::size_t piece = std::min(n - done, capacity_ - at);
      std::memcpy(ring_.get() + at, src + done, piece);
      size_ += piece;
      done += piece;
    }
    return n;
  }

  std::size_t read(std::uint8_t* dst, std::size_t n) {
    n = std::min(n, size_);
    for (std::size_t done = 0; done < n;) {
      const std::size_t piece = std::min(n - done, capacity_ - head_);
      std::memcpy(dst + done, ring_.get() + head_, piece);
      head_ = (head_ + piece) % capacity_;
      size_ -= piece;
      done += piece;
    }
    return n;
  }

 private:
  std::unique_ptr<std::uint8_t[]> ring_;
  std::size_t capacity_;
  std::size_t head_ = 0;
  std::size_t size_ = 0;
  bool shut_ = false;
};

// The reading end of the pipe as the MCAP reader's input: while the pipe is empty the download
// step runs; a download failure is kept here and ends the read.
class PipeInput final : public format::InputFile {
 public:
  explicit PipeInput(const NextChunk& next_chunk) : next_chunk_(next_chunk), pipe_(kJsonPipeCapacity) {}

  qv::Result<std::size_t, std::error_code> read(std::uint8_t* dst, std::size_t n) override {
    while (pipe_.empty() && !pipe_.shut()) {
      if (!download()) return qv::fail(std::make_error_code(std::errc::io_error));
    }
    return pipe_.read(dst, n);
  }

  std::optional<api::ApiError>& download_error() { return download_error_; }

 private:
  // Puts the rest of the chunk at hand into the pipe, taking the next chunk when it is used up.
  bool download() {
    if (at_ == chunk_.size()) {
      auto next = next_chunk_();
      if (!next) {
        download_error_ = std::move(next).error();
        return false;
      }
      if (!*next) {
        pipe_.shutdown();
        return true;
      }
      chunk_ = std::move(**next);
      at_ = 0;
    }
    at_ += pipe_.write(reinterpret_cast<const std::uint8_t*>(chunk_.data()) + at_, chunk_.size() - at_);
    return true;
  }

  const NextChunk& next_chunk_;
  Pipe pipe_;
  std::string chunk_;
  std::size_t at_ = 0;
  std::optional<api::ApiError> download_error_;
};

// A file as the output of the lines, written in pieces of up to 64 KiB rather than a write per line.
class FileWriter final : public cli::OutputWriter {
 public:
  explicit FileWriter(qv::File& file) : file_(file) {}
  qv::Result<void, std::error_code> write_all(std::string_view bytes) override {
    if (buffer_.size() + bytes.size() > kJsonPipeCapacity) {
      if (auto r = flush(); !r) return r;
      if (bytes.size() >= kJsonPipeCapacity) return file_.write(bytes);
    }
    buffer_.append(bytes);
    return {};
  }
  qv::Result<void, std::error_code> flush() override {
    auto r = file_.write(buffer_);
    buffer_.clear();
    return r;
  }

 private:
  qv::File& file_;
  std::string buffer_;
};

api::StreamRequest as_mcap(const api::StreamRequest& request) {
  api::StreamRequest mcap = request;
  mcap.output_format = "mcap";
  return mcap;
}

qv::Result<void, api::ApiError> render_to_file(const api::QuorvaneClient& client, const api::StreamRequest& request,
                                               const std::filesystem::path& staged, const std::filesystem::path& destination,
                                               const api::CancellationToken& token, qv::FileSystem& files) {
  auto file = create_export_file(staged, files);
  if (!file) return qv::fail(api::ApiError::io(file.error()));
  auto stream = client.stream_with_cancellation(as_mcap(request), token);
  if (!stream) return qv::fail(std::move(stream).error());
  FileWriter out(**file);
  NoopProgress quiet;
  if (auto r = render_mcap_json_stream(*stream, out, quiet); !r) return r;
  if (auto f = out.flush(); !f) return qv::fail(api::ApiError::io(f.error()));
  if (auto c = (*file)->close(); !c) return qv::fail(api::ApiError::io(c.error()));
  if (auto m = files.rename(staged, destination); !m) return qv::fail(api::ApiError::io(m.error()));
  return {};
}

}  // namespace

qv::Result<void, api::ApiError> render_mcap_json_stream(const NextChunk& next_chunk, cli::OutputWriter& output,
                                                        DownloadProgress& progress) {
  PipeInput input(next_chunk);
  ProgressWriter counted(output, progress);
  JsonSink sink(counted);
  auto read = format::read_mcap_inner(input, sink, false);
  if (input.download_error()) return qv::fail(std::move(*input.download_error()));
  if (!read) return qv::fail(api::ApiError::other("JSON conversion error: " + read.error().text()));
  return {};
}

qv::Result<void, api::ApiError> render_mcap_json_stream(api::ResponseStream& stream, cli::OutputWriter& output,
                                                        DownloadProgress& progress) {
  return render_mcap_json_stream(NextChunk([&stream] { return stream.next_chunk(); }), output, progress);
}

qv::Result<void, api::ApiError> staged_json_export(const api::QuorvaneClient& client, const api::StreamRequest& request,
                                                   const std::filesystem::path& destination,
                                                   const api::CancellationToken& token, qv::FileSystem& files) {
  auto staging = create_export_staging(destination, files);
  if (!staging) return qv::fail(std::move(staging).error());
  auto result = render_to_file(client, request, *staging / "complete", destination, token, files);
  (void)files.remove_all(*staging);
  return result;
}

qv::Result<void, api::ApiError> stream_json_to_stdout(const api::QuorvaneClient& client,
                                                      const api::StreamRequest& request, cli::OutputWriter& out,
                                                      const api::CancellationToken& token, DownloadProgress& progress) {
  auto stream = client.stream_with_cancellation(as_mcap(request), token);
  if (!stream) return qv::fail(std::move(stream).error());
  if (auto r = render_mcap_json_stream(*stream, out, progress); !r) return r;
  if (auto f = out.flush(); !f) return qv::fail(api::ApiError::io(f.error()));
  return {};
}

}  // namespace export_
