/*
 * Turns the failures of talking to the platform into ApiError values, and those values into text.
 * Each factory fixes the kind and fills only the payload that kind carries; text() picks the
 * wording by kind. A refused reply enters at api_error_from_response(), which sorts by status and
 * reads message and code from the body in separate passes, so that a repeat of one field does not
 * cost the other. The body is first tried as a JSON record, through a codec that drops conflicts
 * it cannot read, then, for the message alone, as short plain text.
 */
#include "api/error.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "api/text.h"
#include "base/os_error.h"
#include "base/utf8.h"
#include "json/record.h"

namespace api {

HttpError::HttpError() = default;
HttpError::HttpError(const HttpError&) = default;
HttpError::HttpError(HttpError&&) noexcept = default;
HttpError& HttpError::operator=(const HttpError&) = default;
HttpError& HttpError::operator=(HttpError&&) noexcept = default;
HttpError::~HttpError() = default;

HttpError HttpError::decoding(std::string cause) {
  HttpError e;
  e.decode = true;
  e.causes.push_back(std::move(cause));
  return e;
}

ApiError::ApiError(Kind k) : kind_(k) {}
ApiError::ApiError(const ApiError&) = default;
ApiError::ApiError(ApiError&&) noexcept = default;
ApiError& ApiError::operator=(const ApiError&) = default;
ApiError& ApiError::operator=(ApiError&&) noexcept = default;
ApiError::~ApiError() = default;

ApiError ApiError::unauthorized() { return ApiError(Kind::Unauthorized); }
ApiError ApiError::forbidden() { return ApiError(Kind::Forbidden); }
ApiError ApiError::forbidden_with_details(std::optional<std::string> code, std::string message) {
  ApiError e(Kind::ForbiddenWithDetails);
  e.code_ = std::move(code);
  e.message_ = std::move(message);
  return e;
}
ApiError ApiError::not_found(std::optional<std::string> code, std::string message) {
  ApiError e(Kind::NotFound);
  e.code_ = std::move(code);
  e.message_ = std::move(message);
  return e;
}
ApiError ApiError::unexpected_status(std::uint16_t status, std::string message) {
  ApiError e(Kind::UnexpectedStatus);
  e.status_ = status;
  e.message_ = std::move(message);
  return e;
}
ApiError ApiError::request_error(HttpError h) {
  ApiError e(Kind::RequestError);
  e.http_ = std::move(h);
  return e;
}
ApiError ApiError::response_error(HttpError h) {
  ApiError e(Kind::ResponseError);
  e.http_ = std::move(h);
  return e;
}
ApiError ApiError::json(std::string writer_error) {
  ApiError e(Kind::Json);
  e.message_ = std::move(writer_error);
  return e;
}
ApiError ApiError::cancelled() { return ApiError(Kind::Cancelled); }
ApiError ApiError::invalid_input(std::string message) {
  ApiError e(Kind::InvalidInput);
  e.message_ = std::move(message);
  return e;
}
ApiError ApiError::other(std::string message) {
  ApiError e(Kind::Other);
  e.message_ = std::move(message);
  return e;
}
ApiError ApiError::io(std::error_code ec) {
  ApiError e(Kind::Io);
  e.message_ = qv::os_error_text(ec);
  return e;
}
ApiError ApiError::io_message(std::string text) {
  ApiError e(Kind::Io);
  e.message_ = std::move(text);
  return e;
}
ApiError ApiError::upload_status(std::uint16_t status) {
  ApiError e(Kind::UploadStatus);
  e.status_ = status;
  return e;
}

std::string transport_text(const HttpError& e) {
  std::string out;
  if (e.decode) {
    out = e.origin ? fmt::format("invalid response from {}", *e.origin) : "invalid response";
  } else {
    out = e.origin ? fmt::format("request to {} failed", *e.origin) : "request failed";
  }
  for (const auto& cause : e.causes) {
    // A search held to position 0 is a prefix test: "client error (Connect)" is left out, while a
    // cause with those words further in is kept.
    if (cause.rfind("client error (", 0) == 0) continue;
    out += ": ";
    out += cause;
  }
  return out;
}

ApiError transport_error(HttpError e, bool redact) {
  // The origin goes before the error is made, so the text reads "request failed: ..." wherever the
  // error is passed on. The causes stay as they are.
  if (redact) e.origin.reset();
  return ApiError::request_error(std::move(e));
}

std::string ApiError::text() const {
  // Each kind has a case, so the return after the switch serves only a value outside the enum. A
  // new kind without a case would have an empty text.
  switch (kind_) {
    case Kind::Unauthorized:
      return "forbidden: have you signed in with `quorvane auth login`?";
    case Kind::Forbidden:
      return "forbidden";
    case Kind::ForbiddenWithDetails:
      return message_;
    case Kind::NotFound:
      return message_.empty() ? "not found" : message_;
    case Kind::UnexpectedStatus:
      return message_.empty() ? fmt::format("unexpected status {}", status_) : message_;
    case Kind::RequestError:
    case Kind::ResponseError:
      return transport_text(http_);
    case Kind::Json:
      return message_;
    case Kind::Cancelled:
      return "operation cancelled";
    case Kind::InvalidInput:
    case Kind::Other:
    case Kind::Io:
      return message_;
    case Kind::UploadStatus:
      return fmt::format("unexpected {} on upload request", status_);
  }
  return {};
}

bool ApiError::is_bare_not_found() const {
  if (kind_ != Kind::NotFound) return false;
  return message_.empty() || (message_.size() == 9 && ascii_lower(message_) == "not found");
}

bool ApiError::is_not_found_for(std::string_view resource) const {
  if (kind_ != Kind::NotFound) return false;
  // A bare answer names no resource and so counts for any. Otherwise the message must begin with
  // the name: "Dataset not found: 5f2c" matches "dataset", but "No dataset not found" does not.
  if (is_bare_not_found()) return true;
  std::string prefix = ascii_lower(resource) + " not found";
  return ascii_lower(message_).rfind(prefix, 0) == 0;
}

namespace {

// Whether no array or object of the text nests deeper than a reply may (strings are skipped): an
// error body that goes deeper is no record. A close bracket with nothing open is malformed anyway.
bool nests_within_limit(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > json::kMaxNesting) return false;
    } else if (c == ']' || c == '}') {
      if (--depth < 0) return false;
    }
  }
  return true;
}

