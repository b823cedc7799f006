// Transfers with a progress line: a file uploaded through the file seam, and a response stream
// drained to standard output. Progress goes to ctx.err, timed by ctx.clock, and Ctrl-C
// (ctx.ctrl_c_token()) stops either at once.
//
//   auto sent = cli::upload_file(ctx, args.file, std::nullopt, [&](auto reader, const auto& token) {
//     return ctx.client().upload_with_cancellation(request, std::move(reader), token);
//   });
//
//   cli::ProgressLine progress = cli::ProgressLine::on_err(ctx, "downloading");
//   auto stream = ctx.client().stream_with_cancellation(request, ctx.ctrl_c_token());
//   auto done = cli::drain_to_output(ctx, *stream, &progress);
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "api/cancel.h"
#include "api/error.h"
#include "api/upload.h"
#include "base/result.h"
#include "cli/context.h"
#include "cli/io.h"

namespace api {
class Clock;
class ResponseStream;
}  // namespace api

namespace cli {

// What a transfer reports the bytes it moved to.
class DownloadProgress {
 public:
  virtual ~DownloadProgress() = default;
  virtual void advance(std::uint64_t bytes) = 0;
  // Adds to the count without showing it: the bytes of a transfer that has just failed, whose
  // last count its end shows.
  virtual void add_unshown(std::uint64_t bytes) { advance(bytes); }
};

class NoopProgress final : public DownloadProgress {
 public:
  void advance(std::uint64_t) override {}
};

// "\r{label}: 1234 bytes", redrawn in place at most every 100 ms and padded over a longer line
// drawn before; ended with a line feed by finish() or when destroyed.
class ProgressLine final : public DownloadProgress {
 public:
  // Where the line goes; write errors are the sink's to drop.
  using Sink = std::function<void(std::string_view)>;

  ProgressLine(std::string label, Sink sink, std::shared_ptr<api::Clock> clock = {});
  // On ctx.err, timed by ctx.clock (the context outlives the line).
  static ProgressLine on_err(const Context& ctx, std::string label);

  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  ~ProgressLine() override;

  // Adds to the count (saturating) and redraws when 100 ms have passed since the last draw.
  void advance(std::uint64_t bytes) override;
  void add_unshown(std::uint64_t bytes) override;
  // Draws the line now, followed by `suffix`.
  void write_line(std::string_view suffix);
  // When anything was counted or drawn: draws the line with a line feed and starts over at 0.
  void finish();

  std::uint64_t bytes() const { return bytes_; }
  // Sets the count without drawing (a caller that knows the true size, or starts over).
  void set_bytes(std::uint64_t bytes) { bytes_ = bytes; }

 private:
  std::string label_;
  Sink sink_;
  std::shared_ptr<api::Clock> clock_;
  std::int64_t last_draw_ns_ = 0;  // the clock's reading at the last draw
  std::uint64_t bytes_ = 0;
  std::size_t longest_ = 0;
};

// What an upload asks of its file beyond being a regular file that opens.
struct UploadRules {
  // More bytes are refused: with "File too large (os error 27)" (an I/O error), or, when
  // `too_large` is given, as ApiError::invalid_input(too_large), checked on the name before the
  // open as well, so that such a file reads as too large even when it would not open.
  std::optional<std::uint64_t> max_bytes;
  std::string too_large;
  // The body goes without its length (chunked), so nothing below counts it: a file that is not
  // the size it had when opened fails the upload with "the file changed size while it was read
  // (N bytes when opened)" instead of sending something else, and a failed read comes back as the
  // file's own error rather than as the failed request the transfer makes of it.
  bool unannounced_length = false;
};

// `path` opened for an upload through ctx's file seam (a regular file only, opened without
// blocking: a FIFO or a device is refused with "{path} is not a regular file"; `rules` say the
// rest), behind a reader that writes "\ruploading: N/T bytes (P%)" to ctx.err, timed by
// ctx.clock. T is the size at the open: the client sends that many bytes, and a file that shrinks
// below it fails as an I/O error. Errors are ApiError::io unless `rules` say otherwise.
qv::Result<std::unique_ptr<api::UploadProgressReader>, api::ApiError> open_upload(const Context& ctx,
                                                                                  const std::string& path,
                                                                                  const UploadRules& rules);
// The same with only a limit, refused as "File too large (os error 27)".
qv::Result<std::unique_ptr<api::UploadProgressReader>, api::ApiError> open_upload(
    const Context& ctx, const std::string& path, std::optional<std::uint64_t> max_bytes = std::nullopt);

namespace detail {
// open_upload, the reader keeping its own failure in `fault` when the rules ask for it.
qv::Result<std::unique_ptr<api::UploadProgressReader>, api::ApiError> open_upload(
    const Context& ctx, const std::string& path, const UploadRules& rules,
    std::shared_ptr<std::optional<api::ApiError>> fault);
}  // namespace detail

// open_upload, then `send(reader, token)` with ctx.ctrl_c_token(); whatever `send` gives (a
// qv::Result<T, api::ApiError>: Ctrl-C is Kind::Cancelled) comes back, but for a failure of the
// file's own under `rules.unannounced_length`.
template <class Send>
auto upload_file(const Context& ctx, const std::string& path, const UploadRules& rules, Send&& send)
    -> decltype(send(std::unique_ptr<api::UploadProgressReader>(), std::declval<const api::CancellationToken&>())) {
  auto fault = std::make_shared<std::optional<api::ApiError>>();
  auto reader = detail::open_upload(ctx, path, rules, fault);
  if (!reader) return qv::fail(std::move(reader).error());
  const api::CancellationToken token = ctx.ctrl_c_token();
  auto sent = std::forward<Send>(send)(std::move(reader).value(), token);
  if (!sent && sent.error().kind() != api::ApiError::Kind::Cancelled && fault->has_value()) {
    return qv::fail(std::move(**fault));
  }
  return sent;
}

template <class Send>
auto upload_file(const Context& ctx, const std::string& path, std::optional<std::uint64_t> max_bytes, Send&& send)
    -> decltype(send(std::unique_ptr<api::UploadProgressReader>(), std::declval<const api::CancellationToken&>())) {
  return upload_file(ctx, path, UploadRules{max_bytes, {}, false}, std::forward<Send>(send));
}

// Counts on a progress the bytes a writer has written, not those it holds in a buffer: after each
// write or flush through it, what reached the writer's destination since the last look (for a
// writer that holds nothing back, what it took).
class WrittenBytes {
 public:
  WrittenBytes(const OutputWriter& out, DownloadProgress& progress);
  // After a write of which `taken` bytes were taken (0 for a flush, or a write that failed). After
  // a failure the count is not drawn: nothing but the line's end is written after a Ctrl-C.
  void count(std::size_t taken, bool failed = false);

 private:
  const OutputWriter& out_;
  DownloadProgress& progress_;
  std::uint64_t seen_;
};

// A failed write as a transfer's failure: Ctrl-C ending a wait for the output is the cancelled
// case, anything else an I/O error.
api::ApiError write_failure(const std::error_code& error);

// Drains `stream` chunk by chunk to ctx.out, each chunk written in full and flushed before the next
// is waited for; a failed write is write_failure(). What reaches the output is counted on
// `progress` when given, up to the last byte, a failed answer's included.
qv::Result<void, api::ApiError> drain_to_output(const Context& ctx, api::ResponseStream& stream,
                                                DownloadProgress* progress = nullptr);

}  // namespace cli
