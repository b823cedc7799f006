// What lies under the typed methods of the client: building a raw request and the checks of a
// raw reply (the upload, the stream, sign-in and the client itself use them).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "api/client.h"
#include "api/client_options.h"
#include "api/clock.h"
#include "api/error.h"
#include "api/http.h"
#include "api/url.h"
#include "base/result.h"

namespace api {

// Parses and checks a base URL: https, or http for a loopback host; the path made to end in "/".
qv::Result<url::Url, ApiError> parse_base_url(std::string_view text);

// "ORIGIN/path[?query]" with the query shown as "?<redacted>" when redacting.
std::string debug_target(const url::Url& url, bool redact);
std::string debug_target(std::string_view url, bool redact);

// The Retry-After header in whole seconds; anything else (dates included) gives none.
std::optional<std::chrono::seconds> retry_after(const HeaderList& headers);

// A request being built; a fault recorded while building is reported when it is sent.
struct RequestBuilder {
  url::Url url;
  HttpRequest request;             // its url is filled from `url` when sent
  bool transfer_instance = false;  // the upload transfer client rather than the API client
  std::optional<std::string> fault;

  RequestBuilder& query(const QueryArg& q);
  // A header value holding a control character is recorded as a fault.
  RequestBuilder& header(std::string name, std::string value, bool sensitive = false);
  RequestBuilder& json_body(std::string bytes);
};

// An error body is read this far at most: its message and conflicts fit well within it, and a
// body that does not is no error record.
inline constexpr std::size_t kErrorBodyPrefix = std::size_t{1} << 20;

// The status check of an upload's reply: a refused reply's body is read piece by piece and
// dropped, to kErrorBodyPrefix at most; the token ends a stalled read.
qv::Result<void, ApiError> ensure_upload_success(HttpResponse response, const OptionalToken& token = std::nullopt);
// The error of a refused reply, its body read for the message to kErrorBodyPrefix.
ApiError error_from_response(HttpResponse response, const OptionalToken& token = std::nullopt);
std::optional<std::string> pagination_cursor(const HeaderList& headers, std::string_view name);

}  // namespace api