// The `conflicts` of an error body: any JSON value. Of an array, each element that reads as an
// episode conflict (an object with `id` and `currentVersion`, neither given twice, or the array
// [id, currentVersion]) is kept and the others are skipped; anything else adds none.
struct Conflicts {
  std::vector<std::pair<std::string, std::int32_t>> read;
};

struct ErrorResponse {
  std::optional<std::string> error;
  Conflicts conflicts;
  // The order of the fields counts, as the record may also come as an array: ["gone",[["a",1]]]
  // gives the error first and the conflicts second.
  static constexpr auto json_fields() {
    return json::record<ErrorResponse>("ErrorResponse", json::field("error", &ErrorResponse::error),
                                       json::field("conflicts", &ErrorResponse::conflicts, json::defaulted));
  }
};

// Kept apart from ErrorResponse so that each record is spoilt only by a repeat of its own fields:
// with "code" given twice the message still reads, and with "error" given twice the code does.
struct ErrorCode {
  std::optional<std::string> code;
  static constexpr auto json_fields() {
    return json::record<ErrorCode>("ErrorCode", json::field("code", &ErrorCode::code));
  }
};

}  // namespace
}  // namespace api

// Stands outside namespace api because a specialization must be declared in a namespace that
// encloses its template. A failed result means a fault in the JSON text and spoils the whole
// record; a conflict of the wrong shape is a success that adds nothing.
template <>
struct json::Codec<api::Conflicts> {
  static std::string expecting() { return "any valid JSON value"; }
  static qv::Result<void, Error> read(Source& src, api::Conflicts& out) {
    auto k = src.peek();
    if (!k) return qv::fail(std::move(k).error());
    if (*k != Next::Array) return src.skip();
    if (auto r = src.begin_array(); !r) return r;
    while (true) {
      auto more = src.next_element();
      if (!more) return qv::fail(std::move(more).error());
      if (!*more) break;
      if (auto r = element(src, out); !r) return r;
    }
    return src.end_array();
  }

 private:
  using Id = std::optional<std::string>;
  // A 32-bit signed version, when `read` (an optional's value here draws a false warning at -O3).
  struct Version {
    bool read = false;
    std::int32_t value = 0;
  };

