// The one error type of everything that talks to the platform, and the checks that turn refused
// replies into it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace api {

// A failure of the HTTP layer, holding only what the error texts need.
struct HttpError {
  // A reply body that could not be decoded (as opposed to a failed exchange).
  bool decode = false;
  // The failure arose while establishing the connection (name resolution, TCP, TLS, proxy tunnel,
  // connect limit): the only transport failures a GET is retried after.
  bool connect_phase = false;
  // The read limit ran out (told apart from the connect limit).
  bool read_timeout = false;
  // Origin of the request ("https://host[:port]"), absent when the error carries no URL (decode
  // errors, or a signed link whose address must not be shown).
  std::optional<std::string> origin;
  // Underlying causes, outermost first.
  std::vector<std::string> causes;

  // Copied, moved and destroyed out of line: nearly every command file passes errors along.
  HttpError();
  HttpError(const HttpError&);
  HttpError(HttpError&&) noexcept;
  HttpError& operator=(const HttpError&);
  HttpError& operator=(HttpError&&) noexcept;
  ~HttpError();

  static HttpError decoding(std::string cause);
};

class ApiError {
 public:
  enum class Kind {
    Unauthorized,
    Forbidden,
    ForbiddenWithDetails,
    NotFound,
    UnexpectedStatus,
    RequestError,
    ResponseError,
    Json,
    Cancelled,
    InvalidInput,
    Other,
    Io,
    UploadStatus,
  };

  static ApiError unauthorized();
  static ApiError forbidden();
  static ApiError forbidden_with_details(std::optional<std::string> code, std::string message);
  static ApiError not_found(std::optional<std::string> code, std::string message);
  static ApiError unexpected_status(std::uint16_t status, std::string message);
  static ApiError request_error(HttpError e);
  static ApiError response_error(HttpError e);
  static ApiError json(std::string writer_error);
  static ApiError cancelled();
  static ApiError invalid_input(std::string message);
  static ApiError other(std::string message);
  // An error the operating system reported: its description and " (os error N)".
  static ApiError io(std::error_code ec);
  // An I/O failure of our own making, with its full text.
  static ApiError io_message(std::string text);
  static ApiError upload_status(std::uint16_t status);

  Kind kind() const { return kind_; }
  // The one-line text (no trailing line feed) callers put into their own messages.
  std::string text() const;

  // Payload accessors; each is meaningful only for the cases that carry it.
  const std::optional<std::string>& code() const { return code_; }
  const std::string& message() const { return message_; }
  std::uint16_t status() const { return status_; }
  const HttpError& http() const { return http_; }

  // A not-found answer about the named resource kind ("dataset", "episode", ...).
  bool is_not_found_for(std::string_view resource) const;
  bool is_bare_not_found() const;

  ApiError(const ApiError&);
  ApiError(ApiError&&) noexcept;
  ApiError& operator=(const ApiError&);
  ApiError& operator=(ApiError&&) noexcept;
  ~ApiError();

 private:
  explicit ApiError(Kind k);

  Kind kind_;
  std::optional<std::string> code_;
  std::string message_;
  std::uint16_t status_ = 0;
  HttpError http_;
};

// "request to ORIGIN failed: cause: cause" (or "invalid response ..." for decode errors).
std::string transport_text(const HttpError& e);

// The request-error case of an HTTP failure; redacting removes the URL it carries (signed links).
ApiError transport_error(HttpError e, bool redact);

// The error for a refused reply with this status and body text.
ApiError api_error_from_response(std::uint16_t status, std::string_view body);

// The message of a platform error body, possibly empty.
std::string response_message(std::string_view body);

// The `code` of a 403/404 error body, absent when missing, null, empty or unreadable.
std::optional<std::string> error_code(std::string_view body);

// Header lookup for the paging cursor; every caller passes this name.
inline constexpr std::string_view kPaginationCursorHeader = "qv-pagination-next-cursor";

// The validity rule of a cursor header value: non-empty, visible ASCII or tab, kept unchanged.
std::optional<std::string> cursor_from_header_value(const std::optional<std::string>& value);

}  // namespace api
