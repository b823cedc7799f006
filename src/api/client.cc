/*
 * Turns a REST path or a signed link into an HTTP request, sends it, and hands back a response,
 * its body text or an ApiError. For a path, request_with_auth builds the request, exchange adds
 * query and JSON and judges the status, and send_logged in between does the sending, tracing and
 * retrying; decoding is left to the header's templates. Faults met while filling a builder are
 * stored in it and surface only when it is sent. Clients made by with_token share the HTTP
 * instances, clock and sleeper, but each holds its own token and debug flag.
 */
#include "api/client.h"

#include <atomic>
#include <cstdio>
#include <limits>

#include <fmt/format.h>

#include "api/exchange.h"
#include "api/text.h"
#include "config.h"

namespace api {

// ---------------------------------------------------------------------------------------------
// Base URL and targets

qv::Result<url::Url, ApiError> parse_base_url(std::string_view text) {
  auto parsed = url::Url::parse(text);
  if (!parsed) {
    return qv::fail(ApiError::invalid_input(fmt::format("invalid API base URL: {}", url::error_text(parsed.error()))));
  }
  url::Url u = std::move(parsed).value();
  // Plain http passes only for a loopback host, so a bearer token is not sent unencrypted to
  // another machine.
  bool ok = u.scheme() == "https" || (u.scheme() == "http" && u.host() && url::is_loopback_host(u));
  if (!ok) {
    return qv::fail(
        ApiError::invalid_input(fmt::format("unsupported API base URL {}; use https, or http for localhost", text)));
  }
  std::string path = u.path();
  if (path.empty() || path.back() != '/') u.set_path(path + "/");
  return u;
}

// Builds the URL shown in trace lines from origin and path, so a fragment is left out. Redaction
// hides the query only; the path stays readable.
std::string debug_target(const url::Url& u, bool redact) {
  std::string out = u.origin() + u.path();
  if (auto q = u.query()) {
    out += redact ? "?<redacted>" : "?" + *q;
  }
  return out;
}

std::string debug_target(std::string_view text, bool redact) {
  auto u = url::Url::parse(text);
  // Text that does not parse cannot be split into path and query, so redaction has to hide all of
  // it.
  if (!u) return redact ? std::string("<redacted>") : std::string(text);
  return debug_target(*u, redact);
}

// Reads only the form of Retry-After that is a number of seconds. A date, or anything else with a
// non-digit in it, gives nullopt, and send_logged then keeps its own backoff.
std::optional<std::chrono::seconds> retry_after(const HeaderList& headers) {
  auto value = find_header(headers, "retry-after");
  if (!value) return std::nullopt;
  for (unsigned char c : *value) {
    if (c != '\t' && (c < 32 || c > 126)) return std::nullopt;
  }
  std::string_view v(*value);
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  // One leading plus is accepted: "+5" gives 5, while "++5" fails in the digit loop.
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Tests for overflow before multiplying. With n = 1844674407370955161, a digit 5 still fits
    // and gives exactly the 64-bit maximum; a digit 6 lowers the bound to 1844674407370955160, so
    // the value is refused.
    if (n > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  // The seconds count is signed, so a larger unsigned value is clamped first; a bare cast could
  // turn it negative.
  auto max = static_cast<std::uint64_t>(std::numeric_limits<std::chrono::seconds::rep>::max());
  return std::chrono::seconds(static_cast<std::chrono::seconds::rep>(std::min(n, max)));
}

// ---------------------------------------------------------------------------------------------
// Request builder

RequestBuilder& RequestBuilder::query(const QueryArg& q) {
  // The first fault stored in the builder is kept and later ones are dropped, so the error names
  // the earliest cause.
  if (q.fault) {
    if (!fault) fault = *q.fault;
    return *this;
  }
  // An empty list leaves the URL alone, so no bare "?" is added and a query already there
  // survives.
  if (!q.pairs.empty()) url.set_query(form::serialize(q.pairs));
  return *this;
}

RequestBuilder& RequestBuilder::header(std::string name, std::string value, bool sensitive) {
  // Control characters other than tab are refused, since a CR or LF would end the header line
  // early. The header is then not added, and the stored fault stops send_logged from sending the
  // request at all. Bytes from 0x80 up pass.
  for (unsigned char c : value) {
    if ((c < 0x20 && c != '\t') || c == 0x7f) {
      if (!fault) fault = "failed to parse header value";
      return *this;
    }
  }
  // The name is copied here before the next line moves it away; swapping the two would record an
  // empty or unspecified name.
  if (sensitive) request.sensitive.push_back(name);
  request.headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

// Headers are appended, not replaced, so calling this twice on one builder would leave two
// Content-Type entries.
RequestBuilder& RequestBuilder::json_body(std::string bytes) {
  header("Content-Type", "application/json");
  request.body = std::move(bytes);
  return *this;
}

// ---------------------------------------------------------------------------------------------
// The client

namespace {

// Without a sink the debug lines have nowhere to go: the caller hands the command's stderr.
void write_nowhere(std::string_view) {}

}  // namespace

// Everything a client owns. The shared pointers are what with_token hands on to a second client;
// the other fields are separate in each.
struct QuorvaneClient::State {
  url::Url base;
  std::string client_id;
  std::string user_agent;
  std::shared_ptr<HttpInstance> api;
  // Built without a read timeout, unlike the api instance; a builder selects it through
  // transfer_instance.
  std::shared_ptr<HttpInstance> transfer;
  // A plain string without a lock: set_token must not run while another thread builds a request
  // from this client.
  std::string token;
  // Atomic because it may be switched while a request is running; send_logged loads it anew for
  // each attempt.
  std::atomic<bool> debug{false};
  std::shared_ptr<Clock> clock;
  std::shared_ptr<Sleeper> sleeper;
  // Must hold a callable, since send_logged calls it unchecked; create puts write_nowhere here
  // when the options give none.
  std::function<void(std::string_view)> debug_sink;
};

// These members are defined here because State is incomplete in the header and unique_ptr needs
// the full type to delete it. A moved-from client has no State, so it may only be destroyed or
// assigned to.
QuorvaneClient::QuorvaneClient(std::unique_ptr<State> s) : s_(std::move(s)) {}
QuorvaneClient::QuorvaneClient(QuorvaneClient&&) noexcept = default;
QuorvaneClient& QuorvaneClient::operator=(QuorvaneClient&&) noexcept = default;
QuorvaneClient::~QuorvaneClient() = default;

qv::Result<QuorvaneClient, ApiError> QuorvaneClient::create(std::string_view base_url, std::string client_id,
                                                            std::string bearer_token, std::string user_agent) {
  return create(base_url, std::move(client_id), std::move(bearer_token), std::move(user_agent), ClientOptions{});
}

qv::Result<QuorvaneClient, ApiError> QuorvaneClient::create(std::string_view base_url, std::string client_id,
                                                            std::string bearer_token, std::string user_agent,
                                                            ClientOptions options) {
  auto base = parse_base_url(base_url);
  if (!base) return qv::fail(std::move(base).error());
  // An environment given in the options replaces that of the process. Both instances get the same
  // proxy settings.
  const ProxyEnv proxies = proxy_env_from(options.env != nullptr ? *options.env : config::process_environment());
  auto api = HttpInstance::create(
      HttpSettings{options.connect_timeout, options.read_timeout, options.max_reply_bytes, proxies});
  if (!api) return qv::fail(ApiError::request_error(std::move(api).error()));
  // No read timeout here, so that a long upload or download is not cut off by it; the connect
  // timeout and the reply cap match the api instance.
  auto transfer =
      HttpInstance::create(HttpSettings{options.connect_timeout, std::nullopt, options.max_reply_bytes, proxies});
  if (!transfer) return qv::fail(ApiError::request_error(std::move(transfer).error()));

  auto s = std::make_unique<State>();
  s->base = std::move(base).value();
  s->client_id = std::move(client_id);
  s->user_agent = std::move(user_agent);
  s->api = std::move(api).value();
  s->transfer = std::move(transfer).value();
  s->token = std::move(bearer_token);
  // The clock, sleeper and sink are used later without a check, so each falls back to a default
  // here.
  s->clock = options.clock ? options.clock : system_clock();
  s->sleeper = options.sleeper ? options.sleeper : system_sleeper();
  s->debug_sink = options.debug_sink ? options.debug_sink : write_nowhere;
  return QuorvaneClient(std::move(s));
}

// The three references point into State. They stay valid when the client is moved, since State
// keeps its address, and end with the client that then owns it.
const url::Url& QuorvaneClient::base_url() const { return s_->base; }
const std::string& QuorvaneClient::client_id() const { return s_->client_id; }
const std::string& QuorvaneClient::user_agent() const { return s_->user_agent; }
bool QuorvaneClient::debug() const { return s_->debug.load(); }
void QuorvaneClient::set_debug(bool on) { s_->debug.store(on); }

void QuorvaneClient::set_token(std::string token) { s_->token = std::move(token); }

// State holds an atomic and cannot be copied whole, so the fields are copied one by one: a field
// added to State must be added here too. The debug flag is taken over as it stands now, and later
// changes on either client do not reach the other.
QuorvaneClient QuorvaneClient::with_token(std::string token) const {
  auto s = std::make_unique<State>();
  s->base = s_->base;
  s->client_id = s_->client_id;
  s->user_agent = s_->user_agent;
  s->api = s_->api;
  s->transfer = s_->transfer;
  s->token = std::move(token);
  s->debug.store(s_->debug.load());
  s->clock = s_->clock;
  s->sleeper = s_->sleeper;
  s->debug_sink = s_->debug_sink;
  return QuorvaneClient(std::move(s));
}

// Leading slashes are dropped first, because joining an absolute path would discard the path of
// the base URL.
qv::Result<RequestBuilder, ApiError> QuorvaneClient::request_with_auth(Method method, std::string_view path,
                                                                       bool auth) const {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  // Checks each piece between slashes, as callers put IDs into paths. A "." or ".." would be
  // resolved away by join and reach another endpoint. For "v1/jobs//log" the third piece is empty
  // and the call fails; a trailing slash or an empty path fails the same way.
  for (std::size_t start = 0;;) {
    std::size_t slash = path.find('/', start);
    std::string_view piece = path.substr(start, slash == std::string_view::npos ? path.npos : slash - start);
    if (piece.empty() || piece == "." || piece == "..") {
      return qv::fail(ApiError::invalid_input("IDs, keys and names must not be empty, '.' or '..'"));
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  auto joined = s_->base.join(path);
  if (!joined) {
    return qv::fail(ApiError::invalid_input(fmt::format("invalid API endpoint: {}", url::error_text(joined.error()))));
  }
  RequestBuilder b;
  b.url = std::move(joined).value();
  b.request.method = method;
  b.request.redirects.token_origin = s_->base.origin();
  b.header("User-Agent", s_->user_agent);
  // An empty token sends no Authorization header rather than a bare "Bearer ". The header is
  // marked sensitive by name.
  if (auth && !s_->token.empty()) b.header("Authorization", "Bearer " + s_->token, /*sensitive=*/true);
  return b;
}

// The link carries its own authority in its query, so redact is switched on here, and send_logged
// can add redaction but not take it away.
RequestBuilder QuorvaneClient::signed_request(Method method, url::Url link, bool transfer_instance) const {
  RequestBuilder b;
  b.url = std::move(link);
  b.request.method = method;
  b.request.redact = true;
  b.transfer_instance = transfer_instance;
  b.header("User-Agent", s_->user_agent);
  return b;
}

namespace {

// Asked only while attempts remain, so a 503 on the last attempt goes back to the caller as a
// response.
bool retryable_status(std::uint16_t s) { return s == 429 || (s >= 500 && s <= 599); }

}  // namespace

qv::Result<HttpResponse, ApiError> QuorvaneClient::send_logged(RequestBuilder builder, const OptionalToken& token,
                                                               bool redact) const {
  // A fault stored while building ends here, before anything is sent, and is reported in the shape
  // of a transport error.
  if (builder.fault) {
    HttpError e;
    e.causes.push_back(*builder.fault);
    return qv::fail(transport_error(std::move(e), true));
  }
  // The address is written out only now, so that a query set on the builder after its creation is
  // included.
  builder.request.url = builder.url.href();
  builder.request.redact = builder.request.redact || redact;
  HttpInstance& instance = builder.transfer_instance ? *s_->transfer : *s_->api;
  // Only a GET without a stream gets up to three attempts. Repeating a POST or PATCH could carry
  // out its effect twice.
  const unsigned limit = builder.request.method == Method::Get && !builder.request.stream ? 3 : 1;

  for (unsigned attempt = 1;; ++attempt) {
    // One attempt with its trace line.
    const bool debug = s_->debug.load();
    // The flag was read once for this attempt, so a switch during execute cannot produce a trace
    // line without a start time.
    std::string target;
    std::chrono::steady_clock::time_point started;
    if (debug) {
      target = debug_target(builder.url, builder.request.redact);
      started = s_->clock->now();
    }
    HttpOutcome outcome = instance.execute(builder.request, token);
    if (debug) {
      std::string shown;
      if (outcome.kind == HttpOutcome::Kind::Response) {
        std::uint16_t st = outcome.response->status();
        std::string_view reason = reason_phrase(st);
        shown = fmt::format("{} {}", st, reason.empty() ? "<unknown status code>" : reason);
      } else if (outcome.kind == HttpOutcome::Kind::Cancelled) {
        shown = "cancelled";
      } else {
        shown = "failed";
      }
      // Measures execute alone: waits between attempts and a later reading of the body are not in
      // the figure.
      auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(s_->clock->now() - started);
      s_->debug_sink(
          fmt::format("[DEBUG] {} {} -> {} ({} ms)\n", method_text(builder.request.method), target, shown, ms.count()));
    }

    // Doubles from one second: 1 s after the first attempt, 2 s after the second. The third
    // attempt returns before its 4 s could be used.
    std::chrono::nanoseconds wait = std::chrono::seconds(1u << (attempt - 1));
    switch (outcome.kind) {
      case HttpOutcome::Kind::Cancelled:
        return qv::fail(ApiError::cancelled());
      case HttpOutcome::Kind::Failed: {
        // This is already an ApiError and is passed on as it is, without a retry.
        if (outcome.body_error) return qv::fail(std::move(*outcome.body_error));
        // Only a failure in the connect phase is retried; a later one ends the call even with
        // attempts left.
        bool connect = outcome.error.connect_phase;
        if (attempt >= limit || !connect)
          return qv::fail(transport_error(std::move(outcome.error), builder.request.redact));
        break;
      }
      case HttpOutcome::Kind::Response: {
        if (attempt >= limit || !retryable_status(outcome.response->status())) return std::move(*outcome.response);
        // The server's wait replaces the backoff, even when shorter: "5" after the first attempt
        // waits 5 s instead of 1, "600" waits 60, and "0" does not wait.
        if (auto ra = retry_after(outcome.response->headers())) {
          // Capped in seconds: a huge value would overflow nanoseconds.
          wait = std::min<std::chrono::seconds>(*ra, std::chrono::seconds(60));
        }
        break;
      }
    }
    // Lets go of the refused response before the wait instead of holding it throughout.
    outcome.response.reset();
    if (!s_->sleeper->sleep(wait, token)) return qv::fail(ApiError::cancelled());
    // Catches a token cancelled just as the sleep ran to its end, so that no further attempt
    // starts.
    if (token && token->is_cancelled()) return qv::fail(ApiError::cancelled());
  }
}

// Builds, sends and judges one authenticated or open request. The response is returned with its
// body unread, so the caller can still read it; an unaccepted status becomes an error made from
// the body.
qv::Result<HttpResponse, ApiError> QuorvaneClient::exchange(Method method, std::string_view path,
                                                            const std::optional<QueryArg>& query,
                                                            const std::optional<std::string>& json,
                                                            const OptionalToken& token, bool authenticated,
                                                            Accept accept) const {
  auto b = request_with_auth(method, path, authenticated);
  if (!b) return qv::fail(std::move(b).error());
  if (query) b->query(*query);
  if (json) b->json_body(*json);
  auto r = send_signed(std::move(b).value(), token, false);
  if (!r) return qv::fail(std::move(r).error());
  // The status check runs under the token because a refused status leads to reading the error
  // body.
  return with_optional_cancellation(token, [&]() -> qv::Result<HttpResponse, ApiError> {
    // Moves the response out of the captured result, so this callable can run only once.
    HttpResponse resp = std::move(r).value();
    const std::uint16_t st = resp.status();
    switch (accept) {
      case Accept::Ok:
        if (st == 200) return resp;
        break;
      case Accept::Success:
        if (st >= 200 && st <= 299) return resp;
        break;
      case Accept::OkOrCreated:
        // Clearing the lowest bit maps 200 and 201 to 200, while 202 stays 202 and is refused.
        if ((st & ~1u) == 200) return resp;
        break;
      case Accept::OkOrNoContent:
        if (st == 200 || st == 204) return resp;
        break;
    }
    return qv::fail(error_from_response(std::move(resp), token));
  });
}

qv::Result<RequestBuilder, ApiError> QuorvaneClient::request(Method method, std::string_view path) const {
  return request_with_auth(method, path, true);
}

qv::Result<HttpResponse, ApiError> QuorvaneClient::send_signed(RequestBuilder builder, const OptionalToken& token,
                                                               bool redact) const {
  return send_logged(std::move(builder), token, redact);
}

qv::Result<std::string, ApiError> QuorvaneClient::reply_body(Method method, std::string_view path,
                                                             const std::optional<QueryArg>& query,
                                                             const std::optional<std::string>& json,
                                                             const OptionalToken& token, bool authenticated,
                                                             Accept accept) const {
  auto r = exchange(method, path, query, json, token, authenticated, accept);
  if (!r) return qv::fail(std::move(r).error());
  if (is_cancelled(token)) return qv::fail(ApiError::cancelled());
  auto body = read_body(*r, token);
  // read_body looks at the token itself; this second look covers one cancelled after that. A body
  // read in full is still returned here, and decoded makes the last check.
  if (!body && is_cancelled(token)) return qv::fail(ApiError::cancelled());
  return body;
}

qv::Result<std::string, ApiError> read_body(HttpResponse& response, const OptionalToken& token) {
  auto body = response.read_all(token);
  if (!body) {
    // A cancelled token takes precedence over the read error, which may be no more than its
    // consequence.
    if (is_cancelled(token)) return qv::fail(ApiError::cancelled());
    return qv::fail(ApiError::response_error(std::move(body).error()));
  }
  return std::move(body).value();
}

bool is_cancelled(const OptionalToken& token) { return token && token->is_cancelled(); }

qv::Result<std::optional<std::string>, ApiError> QuorvaneClient::reply_body_or_none(std::string_view path,
                                                                                    const QueryArg& query) const {
  auto r = exchange(Method::Get, path, query, std::nullopt, std::nullopt, true, Accept::OkOrNoContent);
  if (!r) return qv::fail(std::move(r).error());
  // A 204 is a success holding no string. A 200 with an empty body differs: it yields an empty
  // string, which get_optional goes on to decode.
  if (r->status() == 204) return std::optional<std::string>{};
  auto body = read_body(*r, std::nullopt);
  if (!body) return qv::fail(std::move(body).error());
  return std::optional<std::string>(std::move(body).value());
}

qv::Result<PagedResponse<std::string>, ApiError> QuorvaneClient::reply_page(std::string_view path,
                                                                            const QueryArg& query) const {
  auto r = exchange(Method::Get, path, query, std::nullopt, std::nullopt, true, Accept::Success);
  if (!r) return qv::fail(std::move(r).error());
  // The cursor comes from a header, not the body, so it is paired here with the undecoded text and
  // get_page carries it along.
  auto cursor = pagination_cursor(r->headers(), kPaginationCursorHeader);
  auto body = read_body(*r, std::nullopt);
  if (!body) return qv::fail(std::move(body).error());
  return PagedResponse<std::string>{std::move(body).value(), std::move(cursor)};
}

qv::Result<void, ApiError> QuorvaneClient::exchange_only(Method method, std::string_view path,
                                                         const std::optional<QueryArg>& query,
                                                         const std::optional<std::string>& json, Accept accept) const {
  // The body of an accepted reply is not read; the response is dropped on return.
  auto r = exchange(method, path, query, json, std::nullopt, true, accept);
  if (!r) return qv::fail(std::move(r).error());
  return {};
}

qv::Result<void, ApiError> QuorvaneClient::delete_(std::string_view path) const {
  // The new token is held by nobody else, so it is never cancelled. Only 200 counts as success: a
  // 204 comes back as an error.
  auto r = exchange(Method::Delete, path, std::nullopt, std::nullopt, CancellationToken(), true, Accept::Ok);
  if (!r) return qv::fail(std::move(r).error());
  return {};
}

// ---------------------------------------------------------------------------------------------
// Response checks

ApiError error_from_response(HttpResponse response, const OptionalToken& token) {
  const std::uint16_t status = response.status();
  std::string body;
  // The body of a 401 is not read, and the error is made from the status alone.
  if (status != 401) {
    // At most a prefix is read, which may cut a character in half, hence the lossy conversion. If
    // reading fails the body stays empty and the status is still reported.
    auto r = response.read_prefix(kErrorBodyPrefix, token);
    if (r) body = utf8_lossy(*r);
  }
  return api_error_from_response(status, body);
}

qv::Result<void, ApiError> ensure_upload_success(HttpResponse response, const OptionalToken& token) {
  // Exactly 200 is success; other 2xx codes are reported as upload errors too.
  if (response.status() == 200) return {};
  const std::uint16_t status = response.status();
  // Read and discarded (never shown), without holding it; the transfer client has no read limit,
  // so a body without end is left unread past the prefix an error body may have.
  std::string piece;
  // A body of exactly kErrorBodyPrefix bytes is still read to its end; the loop stops once the
  // count goes past that. A read failure ends it as well, since the result below depends only on
  // the status.
  for (std::size_t seen = 0; seen <= kErrorBodyPrefix;) {
    auto more = response.next_chunk(piece, token);
    if (!more || !*more) break;
    seen += piece.size();
  }
  return qv::fail(ApiError::upload_status(status));
}

std::optional<std::string> pagination_cursor(const HeaderList& headers, std::string_view name) {
  return cursor_from_header_value(find_header(headers, name));
}

}  // namespace api