  // A value that is no text, or a number that is no 32-bit signed integer, is taken and leaves
  // the field unread; only a fault of the text itself fails.
  static qv::Result<void, Error> id(Source& src, Id& out) {
    auto k = src.peek();
    if (!k) return qv::fail(std::move(k).error());
    out.reset();
    if (*k != Next::String) return src.skip();
    auto s = src.take_string();
    if (!s) return qv::fail(std::move(s).error());
    out = std::move(s).value();
    return {};
  }
  static qv::Result<void, Error> version(Source& src, Version& out) {
    auto k = src.peek();
    if (!k) return qv::fail(std::move(k).error());
    out = Version{};
    if (*k != Next::Number) return src.skip();
    auto n = src.take_number();
    if (!n) return qv::fail(std::move(n).error());
    // The range is checked before the cast: 2147483647 is kept, while 2147483648 leaves the
    // version unread, as does 3.0. When neither integer branch takes the number, minus_zero still
    // lets -0 read as 0.
    if (n->kind == Number::Kind::Unsigned && n->u <= static_cast<std::uint64_t>(INT32_MAX)) {
      out = Version{true, static_cast<std::int32_t>(n->u)};
    } else if (n->kind == Number::Kind::Signed && n->i >= INT32_MIN) {
      out = Version{true, static_cast<std::int32_t>(n->i)};
    } else if (n->minus_zero) {
      out = Version{true, 0};
    }
    return {};
  }
  static qv::Result<void, Error> element(Source& src, api::Conflicts& out) {
    auto k = src.peek();
    if (!k) return qv::fail(std::move(k).error());
    Id i;
    Version v;
    if (*k == Next::Object) {
      // A repeated key spoils the element as it would a record, yet the rest is still walked.
      bool id_seen = false, version_seen = false, repeated = false;
      auto r = read_members(src, [&](const std::string& key) {
        if (key == "id") {
          // exchange() gives the old flag while setting it: false for the first "id", true from
          // the second on.
          repeated = repeated || std::exchange(id_seen, true);
          return id(src, i);
        }
        if (key == "currentVersion") {
          repeated = repeated || std::exchange(version_seen, true);
          return version(src, v);
        }
        return src.skip();
      });
      if (!r) return r;
      // The pair is kept only with both halves, so clearing the id is enough to discard the
      // version too.
      if (repeated) i.reset();
    } else if (*k == Next::Array) {
      if (auto r = src.begin_array(); !r) return r;
      std::size_t n = 0;
      while (true) {
        auto more = src.next_element();
        if (!more) return qv::fail(std::move(more).error());
        if (!*more) break;
        // Elements past the second are still walked, since the count must be exact: ["b",4] is
        // kept, ["b"] and ["b",4,5] are not.
        auto r = n == 0 ? id(src, i) : n == 1 ? version(src, v) : src.skip();
        if (!r) return r;
        ++n;
      }
      if (auto r = src.end_array(); !r) return r;
      if (n != 2) i.reset();
    } else {
      return src.skip();
    }
    if (i && v.read) out.read.emplace_back(std::move(*i), v.value);
    return {};
  }
};

namespace api {
namespace {

// The body read whole as a T, or none. Its numbers are skipped or checked as integers, never
// read into a double: one beyond a double's range is as good as any other.
template <class T>
std::optional<T> read_body(std::string_view body) {
  // The whole text is checked before the parse, so that depth inside a value the record would skip
  // counts as well.
  if (!nests_within_limit(body)) return std::nullopt;
  json::TextSource src(body);
  src.keep_wide_numbers();
  T out{};
  if (!json::Codec<T>::read(src, out) || !src.finish()) return std::nullopt;
  return out;
}

std::optional<ErrorResponse> read_error_response(std::string_view body) {
  // Every field may be absent, yet the positional form needs at least the first.
  const std::size_t first = body.find_first_not_of(" \t\n\r");
  // Refuses an empty array, also with white space inside it, so that message_of() falls back to
  // plain text and gives "[]" itself.
  if (first != std::string_view::npos && body[first] == '[') {
    const std::size_t next = body.find_first_not_of(" \t\n\r", first + 1);
    if (next != std::string_view::npos && body[next] == ']') return std::nullopt;
  }
  return read_body<ErrorResponse>(body);
}

std::string message_of(std::string_view body) {
  // A record that reads decides the message even when it is empty: {"error":null} gives "", not
  // the raw body. Conflicts follow in their order, as in "conflict; a: current version 3; b:
  // current version 4".
  if (auto r = read_error_response(body)) {
    std::string out = r->error.value_or("");
    for (const auto& [id, version] : r->conflicts.read) out += fmt::format("; {}: current version {}", id, version);
    return out;
  }
  std::string trimmed(qv::utf8::trim_white_space(body));
  // The body is no record, so it is shown only as one short line without markup. The limit counts
  // scalar values, not bytes: 199 letters and one two-byte letter still pass.
  if (trimmed.empty() || trimmed.front() == '<' || trimmed.find('\n') != std::string::npos ||
      utf8_scalar_count(trimmed) > 200)
    return {};
  return trimmed;
}

std::optional<std::string> code_of(std::string_view body) {
  auto r = read_body<ErrorCode>(body);
  if (!r || !r->code || r->code->empty()) return std::nullopt;
  return std::move(r->code);
}

}  // namespace

std::string response_message(std::string_view body) { return message_of(body); }

std::optional<std::string> error_code(std::string_view body) { return code_of(body); }

// A 401 is settled without reading the body. A 403 without a message becomes the plain forbidden
// case and drops its code, so {"code":"X"} reports none; a 404 keeps its code either way. The
// other statuses carry no code.
ApiError api_error_from_response(std::uint16_t status, std::string_view body) {
  if (status == 401) return ApiError::unauthorized();
  if (status != 403 && status != 404) return ApiError::unexpected_status(status, response_message(body));
  std::string message = message_of(body);
  if (status == 404) return ApiError::not_found(code_of(body), std::move(message));
  if (message.empty()) return ApiError::forbidden();
  return ApiError::forbidden_with_details(code_of(body), std::move(message));
}

std::optional<std::string> cursor_from_header_value(const std::optional<std::string>& value) {
  if (!value || value->empty()) return std::nullopt;
  for (unsigned char c : *value) {
    // One bad byte drops the whole value; cutting it out would give a cursor the server never
    // sent. "a\tb" passes unchanged, "a\x7f" gives none.
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return std::nullopt;
  }
  return value;
}

}  // namespace api
