#include "api/error.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "api/text.h"
#include "base/os_error.h"
#include "base/utf8.h"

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
    if (cause.rfind("client error (", 0) == 0) continue;
    out += ": ";
    out += cause;
  }
  return out;
}

ApiError transport_error(HttpError e, bool redact) {
  if (redact) e.origin.reset();
  return ApiError::request_error(std::move(e));
}

std::string ApiError::text() const {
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
  if (is_bare_not_found()) return true;
  std::string prefix = ascii_lower(resource) + " not found";
  return ascii_lower(message_).rfind(prefix, 0) == 0;
}

namespace {

// As deep as the reply reader nests arrays and objects: an error body that goes deeper is no
// record, and is never built up as one.
constexpr int kMaxNesting = 127;

// Whether no array or object of the text nests deeper than kMaxNesting (strings are skipped);
// a close bracket with nothing open is malformed anyway.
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
      if (++depth > kMaxNesting) return false;
    } else if (c == ']' || c == '}') {
      if (--depth < 0) return false;
    }
  }
  return true;
}

// An error body parsed once, for both its message and its code. A top-level duplicate of a field
// a reading needs makes that reading fail (other keys are skipped, the last of them kept).
struct ParsedBody {
  nlohmann::json value = nlohmann::json(nlohmann::json::value_t::discarded);
  bool repeated_message_field = false;  // "error" or "conflicts"
  bool repeated_code = false;
};

ParsedBody parse_body(std::string_view body) {
  ParsedBody p;
  if (!nests_within_limit(body)) return p;
  std::set<std::string> seen;
  auto cb = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    if (depth == 1 && event == nlohmann::json::parse_event_t::key) {
      const auto& key = parsed.get_ref<const std::string&>();
      if ((key == "error" || key == "conflicts" || key == "code") && !seen.insert(key).second)
        (key == "code" ? p.repeated_code : p.repeated_message_field) = true;
    }
    return true;
  };
  p.value = nlohmann::json::parse(body.begin(), body.end(), cb, /*allow_exceptions=*/false);
  return p;
}

// An optional text field: absent or null is none; anything but a string fails.
bool read_optional_text(const nlohmann::json& v, std::optional<std::string>& out) {
  if (v.is_null()) return true;
  if (!v.is_string()) return false;
  out = v.get<std::string>();
  return true;
}

struct ErrorResponse {
  std::optional<std::string> error;
  const nlohmann::json* conflicts = nullptr;  // inside the parsed body; none when absent
};

std::optional<ErrorResponse> read_error_response(const ParsedBody& p) {
  if (p.value.is_discarded() || p.repeated_message_field) return std::nullopt;
  const nlohmann::json& v = p.value;
  ErrorResponse r;
  if (v.is_object()) {
    if (auto it = v.find("error"); it != v.end() && !read_optional_text(*it, r.error)) return std::nullopt;
    if (auto it = v.find("conflicts"); it != v.end()) r.conflicts = &*it;
    return r;
  }
  if (v.is_array() && (v.size() == 1 || v.size() == 2)) {
    if (!read_optional_text(v[0], r.error)) return std::nullopt;
    if (v.size() == 2) r.conflicts = &v[1];
    return r;
  }
  return std::nullopt;
}

bool read_i32(const nlohmann::json& v, std::int32_t& out) {
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(INT32_MAX)) return false;
    out = static_cast<std::int32_t>(u);
    return true;
  }
  if (v.is_number_integer()) {
    auto i = v.get<std::int64_t>();
    if (i < INT32_MIN || i > INT32_MAX) return false;
    out = static_cast<std::int32_t>(i);
    return true;
  }
  return false;
}

std::optional<std::pair<std::string, std::int32_t>> read_conflict(const nlohmann::json& v) {
  const nlohmann::json* id = nullptr;
  const nlohmann::json* version = nullptr;
  if (v.is_object()) {
    auto i = v.find("id");
    auto c = v.find("currentVersion");
    if (i == v.end() || c == v.end()) return std::nullopt;
    id = &*i;
    version = &*c;
  } else if (v.is_array() && v.size() == 2) {
    id = &v[0];
    version = &v[1];
  } else {
    return std::nullopt;
  }
  std::int32_t n = 0;
  if (!id->is_string() || !read_i32(*version, n)) return std::nullopt;
  return std::make_pair(id->get<std::string>(), n);
}

std::string message_of(const ParsedBody& p, std::string_view body) {
  if (auto r = read_error_response(p)) {
    std::string out = r->error.value_or("");
    if (r->conflicts != nullptr && r->conflicts->is_array()) {
      for (const auto& element : *r->conflicts) {
        if (auto c = read_conflict(element)) out += fmt::format("; {}: current version {}", c->first, c->second);
      }
    }
    return out;
  }
  std::string trimmed(qv::utf8::trim_white_space(body));
  if (trimmed.empty() || trimmed.front() == '<' || trimmed.find('\n') != std::string::npos ||
      utf8_scalar_count(trimmed) > 200)
    return {};
  return trimmed;
}

std::optional<std::string> code_of(const ParsedBody& p) {
  if (p.value.is_discarded() || p.repeated_code) return std::nullopt;
  const nlohmann::json& v = p.value;
  std::optional<std::string> code;
  if (v.is_object()) {
    if (auto it = v.find("code"); it != v.end() && !read_optional_text(*it, code)) return std::nullopt;
  } else if (v.is_array() && v.size() == 1) {
    if (!read_optional_text(v[0], code)) return std::nullopt;
  } else {
    return std::nullopt;
  }
  if (code && code->empty()) return std::nullopt;
  return code;
}

}  // namespace

std::string response_message(std::string_view body) { return message_of(parse_body(body), body); }

std::optional<std::string> error_code(std::string_view body) { return code_of(parse_body(body)); }

ApiError api_error_from_response(std::uint16_t status, std::string_view body) {
  if (status == 401) return ApiError::unauthorized();
  if (status != 403 && status != 404) return ApiError::unexpected_status(status, response_message(body));
  const ParsedBody parsed = parse_body(body);
  std::string message = message_of(parsed, body);
  if (status == 404) return ApiError::not_found(code_of(parsed), std::move(message));
  if (message.empty()) return ApiError::forbidden();
  return ApiError::forbidden_with_details(code_of(parsed), std::move(message));
}

std::optional<std::string> cursor_from_header_value(const std::optional<std::string>& value) {
  if (!value || value->empty()) return std::nullopt;
  for (unsigned char c : *value) {
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return std::nullopt;
  }
  return value;
}

}  // namespace api
