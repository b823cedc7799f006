// The thin layer over libcurl: one instance per kind of traffic, one blocking transfer per request,
// driven on a multi handle so that a cancellation token wakes it at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/body_reader.h"
#include "api/cancel.h"
#include "api/client_options.h"
#include "api/error.h"
#include "api/method.h"
#include "base/result.h"

namespace config {
class Environment;
}  // namespace config

namespace api {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// First value of a header, the name compared without regard to ASCII case.
std::optional<std::string> find_header(const HeaderList& headers, std::string_view name);

// Fewer bytes than this moved over a whole read limit count as a stalled transfer, however the
// bytes were spread: a reply that trickles in a byte every few seconds is no answer.
inline constexpr std::size_t kStallBytes = 1024;

// Proxy settings taken from the environment: HTTPS_PROXY, HTTP_PROXY, ALL_PROXY, NO_PROXY, upper or
// lower case (lower case first, as is usual). Empty texts mean unset.
struct ProxyEnv {
  std::string https_proxy;
  std::string http_proxy;
  std::string all_proxy;
  std::string no_proxy;
};

struct HttpSettings {
  std::chrono::milliseconds connect_timeout{30'000};
  // Longest wait for the response head and then for each further kStallBytes of the exchange;
  // none when absent.
  std::optional<std::chrono::milliseconds> read_timeout;
  // The largest body read_all accepts.
  std::size_t max_reply_bytes = kMaxReplyBytes;
  ProxyEnv proxies;
};

// What decides whether a redirect may be followed and with which headers; filled by the client.
struct RedirectPolicy {
  int max_redirects = 10;
  // Origin the bearer token belongs to ("https://host[:port]"); the token is dropped elsewhere.
  std::string token_origin;
};

struct HttpRequest {
  Method method = Method::Get;
  std::string url;
  HeaderList headers;
  // Header names whose values are secrets (kept out of any trace).
  std::vector<std::string> sensitive;
  std::optional<std::string> body;           // bytes sent as they are
  std::shared_ptr<BodyReader> stream;        // streamed body (cannot be replayed)
  std::optional<std::uint64_t> stream_size;  // announced length of a streamed body, else chunked
  RedirectPolicy redirects;
  // A signed link: no URL of it may reach an error.
  bool redact = false;
};

class HttpInstance;

// A reply whose head has arrived; the body is pulled on demand.
class HttpResponse {
 public:
  HttpResponse(HttpResponse&&) noexcept;
  HttpResponse& operator=(HttpResponse&&) noexcept;
  ~HttpResponse();

  std::uint16_t status() const;
  const HeaderList& headers() const;
  std::optional<std::string> header(std::string_view name) const;
  // URL of the request that gave this reply (after redirects).
  const std::string& url() const;

  // Puts the next piece of the body into `piece` (what it held is dropped); false at the end. The
  // transfer keeps `piece`'s old buffer for a later piece, so a caller that passes the same string
  // each time reads the whole body into two buffers that keep their capacity. The token wakes a
  // pending read.
  qv::Result<bool, HttpError> next_chunk(std::string& piece, const OptionalToken& token);
  // The whole remaining body; one larger than the instance's max_reply_bytes is refused
  // ("the reply is larger than 256 MiB") as soon as that shows.
  qv::Result<std::string, HttpError> read_all(const OptionalToken& token);
  // At most the first `max` bytes of the remaining body; the rest is left unread.
  qv::Result<std::string, HttpError> read_prefix(std::size_t max, const OptionalToken& token);

  struct Transfer;
  explicit HttpResponse(std::unique_ptr<Transfer> t);

 private:
  std::unique_ptr<Transfer> t_;
};

// The outcome of one exchange up to the response head.
struct HttpOutcome {
  enum class Kind { Response, Failed, Cancelled };
  Kind kind;
  std::optional<HttpResponse> response;
  HttpError error;  // when Failed
  // A failure of the streamed body's reader (the file being sent), reported as it is.
  std::optional<ApiError> body_error;
};

// One configured HTTP client: its settings and the pool of idle connections its transfers share.
class HttpInstance {
 public:
  // Fails when the TLS trust store cannot be used.
  static qv::Result<std::shared_ptr<HttpInstance>, HttpError> create(HttpSettings settings);
  ~HttpInstance();

  // Sends the request, following redirects by the policy, and waits for the final reply's head.
  HttpOutcome execute(HttpRequest req, const OptionalToken& token);

  const HttpSettings& settings() const { return settings_; }

  struct Shared;

 private:
  HttpInstance() = default;
  HttpSettings settings_;
  std::shared_ptr<Shared> shared_;
};

ProxyEnv proxy_env_from(const config::Environment& env);
// The proxy for a URL of this scheme ("http" or "https"), empty for a direct connection.
std::string proxy_for_scheme(const ProxyEnv& env, std::string_view scheme);

// Reason phrase of a status ("OK", "Not Found"), empty when it has no standard one.
std::string_view reason_phrase(std::uint16_t status);

}  // namespace api
