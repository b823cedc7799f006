/*
 * Sends a recording or an extension package to the server and writes a progress line as the body
 * is read. A recording takes two requests: the first asks the API for a signed link, the second
 * puts the bytes there, and the request id from the first reply is returned once both have
 * succeeded. An extension goes in a single POST. In both cases the request takes over an
 * UploadProgressReader, whose read counts the bytes and reports through the sink, and whose
 * destructor closes the line if reading stopped early.
 */
#include "api/upload.h"

#include <chrono>
#include <limits>

#include <fmt/format.h>

#include "api/client.h"
#include "api/clock.h"
#include "api/exchange.h"
#include "api/http.h"
#include "api/stream.h"
#include "api/url.h"

namespace api {

// ---------------------------------------------------------------------------------------------
// Progress reader

namespace {

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::int64_t nanoseconds_of(Clock& clock) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(clock.now().time_since_epoch()).count();
}

}  // namespace

// The throttle starts at construction, so the first running line comes 100 ms after it at the
// earliest, not on the first read. A null clock selects system_clock().
UploadProgressReader::UploadProgressReader(std::unique_ptr<BodyReader> inner, std::uint64_t total,
                                           std::optional<Sink> sink, std::shared_ptr<Clock> clock)
    : inner_(std::move(inner)),
      total_(total),
      sink_(std::move(sink)),
      clock_(clock ? std::move(clock) : system_clock()) {
  last_report_ns_ = nanoseconds_of(*clock_);
}

// Writes the closing line when reading broke off, so whatever the sink refers to must live at
// least as long as the reader.
UploadProgressReader::~UploadProgressReader() { finish(); }

void UploadProgressReader::report(bool final_line) {
  if (sink_) {
    // Clamped before multiplying so that the product cannot wrap. The percentage is rounded down:
    // 5 of 8 bytes give 500 / 8 = 62.
    std::uint64_t scaled = uploaded_ > std::numeric_limits<std::uint64_t>::max() / 100
                               ? std::numeric_limits<std::uint64_t>::max()
                               : uploaded_ * 100;
    std::uint64_t percent = scaled / std::max<std::uint64_t>(total_, 1);
    std::string line = fmt::format("\ruploading: {}/{} bytes ({}%)", uploaded_, total_, percent);
    if (final_line) line += '\n';
    (*sink_)(line);
  }
  last_report_ns_ = nanoseconds_of(*clock_);
}

void UploadProgressReader::finish() {
  if (finished_) return;
  // Set before reporting, so that read and the destructor together write one closing line. A total
  // of 0 gets none.
  finished_ = true;
  if (total_ != 0) report(true);
}

qv::Result<std::size_t, ApiError> UploadProgressReader::read(char* buf, std::size_t max) {
  auto r = inner_->read(buf, max);
  if (!r) return r;
  const std::size_t n = *r;
  uploaded_ = saturating_add(uploaded_, n);
  // A read of 0 bytes is the end of input and closes the line even below the total, just as
  // reaching the total does.
  if (n > 0 && uploaded_ < total_) {
    if (nanoseconds_of(*clock_) - last_report_ns_ >= 100'000'000) report(false);
  } else {
    finish();
  }
  return n;
}

// ---------------------------------------------------------------------------------------------
// Uploads

qv::Result<std::string, ApiError> QuorvaneClient::upload_with_cancellation(const UploadRequest& request,
                                                                           std::unique_ptr<UploadProgressReader> reader,
                                                                           const CancellationToken& token) const {
  auto reply = send_json<UploadResponse>(Method::Post, "/v1/data/upload", request, token, true);
  if (!reply) return qv::fail(std::move(reply).error());
  // A link refused here ends the upload before any byte of the recording is read.
  auto link = check_signed_link(reply->link);
  if (!link) return qv::fail(ApiError::invalid_input("invalid upload URL: " + link.error()));

  RequestBuilder b = signed_request(Method::Put, std::move(link).value(), /*transfer_instance=*/true);
  b.header("Content-Type", "application/octet-stream");
  // Signed storage links refuse chunked bodies: the length taken when the reader was made is sent.
  b.request.stream_size = reader->total();
  // Leaves reader null, so its total had to be taken first.
  b.request.stream = std::shared_ptr<BodyReader>(std::move(reader));
  auto sent = send_logged(std::move(b), token, true);
  if (!sent) return qv::fail(std::move(sent).error());
  OptionalToken tok = token;
  auto ok = with_optional_cancellation(tok, [&] { return ensure_upload_success(std::move(sent).value(), tok); });
  if (!ok) return qv::fail(std::move(ok).error());
  return std::move(reply->request_id);
}

qv::Result<ExtensionUploadResponse, ApiError> QuorvaneClient::upload_extension_with_cancellation(
    std::unique_ptr<UploadProgressReader> reader, const CancellationToken& token) const {
  auto b = request(Method::Post, "/v1/extension-upload");
  if (!b) return qv::fail(std::move(b).error());
  b->header("Content-Type", "application/octet-stream");
  // No stream_size is set here, unlike for a signed link.
  b->request.stream = std::shared_ptr<BodyReader>(std::move(reader));
  auto sent = send_logged(std::move(b).value(), token, false);
  if (!sent) return qv::fail(std::move(sent).error());
  OptionalToken tok = token;
  return with_optional_cancellation(tok, [&]() -> qv::Result<ExtensionUploadResponse, ApiError> {
    HttpResponse resp = std::move(sent).value();
    if (resp.status() != 200) return qv::fail(error_from_response(std::move(resp), tok));
    return read_reply<ExtensionUploadResponse>(resp, tok);
  });
}

}  // namespace api
