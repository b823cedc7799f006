// Export stream requests and the response streams of signed links and attachment downloads.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/cancel.h"
#include "api/codec.h"
#include "api/error.h"
#include "base/result.h"
#include "json/record.h"

namespace url {
class Url;
}  // namespace url

namespace api {

class HttpResponse;

// A date-time with its UTC offset: the wall-clock reading at that offset (whole seconds since
// 1970-01-01T00:00 counted as if it were UTC, plus nanoseconds), and the offset.
struct OffsetDateTime {
  std::int64_t local_seconds = 0;
  std::uint32_t nanosecond = 0;  // below 1e9
  std::int32_t offset_seconds = 0;

  // The instant as (seconds since the epoch in UTC, nanoseconds), comparable.
  std::pair<std::int64_t, std::uint32_t> instant() const { return {local_seconds - offset_seconds, nanosecond}; }
};

// RFC 3339 text of a date-time; fails for what RFC 3339 cannot carry (year outside 0..9999, an offset
// of 24 hours or more, an offset with seconds).
qv::Result<std::string, std::string> rfc3339(const OffsetDateTime& t);

}  // namespace api

namespace json {
// Written as RFC 3339 text; one that RFC 3339 cannot carry is the writer's fault.
template <>
struct Codec<api::OffsetDateTime> {
  static void write(Writer& w, const api::OffsetDateTime& t) {
    auto text = api::rfc3339(t);
    if (!text) {
      w.fail(std::move(text).error());
      w.null();
      return;
    }
    w.string(*text);
  }
};
}  // namespace json

namespace api {

struct StreamRequest {
  std::string recording_id;
  std::string recording_key;
  std::string episode_id;
  std::optional<std::int32_t> episode_version;
  std::string project_id;
  std::string device_id;
  std::string device_name;
  std::optional<OffsetDateTime> start;
  std::optional<OffsetDateTime> end;
  std::string output_format;
  std::optional<std::string> compression_format;
  bool include_attachments = false;
  std::string replay_policy;
  double replay_lookback_seconds = 0.0;
  std::vector<std::string> topics;
  std::string session_id;
  std::string session_key;

  // Compiled once in stream.cc rather than in every file that builds or copies a request.
  StreamRequest();
  StreamRequest(const StreamRequest& other);
  StreamRequest(StreamRequest&& other) noexcept;
  StreamRequest& operator=(const StreamRequest& other);
  StreamRequest& operator=(StreamRequest&& other) noexcept;
  ~StreamRequest();

  // The first broken rule's message, or success.
  qv::Result<void, std::string> validate() const;
  // The multi-line form printed after "[DEBUG] exporting with request: ".
  std::string debug_text() const;

  // The request body (api::encode_json): empty texts, absent options, a false includeAttachments
  // and a zero replayLookbackSeconds are left out; a start or end that RFC 3339 cannot carry is
  // the JSON case.
  static constexpr auto json_fields() {
    using R = StreamRequest;
    constexpr unsigned e = json::omit_empty;
    return json::record<R>(
        "StreamRequest", json::field("recordingId", &R::recording_id, e),
        json::field("recordingKey", &R::recording_key, e), json::field("episodeId", &R::episode_id, e),
        json::field("episodeVersion", &R::episode_version), json::field("projectId", &R::project_id, e),
        json::field("deviceId", &R::device_id, e), json::field("deviceName", &R::device_name, e),
        json::field("start", &R::start), json::field("end", &R::end), json::field("outputFormat", &R::output_format),
        json::field("compressionFormat", &R::compression_format),
        json::field("includeAttachments", &R::include_attachments, json::omit_false),
        json::field("replayPolicy", &R::replay_policy, e),
        json::field("replayLookbackSeconds", &R::replay_lookback_seconds, json::omit_zero),
        json::field("topics", &R::topics), json::field("sessionId", &R::session_id, e),
        json::field("sessionKey", &R::session_key, e));
  }
};

struct StreamResponse {
  std::string link;
  static constexpr auto json_fields() {
    return json::record<StreamResponse>("StreamResponse", json::field("link", &StreamResponse::link));
  }
};

// An open download body, read chunk by chunk under its cancellation token.
class ResponseStream {
 public:
  ResponseStream(HttpResponse response, CancellationToken cancel);
  // Out of line, so that holders of a stream need not see the HTTP layer.
  ResponseStream(ResponseStream&&) noexcept;
  ResponseStream& operator=(ResponseStream&&) noexcept;
  ~ResponseStream();

  // The next piece of the body, absent at its end; "operation cancelled" once the token fires.
  // The view holds until the next call: the stream's buffer is reused piece after piece.
  qv::Result<std::optional<std::string_view>, ApiError> next_chunk();
  // The same into `piece` (what it held is dropped), false at the end: for a caller that hands
  // the pieces on and gives back spent buffers, so that no piece needs a fresh one.
  qv::Result<bool, ApiError> next_chunk(std::string& piece);

 private:
  std::unique_ptr<HttpResponse> response_;  // null once the body ended, failed or was cancelled
  CancellationToken cancel_;
  std::string piece_;
};

// Checks a signed link: an absolute URL, https (http only for a loopback host). The error is the
// reason ("the scheme must be https", or the URL parser's text).
qv::Result<url::Url, std::string> check_signed_link(std::string_view link);

}  // namespace api
