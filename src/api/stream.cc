/*
 * Opens byte streams of recorded data and attachments, and checks and prints the requests that ask
 * for them. A data stream takes two exchanges: a POST returns a link, which must pass
 * check_signed_link before a GET fetches from it; an attachment takes one GET. Both paths end in
 * open_stream, which turns a reply outside 2xx into an error and otherwise wraps it in a
 * ResponseStream. The caller then pulls pieces until false, nullopt or an error, and the token
 * given at the start governs those reads too.
 */
#include "api/stream.h"

#include <date/date.h>
#include <fmt/format.h>

#include "api/client.h"
#include "api/exchange.h"
#include "api/http.h"
#include "api/text.h"
#include "api/url.h"
#include "base/debug_quote.h"

namespace api {

namespace {

struct Civil {
  int year;
  unsigned month, day, hour, minute, second;
  std::uint32_t nanos;
};

// local_seconds is read as already shifted by the offset, so the fields come out in local time and
// the offset is not applied again.
Civil civil(const OffsetDateTime& t) {
  using namespace std::chrono;
  const sys_seconds local{seconds(t.local_seconds)};
  // Rounds down, not towards zero, so times before 1970 keep a time of day between 0 and 86399
  // seconds. For -1 the day is 1969-12-31 and the rest 86399, giving 23:59:59; truncation would
  // leave -1, which the unsigned casts would turn into a huge number.
  auto day = floor<date::days>(local);
  date::year_month_day ymd{day};
  auto tod = local - day;
  auto h = duration_cast<hours>(tod);
  auto m = duration_cast<minutes>(tod - h);
  auto s = duration_cast<seconds>(tod - h - m);
  return Civil{static_cast<int>(ymd.year()),
               static_cast<unsigned>(ymd.month()),
               static_cast<unsigned>(ymd.day()),
               static_cast<unsigned>(h.count()),
               static_cast<unsigned>(m.count()),
               static_cast<unsigned>(s.count()),
               t.nanosecond};
}

// ".5", ".000000001"; empty for whole seconds unless `at_least_one`.
std::string fraction(std::uint32_t nanos, bool at_least_one) {
  // Zero must leave here: the loop below would strip all nine digits and then call back() on an
  // empty string.
  if (nanos == 0) return at_least_one ? ".0" : "";
  // Padding to nine digits keeps the place value: 50000000 becomes "050000000" and, trimmed,
  // ".05".
  std::string digits = fmt::format("{:09}", nanos);
  while (digits.back() == '0') digits.pop_back();
  return "." + digits;
}

std::string debug_quoted(std::string_view s) { return qv::utf8::debug_quoted(s, qv::utf8::IllFormed::replacement); }

std::string debug_datetime(const OffsetDateTime& t) {
  Civil c = civil(t);
  int off = t.offset_seconds;
  // The sign is written apart from the digits because the hour part alone can lose it: -1800 /
  // 3600 is 0, yet the text must read "-00:30:00".
  char sign = off < 0 ? '-' : '+';
  int a = off < 0 ? -off : off;
  return fmt::format("{:04}-{:02}-{:02} {}:{:02}:{:02}{} {}{:02}:{:02}:{:02}", c.year, c.month, c.day, c.hour, c.minute,
                     c.second, fraction(c.nanos, true), sign, a / 3600, (a / 60) % 60, a % 60);
}

std::string debug_double(double f) {
  std::string s;
  json::append_double(s, f);
  return s;
}

}  // namespace

// Refuses what the format cannot hold instead of rounding it. The year tested is the local one,
// since that is the one written.
qv::Result<std::string, std::string> rfc3339(const OffsetDateTime& t) {
  Civil c = civil(t);
  if (c.year < 0 || c.year > 9999) return qv::fail(std::string("year out of range for RFC 3339"));
  int off = t.offset_seconds;
  int a = off < 0 ? -off : off;
  // Together with the whole-minute test below, this makes 23:59 (86340 seconds) the widest offset
  // either way.
  if (a >= 86400) return qv::fail(std::string("UTC offset out of range for RFC 3339"));
  // An offset of 3630 seconds is refused here, while debug_datetime shows it as +01:00:30.
  if (a % 60 != 0) return qv::fail(std::string("UTC offset with seconds cannot be written in RFC 3339"));
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}", c.year, c.month, c.day, c.hour, c.minute,
                                c.second, fraction(c.nanos, false));
  if (off == 0) {
    out += 'Z';
  } else {
    out += fmt::format("{}{:02}:{:02}", off < 0 ? '-' : '+', a / 3600, (a / 60) % 60);
  }
  return out;
}

