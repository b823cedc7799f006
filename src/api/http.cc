#include "api/http.h"

#include <curl/curl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>

#include <fmt/format.h>

#include "api/text.h"
#include "api/url.h"
#include "base/os_error.h"
#include "config.h"

namespace api {

std::string_view method_text(Method m) {
  switch (m) {
    case Method::Get:
      return "GET";
    case Method::Post:
      return "POST";
    case Method::Put:
      return "PUT";
    case Method::Patch:
      return "PATCH";
    case Method::Delete:
      return "DELETE";
  }
  return "GET";
}

std::optional<std::string> find_header(const HeaderList& headers, std::string_view name) {
  for (const auto& [k, v] : headers) {
    if (ascii_iequals(k, name)) return v;
  }
  return std::nullopt;
}

std::string_view reason_phrase(std::uint16_t status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 102:
      return "Processing";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 207:
      return "Multi-Status";
    case 208:
      return "Already Reported";
    case 226:
      return "IM Used";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 425:
      return "Too Early";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      return {};
  }
}

// ---------------------------------------------------------------------------------------------
// Proxies

ProxyEnv proxy_env_from(const config::Environment& env_vars) {
  auto pick = [&](const char* lower, const char* upper) {
    std::optional<std::string> v = env_vars.get(lower);
    if (!v || v->empty()) v = env_vars.get(upper);
    return v.value_or(std::string());
  };
  ProxyEnv env;
  env.https_proxy = pick("https_proxy", "HTTPS_PROXY");
  env.http_proxy = pick("http_proxy", "HTTP_PROXY");
  env.all_proxy = pick("all_proxy", "ALL_PROXY");
  env.no_proxy = pick("no_proxy", "NO_PROXY");
  return env;
}

std::string proxy_for_scheme(const ProxyEnv& env, std::string_view scheme) {
  const std::string& own = scheme == "https" ? env.https_proxy : env.http_proxy;
  return own.empty() ? env.all_proxy : own;
}

// ---------------------------------------------------------------------------------------------
// URL pieces the redirect rules need (the HTTP layer's own view of a URL).

