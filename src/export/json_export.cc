#include "export/json_export.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "export/json_sink.h"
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

}  // namespace

qv::Result<void, api::ApiError> render_mcap_json_stream(const NextChunk& next_chunk, cli::OutputWriter& output) {
  PipeInput input(next_chunk);
  JsonSink sink(output);
  auto read = format::read_mcap_inner(input, sink, false);
  if (input.download_error()) return qv::fail(std::move(*input.download_error()));
  if (!read) return qv::fail(api::ApiError::other("JSON conversion error: " + read.error().text()));
  return {};
}

qv::Result<void, api::ApiError> render_mcap_json_stream(api::ResponseStream& stream, cli::OutputWriter& output) {
  return render_mcap_json_stream(NextChunk([&stream] { return stream.next_chunk(); }), output);
}

}  // namespace export_