// Stops at the first broken rule, so the order of the tests decides which message is seen. An
// empty string counts as not supplied.
qv::Result<void, std::string> StreamRequest::validate() const {
  auto fail = [](std::string m) { return qv::Result<void, std::string>(qv::fail(std::move(m))); };
  const bool recording = !recording_id.empty() || !recording_key.empty();
  const bool session = !session_id.empty() || !session_key.empty();
  const bool device = !device_id.empty() || !device_name.empty();
  const bool episode = !episode_id.empty();
  if (!recording && !session && !device && !episode) {
    return fail(
        "either recording-id/key, session-id/session-key, episode-id, or device-id/device-name with "
        "start/end are required");
  }
  if (!session_key.empty() && project_id.empty()) return fail("project-id is required when using session-key");
  // A device on its own needs both bounds; beside a recording, session or episode it may go
  // without them.
  if (device && !recording && !session && !episode && (!start || !end))
    return fail("start/end are required if device is supplied without recording or session");
  // Compared by instant() and not by local_seconds, as the two bounds may carry different offsets.
  // Equal bounds pass.
  if (start && end && end->instant() < start->instant()) return fail("end must be after or equal to start");
  if (compression_format) {
    const std::string& c = *compression_format;
    if (!c.empty() && c != "zstd" && c != "lz4")
      return fail(fmt::format("invalid compression format {}: supply \"\", zstd, or lz4", debug_quoted(c)));
    // Applies to any format that is present, even "": only an absent one may go with another
    // output format.
    if (output_format != "mcap") return fail("compression format is only valid for mcap output");
  }
  if (include_attachments && output_format != "mcap") return fail("include-attachments is only valid for mcap output");
  if (!replay_policy.empty() && replay_policy != "lastPerChannel")
    return fail(fmt::format("invalid replay policy {}: supply \"\" or lastPerChannel", debug_quoted(replay_policy)));
  if (replay_lookback_seconds < 0) return fail("replay-lookback-seconds must be >= 0");
  return {};
}

StreamRequest::StreamRequest() = default;
StreamRequest::StreamRequest(const StreamRequest& other) = default;
StreamRequest::StreamRequest(StreamRequest&& other) noexcept = default;
StreamRequest& StreamRequest::operator=(const StreamRequest& other) = default;
StreamRequest& StreamRequest::operator=(StreamRequest&& other) noexcept = default;
StreamRequest::~StreamRequest() = default;

// Follows the layout of Rust's pretty debug output: one field to a line, optional values as
// Some(...) or None.
std::string StreamRequest::debug_text() const {
  std::string out = "StreamRequest {\n";
  auto line = [&](std::string_view name, const std::string& value) {
    out += fmt::format("    {}: {},\n", name, value);
  };
  // The indents are fixed for a value directly inside a top-level field; an episode_version of 3
  // gives "Some(", then 3 indented by eight spaces, then ")" indented by four.
  auto some = [](const std::string& inner) { return "Some(\n        " + inner + ",\n    )"; };
  line("recording_id", debug_quoted(recording_id));
  line("recording_key", debug_quoted(recording_key));
  line("episode_id", debug_quoted(episode_id));
  line("episode_version", episode_version ? some(std::to_string(*episode_version)) : "None");
  line("project_id", debug_quoted(project_id));
  line("device_id", debug_quoted(device_id));
  line("device_name", debug_quoted(device_name));
  line("start", start ? some(debug_datetime(*start)) : "None");
  line("end", end ? some(debug_datetime(*end)) : "None");
  line("output_format", debug_quoted(output_format));
  line("compression_format", compression_format ? some(debug_quoted(*compression_format)) : "None");
  line("include_attachments", include_attachments ? "true" : "false");
  line("replay_policy", debug_quoted(replay_policy));
  line("replay_lookback_seconds", debug_double(replay_lookback_seconds));
  if (topics.empty()) {
    line("topics", "[]");
  } else {
    std::string list = "[\n";
    for (const auto& t : topics) list += "        " + debug_quoted(t) + ",\n";
    list += "    ]";
    line("topics", list);
  }
  line("session_id", debug_quoted(session_id));
  line("session_key", debug_quoted(session_key));
  out += "}";
  return out;
}

