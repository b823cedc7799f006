// URLs by the WHATWG URL Standard: parsing (absolute and relative to a base), host processing
// (IDNA through ICU's UTS #46 with the standard's options, IPv4 shorthand, IPv6), serialization,
// and the percent-encoders the client needs for path segments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace url {

// Why a parse failed; each has one fixed text (`error_text`).
enum class ParseError : std::uint8_t {
  EmptyHost,
  IdnaError,
  InvalidPort,
  InvalidIpv4Address,
  InvalidIpv6Address,
  InvalidDomainCharacter,
  RelativeUrlWithoutBase,
  RelativeUrlWithCannotBeABaseBase,
  SetHostOnCannotBeABaseUrl,
  Overflow,
};

// "empty host", "invalid port number", "relative URL without a base", ...
std::string_view error_text(ParseError e);

enum class HostKind : std::uint8_t { None, Empty, Domain, Opaque, Ipv4, Ipv6 };

class Url {
 public:
  // An absolute URL.
  static qv::Result<Url, ParseError> parse(std::string_view input);
  // `input` resolved against `base` (an absolute input ignores the base).
  static qv::Result<Url, ParseError> parse(std::string_view input, const Url& base);
  // Shorthand for parse(relative, *this).
  qv::Result<Url, ParseError> join(std::string_view relative) const { return parse(relative, *this); }

  // The whole serialization ("href").
  std::string href() const;
  // Scheme without the ":" (always lower case).
  const std::string& scheme() const { return scheme_; }
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  HostKind host_kind() const { return host_kind_; }
  // The serialized host ("[::1]" for IPv6), absent when the URL has none.
  std::optional<std::string> host() const;
  // The explicit port; absent when none was given or it was the scheme's default.
  std::optional<std::uint16_t> port() const { return port_; }
  // The serialized path ("/a/b", or the opaque path of a cannot-be-a-base URL).
  std::string path() const;
  std::optional<std::string> query() const { return query_; }
  std::optional<std::string> fragment() const { return fragment_; }
  bool has_opaque_path() const { return opaque_path_.has_value(); }
  bool is_special() const;
  // ASCII serialization of the origin: "https://host[:port]"; "null" for an opaque origin.
  std::string origin() const;

  // Replaces the path by an already encoded one ("/a/b%20c"); only for URLs with a host.
  void set_path(std::string_view encoded_path);
  // Replaces the query by an already encoded one (absent: no "?" at all).
  void set_query(std::optional<std::string> encoded_query) { query_ = std::move(encoded_query); }
  void set_fragment(std::optional<std::string> encoded_fragment) { fragment_ = std::move(encoded_fragment); }

  bool operator==(const Url& other) const { return href() == other.href(); }

 private:
  friend class Parser;
  std::string scheme_;
  std::string username_;
  std::string password_;
  HostKind host_kind_ = HostKind::None;
  std::string host_;  // serialized form, brackets included for IPv6
  std::optional<std::uint16_t> port_;
  std::vector<std::string> path_;
  std::optional<std::string> opaque_path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// True when the host is "localhost" (any case), an IPv4 address whose first octet is 127, or
// the IPv6 address ::1.
bool is_loopback_host(const Url& u);

// One path segment from a user's id, key or name: every byte but ASCII letters, digits and
// "-" "." "_" "~" becomes "%XX" (upper-case hex), so "a/b c" gives "a%2Fb%20c".
std::string encode_path_segment(std::string_view value);

}  // namespace url