namespace {

struct UrlParts {
  std::string href, scheme, host, origin;
};

std::optional<UrlParts> url_parts(CURLU* u) {
  char* href = nullptr;
  char* scheme = nullptr;
  char* host = nullptr;
  char* port = nullptr;
  std::optional<UrlParts> out;
  // A URL without a host (file:, mailto:) still has a scheme, which the redirect rules name.
  if (curl_url_get(u, CURLUPART_URL, &href, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK) {
    UrlParts p;
    p.href = href;
    p.scheme = ascii_lower(scheme);
    if (curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK) p.host = ascii_lower(host);
    p.origin = p.scheme + "://" + p.host;
    if (curl_url_get(u, CURLUPART_PORT, &port, CURLU_NO_DEFAULT_PORT) == CURLUE_OK && port)
      p.origin += std::string(":") + port;
    out = std::move(p);
  }
  curl_free(href);
  curl_free(scheme);
  curl_free(host);
  curl_free(port);
  return out;
}

std::optional<UrlParts> parse_url(const std::string& url) {
  CURLU* u = curl_url();
  std::optional<UrlParts> out;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) out = url_parts(u);
  curl_url_cleanup(u);
  return out;
}

std::optional<UrlParts> resolve_url(const std::string& base, const std::string& location) {
  CURLU* u = curl_url();
  std::optional<UrlParts> out;
  if (curl_url_set(u, CURLUPART_URL, base.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
      curl_url_set(u, CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK)
    out = url_parts(u);
  curl_url_cleanup(u);
  return out;
}

// The host of a redirect target, judged by the same rule as base URLs and signed links.
bool is_loopback_host(const std::string& host) {
  auto u = url::Url::parse("http://" + host + "/");
  return u && url::is_loopback_host(*u);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Shared state of one instance: DNS and TLS session caches, and idle multi handles, each of which
// keeps its own pool of connections for the next transfer.

struct HttpInstance::Shared {
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
  std::mutex idle_mutex;
  std::vector<CURLM*> idle;
  ProxyEnv proxies;

  ~Shared() {
    for (CURLM* m : idle) curl_multi_cleanup(m);
    if (share) curl_share_cleanup(share);
  }

  CURLM* take_multi() {
    {
      std::lock_guard<std::mutex> g(idle_mutex);
      if (!idle.empty()) {
        CURLM* m = idle.back();
        idle.pop_back();
        return m;
      }
    }
    return curl_multi_init();
  }
  void give_back(CURLM* m) {
    std::lock_guard<std::mutex> g(idle_mutex);
    if (idle.size() < 4) {
      idle.push_back(m);
      return;
    }
    curl_multi_cleanup(m);
  }
};

namespace {

// libcurl calls these from its C frames, and they have no way to report a failure: the mutexes
// are taken through their native handles, which return codes instead of throwing.
void share_lock(CURL*, curl_lock_data data, curl_lock_access, void* userptr) noexcept {
  pthread_mutex_lock(static_cast<HttpInstance::Shared*>(userptr)->locks[data].native_handle());
}
void share_unlock(CURL*, curl_lock_data data, void* userptr) noexcept {
  pthread_mutex_unlock(static_cast<HttpInstance::Shared*>(userptr)->locks[data].native_handle());
}

std::once_flag g_global_init;

}  // namespace

qv::Result<std::shared_ptr<HttpInstance>, HttpError> HttpInstance::create(HttpSettings settings) {
  std::call_once(g_global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  auto shared = std::make_shared<Shared>();
  shared->share = curl_share_init();
  if (shared->share == nullptr) {
    HttpError e;
    e.causes.push_back("cannot initialise the HTTP client");
    return qv::fail(std::move(e));
  }
  curl_share_setopt(shared->share, CURLSHOPT_LOCKFUNC, share_lock);
  curl_share_setopt(shared->share, CURLSHOPT_UNLOCKFUNC, share_unlock);
  curl_share_setopt(shared->share, CURLSHOPT_USERDATA, shared.get());
  curl_share_setopt(shared->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(shared->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  shared->proxies = settings.proxies;
  std::shared_ptr<HttpInstance> inst(new HttpInstance());
  inst->settings_ = settings;
  inst->shared_ = std::move(shared);
  return inst;
}

HttpInstance::~HttpInstance() = default;

// ---------------------------------------------------------------------------------------------
// One transfer

struct HttpResponse::Transfer {
  std::shared_ptr<HttpInstance::Shared> shared;
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  char errbuf[CURL_ERROR_SIZE] = {};

  std::string url;
  std::string origin;
  bool redact = false;
  bool via_proxy = false;

  // Head
  std::uint16_t status = 0;
  HeaderList headers;
  bool head_done = false;
  // libcurl's own bound on the lines of a reply's head, counted here as libcurl counts them so that
  // the head past it fails in our words; the trailers after the body count against it too, or a
  // reply could send them without end.
  static constexpr std::size_t kMaxHeaderBytes = std::size_t{300} << 10;

  // Body: the piece being filled; its buffer and the caller's are swapped piece after piece.
  std::string buf;
  bool paused = false;
  bool done = false;
  CURLcode result = CURLE_OK;
  std::size_t max_reply = kMaxReplyBytes;

  // Limits and cancellation, seen by the callbacks. The read limit runs out when a whole stretch
  // of it passes with fewer than kStallBytes moved; only time spent driving the transfer counts,
  // not the caller's time between two pieces.
  std::optional<std::chrono::milliseconds> read_timeout;
  std::chrono::steady_clock::time_point stretch_start;
  std::size_t stretch_bytes = 0;
  std::chrono::steady_clock::time_point idle_since;
  const OptionalToken* token = nullptr;
  bool timed_out = false;
  bool cancelled = false;

  // Streamed request body
  std::shared_ptr<BodyReader> stream;
  std::optional<std::uint64_t> stream_left;
  std::optional<ApiError> body_error;

  // Why the transfer was ended on our side, told once libcurl has returned.
  enum class Stop { None, HeadersTooLarge, MultiFailed };
  Stop stop = Stop::None;
  // No exception may unwind through libcurl's C frames: a callback that throws keeps it here, and
  // it goes on from our own frames once libcurl has returned.
  std::exception_ptr thrown;
  CURLMcode multi_code = CURLM_OK;
  // Why the system refused the last socket asked for (0: none was refused).
  int socket_errno = 0;
  // Bytes of every head and trailer line of the reply so far.
  std::size_t header_bytes = 0;

  ~Transfer() {
    if (easy) {
      curl_multi_remove_handle(multi, easy);
      curl_easy_cleanup(easy);
    }
    if (header_list) curl_slist_free_all(header_list);
    if (multi) {
      // A multi handle that failed is not handed to the next transfer.
      if (stop == Stop::MultiFailed) {
        curl_multi_cleanup(multi);
      } else {
        shared->give_back(multi);
      }
    }
  }

  // Runs a callback's body; when it throws, libcurl gets `on_failure` back and ends the transfer
  // with its handles in a sound state.
  template <typename R, typename Body>
  static R guarded(void* userp, R on_failure, Body body) noexcept {
    auto* t = static_cast<Transfer*>(userp);
    try {
      return body(*t);
    } catch (...) {
      t->thrown = std::current_exception();
    }
    return on_failure;
  }

  // After a libcurl call that may have run callbacks: an exception one of them kept is thrown on
  // here, in our own frames.
  void rethrow_kept() {
    if (thrown) std::rethrow_exception(std::exchange(thrown, nullptr));
  }

  HttpError error(std::string cause) const {
    HttpError e;
    if (!redact) e.origin = origin;
    e.causes.push_back(std::move(cause));
    return e;
  }

  HttpError curl_error() const {
    HttpError e;
    if (!redact) e.origin = origin;
    if (timed_out) {
      e.read_timeout = true;
      e.causes.push_back("operation timed out");
      return e;
    }
    if (auto cause = own_cause(e.decode)) {
      e.causes.push_back(std::move(*cause));
      return e;
    }
    if (const int shortage = descriptor_shortage()) {
      // No connection was tried: the process (or the system) has no descriptor left for one, and
      // asking again at once would find none either.
      e.causes.push_back(qv::os_error_text(shortage));
      return e;
    }
    e.causes.push_back(curl_easy_strerror(result));
    long os_errno = 0;
    curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &os_errno);
    if (os_errno != 0) {
      // The system's own words, as for any failed system call.
      e.causes.push_back(qv::os_error_text(static_cast<int>(os_errno)));
    } else {
      std::string detail = errbuf;
      while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) detail.pop_back();
      if (redact && !detail.empty() && detail.find(url) != std::string::npos) detail.clear();
      if (!detail.empty() && detail != e.causes.back()) e.causes.push_back(detail);
    }
    switch (result) {
      case CURLE_COULDNT_RESOLVE_PROXY:
      case CURLE_COULDNT_RESOLVE_HOST:
      case CURLE_COULDNT_CONNECT:
      case CURLE_SSL_CONNECT_ERROR:
      case CURLE_PEER_FAILED_VERIFICATION:
      case CURLE_SSL_CERTPROBLEM:
      case CURLE_SSL_CIPHER:
      case CURLE_SSL_ISSUER_ERROR:
      case CURLE_OPERATION_TIMEDOUT:  // only the connect limit is set on libcurl
      case CURLE_PROXY:
        e.connect_phase = true;
        break;
      default: {
        // A proxy that refused the tunnel: libcurl reports it like a broken receive.
        long connect_code = 0;
        curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &connect_code);
        if (connect_code != 0 && (connect_code < 200 || connect_code > 299)) e.connect_phase = true;
        // A proxy that closed the connection before the tunnel stood: nothing of the request
        // went out, which is what makes a connect failure safe to try again.
        curl_off_t pretransfer = 0;
        if (curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer) == CURLE_OK && pretransfer == 0 &&
            via_proxy)
          e.connect_phase = true;
        break;
      }
    }
    return e;
  }

  // EMFILE or ENFILE when the transfer failed for want of a descriptor, else 0. The resolver's
  // pair of sockets is libcurl's own, and it keeps no errno of it: the name could not be resolved
  // for want of descriptors when a pair cannot be made now either.
  int descriptor_shortage() const {
    const auto shortage = [](int err) { return err == EMFILE || err == ENFILE; };
    if (result == CURLE_COULDNT_CONNECT && shortage(socket_errno)) return socket_errno;
    if (result != CURLE_COULDNT_RESOLVE_HOST && result != CURLE_COULDNT_RESOLVE_PROXY) return 0;
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0) {
      ::close(pair[0]);
      ::close(pair[1]);
      return 0;
    }
    return shortage(errno) ? errno : 0;
  }

  // What ended the transfer when libcurl's own words for it would mislead (it calls a header line
  // past its limit "Out of memory", and a reply cut inside its head no error at all).
  std::optional<std::string> own_cause(bool& decode) const {
    switch (stop) {
      case Stop::HeadersTooLarge:
        decode = true;
        return fmt::format("the reply's headers and trailers are larger than {} KiB", kMaxHeaderBytes >> 10);
      case Stop::MultiFailed:
        return std::string(curl_multi_strerror(multi_code));
      case Stop::None:
        break;
    }
    if (!head_done && result == CURLE_OK) return "the connection closed before the reply's headers ended";
    if (!head_done && result == CURLE_OUT_OF_MEMORY)
      return fmt::format("a header line of the reply is larger than {} KiB", CURL_MAX_HTTP_HEADER >> 10);
    if (head_done && result == CURLE_RECV_ERROR && std::string_view(errbuf) == "Out of memory in chunked-encoding")
      return "a trailer line of the reply is too long";
    return std::nullopt;
  }

  void start_stretch() {
    stretch_start = std::chrono::steady_clock::now();
    stretch_bytes = 0;
  }
  // Bytes received or sent: each kStallBytes of them starts a new stretch of the read limit.
  void moved(std::size_t n) {
    stretch_bytes += n;
    if (stretch_bytes >= kStallBytes) start_stretch();
  }
  bool stalled() const { return read_timeout && std::chrono::steady_clock::now() - stretch_start > *read_timeout; }

  // Drives the transfer until `ready()` holds or it ends; false when the token fired.
  template <typename Ready>
  bool pump(const OptionalToken& tok, Ready ready) {
    token = &tok;
    // The time since the last pump was the caller's: the stretch moves on by as much.
    stretch_start += std::chrono::steady_clock::now() - idle_since;
    auto reset = [&] {
      token = nullptr;
      idle_since = std::chrono::steady_clock::now();
    };
    // A multi handle that fails would fail the same way on every turn of the loop: it ends the
    // transfer instead.
    auto multi_failed = [&](CURLMcode code) {
      stop = Stop::MultiFailed;
      multi_code = code;
      done = true;
      result = CURLE_ABORTED_BY_CALLBACK;
    };
    while (!done && !ready()) {
      int running = 0;
      const CURLMcode performed = curl_multi_perform(multi, &running);
      if (thrown) {
        reset();
        rethrow_kept();
      }
      if (performed != CURLM_OK) {
        multi_failed(performed);
        break;
      }
      int left = 0;
      while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
        if (m->msg == CURLMSG_DONE && m->easy_handle == easy) {
          done = true;
          result = m->data.result;
        }
      }
      if (cancelled || (tok && tok->is_cancelled())) {
        cancelled = true;
        reset();
        return false;
      }
      if (done || ready()) break;
      // The limit is also enforced here in case libcurl had no reason to call back.
      if (stalled()) {
        timed_out = true;
        done = true;
        result = CURLE_ABORTED_BY_CALLBACK;
        break;
      }
      curl_waitfd extra[2];
      unsigned n = 0;
      if (tok) {
        extra[n++] = curl_waitfd{tok->wake_fd(), CURL_WAIT_POLLIN, 0};
        if (tok->interrupt_fd() >= 0) extra[n++] = curl_waitfd{tok->interrupt_fd(), CURL_WAIT_POLLIN, 0};
      }
      int numfds = 0;
      if (const CURLMcode polled = curl_multi_poll(multi, n ? extra : nullptr, n, 100, &numfds); polled != CURLM_OK) {
        multi_failed(polled);
        break;
      }
      if (tok && n) {
        for (unsigned i = 0; i < n; ++i)
          if (extra[i].revents) tok->drain();
      }
    }
    reset();
    return true;
  }

  // The callbacks libcurl calls; each runs its body through guarded().
  static size_t on_header(char* data, size_t size, size_t n, void* userp) noexcept {
    return guarded(userp, size_t{0}, [&](Transfer& t) { return t.header_line(std::string_view(data, size * n)); });
  }
  static size_t on_write(char* data, size_t size, size_t n, void* userp) noexcept {
    return guarded(userp, size_t{0}, [&](Transfer& t) { return t.body_bytes(data, size * n); });
  }
  static size_t on_read(char* buffer, size_t size, size_t n, void* userp) noexcept {
    return guarded(userp, size_t{CURL_READFUNC_ABORT}, [&](Transfer& t) { return t.fill_upload(buffer, size * n); });
  }
  static int on_progress(void* userp, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept {
    return guarded(userp, 1, [](Transfer& t) { return t.progress(); });
  }
  // The socket is made here, as libcurl would make it, because libcurl keeps no errno of one the
  // system refused: a descriptor shortage would read as a failed connection.
  static curl_socket_t on_open_socket(void* userp, curlsocktype, curl_sockaddr* address) noexcept {
    const curl_socket_t fd = ::socket(address->family, address->socktype, address->protocol);
    static_cast<Transfer*>(userp)->socket_errno = fd == CURL_SOCKET_BAD ? errno : 0;
    return fd;
  }

  size_t header_line(std::string_view line) {
    moved(line.size());
    header_bytes += line.size();
    if (header_bytes > kMaxHeaderBytes) {
      stop = Stop::HeadersTooLarge;
      return 0;
    }
    if (line.rfind("HTTP/", 0) == 0) {
      headers.clear();
      auto sp = line.find(' ');
      status = sp == std::string_view::npos
                   ? 0
                   : static_cast<std::uint16_t>(std::atoi(std::string(line.substr(sp + 1, 3)).c_str()));
      return line.size();
    }
    if (line == "\r\n" || line == "\n") {
      if (status >= 200) {
        head_done = true;
        // The body has a read limit of its own, whenever the head came.
        start_stretch();
      }
      return line.size();
    }
    auto colon = line.find(':');
    if (colon != std::string_view::npos) {
      std::string name(line.substr(0, colon));
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      while (!value.empty() &&
             (value.back() == '\r' || value.back() == '\n' || value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
      headers.emplace_back(std::move(name), std::string(value));
    }
    return line.size();
  }

  size_t body_bytes(const char* data, std::size_t size) {
    // Bounded buffering: once a piece waits unread, the transfer pauses until it is taken.
    if (buf.size() >= (1u << 20)) {
      paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    head_done = true;
    buf.append(data, size);
    moved(size);
    return size;
  }

  // The body reader hands out pieces of at most this size (the progress line counts them)...
  static constexpr std::size_t kBodyPiece = 4096;

  // ...and libcurl's upload buffer is filled from as many of them as fit.
  size_t fill_upload(char* buffer, std::size_t room) {
    if (stream_left) room = static_cast<std::size_t>(std::min<std::uint64_t>(room, *stream_left));
    std::size_t filled = 0;
    while (filled < room) {
      auto r = stream->read(buffer + filled, std::min(room - filled, kBodyPiece));
      if (!r) {
        // A file that cannot be read ends the send as a failed request, naming the cause.
        body_error = ApiError::request_error(error(r.error().text()));
        return CURL_READFUNC_ABORT;
      }
      if (*r == 0) break;
      filled += *r;
      if (stream_left) *stream_left -= *r;
    }
    if (filled == 0 && stream_left && *stream_left > 0) {
      body_error = ApiError::io_message(
          fmt::format("the file shrank while it was being uploaded ({} bytes fewer than announced)", *stream_left));
      return CURL_READFUNC_ABORT;
    }
    moved(filled);
    return filled;
  }

  int progress() {
    if (token && *token && (*token)->is_cancelled()) {
      cancelled = true;
      return 1;
    }
    if (stalled()) {
      timed_out = true;
      return 1;
    }
    return 0;
  }
};

HttpResponse::HttpResponse(std::unique_ptr<Transfer> t) : t_(std::move(t)) {}
HttpResponse::HttpResponse(HttpResponse&&) noexcept = default;
HttpResponse& HttpResponse::operator=(HttpResponse&&) noexcept = default;
HttpResponse::~HttpResponse() = default;

std::uint16_t HttpResponse::status() const { return t_->status; }
const HeaderList& HttpResponse::headers() const { return t_->headers; }
std::optional<std::string> HttpResponse::header(std::string_view name) const { return find_header(t_->headers, name); }
const std::string& HttpResponse::url() const { return t_->url; }

qv::Result<bool, HttpError> HttpResponse::next_chunk(std::string& piece, const OptionalToken& token) {
  Transfer& t = *t_;
  piece.clear();
  if (t.buf.empty() && !t.done) {
    if (!t.pump(token, [&] { return !t.buf.empty(); })) return qv::fail(t.error("operation cancelled"));
  }
  if (!t.buf.empty()) {
    piece.swap(t.buf);
    if (t.paused) {
      t.paused = false;
      // Unpausing hands libcurl's held bytes to the write callback at once.
      curl_easy_pause(t.easy, CURLPAUSE_CONT);
      t.rethrow_kept();
    }
    return true;
  }
  if (t.result != CURLE_OK) return qv::fail(t.curl_error());
  return false;
}

namespace {

// "256 MiB", "64 KiB", "1000 bytes".
std::string size_text(std::size_t n) {
  if (n != 0 && n % (std::size_t{1} << 20) == 0) return fmt::format("{} MiB", n >> 20);
  if (n != 0 && n % 1024 == 0) return fmt::format("{} KiB", n >> 10);
  return fmt::format("{} bytes", n);
}

std::optional<std::uint64_t> content_length(const HeaderList& headers) {
  auto v = find_header(headers, "content-length");
  if (!v || v->empty()) return std::nullopt;
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
  if (ec != std::errc() || end != v->data() + v->size()) return std::nullopt;
  return n;
}

}  // namespace

qv::Result<std::string, HttpError> HttpResponse::read_all(const OptionalToken& token) {
  Transfer& t = *t_;
  auto too_large = [&] {
    HttpError e = t.error(fmt::format("the reply is larger than {}", size_text(t.max_reply)));
    e.decode = true;
    return e;
  };
  std::string all;
  // An announced length past the limit is refused before a byte is read.
  if (auto length = content_length(t.headers)) {
    if (*length > t.max_reply) return qv::fail(too_large());
    all.reserve(static_cast<std::size_t>(*length));
  }
  std::string piece;
  for (;;) {
    auto more = next_chunk(piece, token);
    if (!more) return qv::fail(std::move(more).error());
    if (!*more) return all;
    if (piece.size() > t.max_reply - all.size()) return qv::fail(too_large());
    if (all.empty() && all.capacity() < piece.size()) {
      all.swap(piece);  // the first piece of a reply of unknown length, without a copy
    } else {
      all += piece;
    }
  }
}

qv::Result<std::string, HttpError> HttpResponse::read_prefix(std::size_t max, const OptionalToken& token) {
  std::string prefix, piece;
  while (prefix.size() < max) {
    auto more = next_chunk(piece, token);
    if (!more) return qv::fail(std::move(more).error());
    if (!*more) break;
    prefix.append(piece, 0, std::min(piece.size(), max - prefix.size()));
  }
  return prefix;
}

// ---------------------------------------------------------------------------------------------

namespace {

bool is_redirect(std::uint16_t s) { return s == 301 || s == 302 || s == 303 || s == 307 || s == 308; }

}  // namespace

HttpOutcome HttpInstance::execute(HttpRequest req, const OptionalToken& token) {
  auto fail_with = [&](HttpError e) {
    return HttpOutcome{HttpOutcome::Kind::Failed, std::nullopt, std::move(e), std::nullopt};
  };
  auto cancelled = [] { return HttpOutcome{HttpOutcome::Kind::Cancelled, std::nullopt, {}, std::nullopt}; };

  for (int hop = 0;; ++hop) {
    if (token && token->is_cancelled()) return cancelled();
    auto parts = parse_url(req.url);
    auto t = std::make_unique<HttpResponse::Transfer>();
    t->shared = shared_;
    t->url = req.url;
    t->redact = req.redact;
    t->origin = parts ? parts->origin : std::string();
    if (!parts || (parts->scheme != "http" && parts->scheme != "https")) {
      return fail_with(t->error(parts ? "URL scheme is not allowed" : "invalid URL"));
    }

    t->multi = shared_->take_multi();
    t->easy = curl_easy_init();
    if (!t->multi || !t->easy) return fail_with(t->error("cannot initialise the HTTP client"));
    CURL* e = t->easy;
    curl_easy_setopt(e, CURLOPT_URL, req.url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);  // followed here, by the origin rules
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_SHARE, shared_->share);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errbuf);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings_.connect_timeout.count()));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, 0L);
    curl_easy_setopt(e, CURLOPT_MAXAGE_CONN, 90L);
    curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(e, CURLOPT_TCP_KEEPIDLE, 15L);
    curl_easy_setopt(e, CURLOPT_TCP_KEEPINTVL, 15L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    std::string proxy = proxy_for_scheme(shared_->proxies, parts->scheme);
    curl_easy_setopt(e, CURLOPT_PROXY, proxy.c_str());  // "" turns libcurl's own reading off
    t->via_proxy = !proxy.empty();
    if (!shared_->proxies.no_proxy.empty()) curl_easy_setopt(e, CURLOPT_NOPROXY, shared_->proxies.no_proxy.c_str());
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &HttpResponse::Transfer::on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &HttpResponse::Transfer::on_write);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &HttpResponse::Transfer::on_progress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, t.get());
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, &HttpResponse::Transfer::on_open_socket);
    curl_easy_setopt(e, CURLOPT_OPENSOCKETDATA, t.get());
    // Receives of 128 KiB rather than libcurl's 16 KiB: a fast download makes an eighth of the
    // system calls, which leaves its reader (a pipe's other end) more of the machine.
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 128L * 1024);

    bool has_accept = false;
    for (const auto& [k, v] : req.headers) {
      if (ascii_iequals(k, "accept")) has_accept = true;
      std::string line = v.empty() ? k + ";" : k + ": " + v;
      t->header_list = curl_slist_append(t->header_list, line.c_str());
    }
    if (!has_accept) t->header_list = curl_slist_append(t->header_list, "Accept: */*");
    // No waiting for "100 Continue" before a body.
    t->header_list = curl_slist_append(t->header_list, "Expect:");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->header_list);

    std::string_view m = method_text(req.method);
    if (req.stream) {
      t->stream = req.stream;
      t->stream_left = req.stream_size;
      curl_easy_setopt(e, CURLOPT_READFUNCTION, &HttpResponse::Transfer::on_read);
      curl_easy_setopt(e, CURLOPT_READDATA, t.get());
      // Fewer, larger sends; small enough that the bytes are still in cache when they are sent.
      curl_easy_setopt(e, CURLOPT_UPLOAD_BUFFERSIZE, 256L * 1024);
      if (req.method == Method::Put) {
        curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
        if (req.stream_size) curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(*req.stream_size));
      } else {
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(req.stream_size ? static_cast<curl_off_t>(*req.stream_size) : -1));
        if (req.method != Method::Post) curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, std::string(m).c_str());
      }
    } else if (req.body) {
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body->size()));
      curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, req.body->data());
      if (req.method != Method::Post) curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, std::string(m).c_str());
    } else if (req.method != Method::Get) {
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, std::string(m).c_str());
    }

    t->read_timeout = settings_.read_timeout;
    t->max_reply = settings_.max_reply_bytes;
    t->start_stretch();
    t->idle_since = t->stretch_start;
    curl_multi_add_handle(t->multi, e);

    HttpResponse::Transfer& tr = *t;
    if (!tr.pump(token, [&] { return tr.head_done; })) return cancelled();
    if (tr.body_error) {
      return HttpOutcome{HttpOutcome::Kind::Failed, std::nullopt, tr.error("reading the request body failed"),
                         std::move(tr.body_error)};
    }
    if (!tr.head_done) {
      if (tr.result == CURLE_ABORTED_BY_CALLBACK && tr.cancelled) return cancelled();
      return fail_with(tr.curl_error());
    }

    if (!is_redirect(tr.status)) {
      return HttpOutcome{HttpOutcome::Kind::Response, HttpResponse(std::move(t)), {}, std::nullopt};
    }
    auto location = find_header(tr.headers, "location");
    // A streamed body has been read and cannot be sent again: follow only when the next hop is a GET.
    const bool becomes_get = tr.status == 303 || ((tr.status == 301 || tr.status == 302) && req.method == Method::Post);
    bool replayable = !req.stream || becomes_get;
    // Only a POST may turn into a GET: a PUT's file would silently never be stored.
    if (location && req.stream && becomes_get && req.method != Method::Post) {
      return fail_with(
          tr.error(fmt::format("redirect refused: a {} reply would resend the {} as a GET without its body", tr.status,
                               method_text(req.method))));
    }
    if (!location || !replayable) {
      return HttpOutcome{HttpOutcome::Kind::Response, HttpResponse(std::move(t)), {}, std::nullopt};
    }
    if (hop >= req.redirects.max_redirects) return fail_with(tr.error("too many redirects"));
    auto next = resolve_url(req.url, *location);
    if (!next) return fail_with(tr.error("redirect to an invalid URL refused"));
    if (next->scheme != "https" && !(next->scheme == "http" && is_loopback_host(next->host))) {
      return fail_with(tr.error("redirect refused: the scheme must be https (http only for a loopback host)"));
    }
    // The bearer token never leaves its own origin.
    if (next->origin != req.redirects.token_origin) {
      for (const auto& name : req.sensitive) {
        std::erase_if(req.headers, [&](const auto& h) { return ascii_iequals(h.first, name); });
      }
    }
    if (becomes_get) {
      req.method = Method::Get;
      req.body.reset();
      req.stream.reset();
      req.stream_size.reset();
      std::erase_if(req.headers, [](const auto& h) {
        return ascii_iequals(h.first, "content-type") || ascii_iequals(h.first, "content-length");
      });
    }
    req.url = next->href;
  }
}

}  // namespace api