// Accepts https to any host, and plain http only when the host is loopback. The scheme message
// leaves the link itself out.
qv::Result<url::Url, std::string> check_signed_link(std::string_view link) {
  auto u = url::Url::parse(link);
  if (!u) return qv::fail(std::string(url::error_text(u.error())));
  if (u->scheme() == "https") return std::move(u).value();
  if (u->scheme() == "http" && u->host() && url::is_loopback_host(*u)) return std::move(u).value();
  return qv::fail(std::string("the scheme must be https"));
}

ResponseStream::ResponseStream(HttpResponse response, CancellationToken cancel)
    : response_(std::make_unique<HttpResponse>(std::move(response))), cancel_(std::move(cancel)) {}

// Defaulted here, where HttpResponse is a complete type, which destroying the held response
// requires.
ResponseStream::ResponseStream(ResponseStream&&) noexcept = default;
ResponseStream& ResponseStream::operator=(ResponseStream&&) noexcept = default;
ResponseStream::~ResponseStream() = default;

// A null response_ marks a finished stream. It is dropped on error as well as at the end, so a
// call after a failure can return false just like a normal end: callers must treat the first error
// as final.
qv::Result<bool, ApiError> ResponseStream::next_chunk(std::string& piece) {
  piece.clear();
  // Tested before the end of the stream, so a cancelled token yields the cancelled error even
  // after the whole body was read.
  if (cancel_.is_cancelled()) {
    response_.reset();
    return qv::fail(ApiError::cancelled());
  }
  if (!response_) return false;
  auto r = response_->next_chunk(piece, cancel_);
  if (!r) {
    response_.reset();
    // Cancelling wakes a pending read, which then fails like a broken transfer; asking the token
    // first reports it as a cancellation.
    if (cancel_.is_cancelled()) return qv::fail(ApiError::cancelled());
    // A reply refused for what it sent is no broken connection to resume after.
    if (r.error().decode) return qv::fail(ApiError::response_error(std::move(r).error()));
    return qv::fail(ApiError::request_error(std::move(r).error()));
  }
  // Releases the transfer as soon as the body ends, without waiting for the stream to be
  // destroyed.
  if (!*r) response_.reset();
  return *r;
}

// The view points into piece_, so it holds only until the next call or until the stream is moved
// or destroyed. nullopt means the end.
qv::Result<std::optional<std::string_view>, ApiError> ResponseStream::next_chunk() {
  auto more = next_chunk(piece_);
  if (!more) return qv::fail(std::move(more).error());
  if (!*more) return std::optional<std::string_view>();
  return std::optional<std::string_view>(piece_);
}

namespace {

qv::Result<ResponseStream, ApiError> open_stream(qv::Result<HttpResponse, ApiError> sent,
                                                 const CancellationToken& token) {
  if (!sent) return qv::fail(std::move(sent).error());
  OptionalToken tok = token;
  // The lambda moves the reply out of sent, so it can serve for one run only. Building the error
  // happens inside it too, which puts that step under the token as well.
  auto checked = with_optional_cancellation(tok, [&]() -> qv::Result<HttpResponse, ApiError> {
    HttpResponse resp = std::move(sent).value();
    if (resp.status() >= 200 && resp.status() <= 299) return resp;
    return qv::fail(error_from_response(std::move(resp), tok));
  });
  if (!checked) return qv::fail(std::move(checked).error());
  return ResponseStream(std::move(checked).value(), token);
}

}  // namespace

qv::Result<ResponseStream, ApiError> QuorvaneClient::stream_with_cancellation(const StreamRequest& request,
                                                                              const CancellationToken& token) const {
  auto reply = send_json<StreamResponse>(Method::Post, "/v1/data/stream", request, token, true);
  if (!reply) return qv::fail(std::move(reply).error());
  // Checked before the second request is built, so a refused link is never contacted.
  auto link = check_signed_link(reply->link);
  if (!link) return qv::fail(ApiError::invalid_input("invalid stream URL: " + link.error()));
  RequestBuilder b = signed_request(Method::Get, std::move(link).value(), false);
  return open_stream(send_logged(std::move(b), token, true), token);
}

qv::Result<ResponseStream, ApiError> QuorvaneClient::attachment_with_cancellation(
    std::string_view attachment_id, const CancellationToken& token) const {
  // The id is encoded as a single path segment, so a slash within it cannot change which path is
  // requested.
  auto b = request(Method::Get, "/v1/recording-attachments/" + url::encode_path_segment(attachment_id) + "/download");
  if (!b) return qv::fail(std::move(b).error());
  return open_stream(send_logged(std::move(b).value(), token, false), token);
}

}  // namespace api
