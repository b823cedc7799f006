// The WHATWG URL Standard's basic URL parser (without state overrides), its host parser and its
// serializer. The input is UTF-8; code points outside ASCII only ever matter in hosts, so the
// state machine walks bytes and percent-encodes every non-ASCII byte.
#include "api/url.h"

#include <array>
#include <cstring>
#include <mutex>

#include <unicode/uidna.h>

#include "base/utf8.h"

namespace url {

// The return after the switch covers a value that is no enumerator. With no default case, a
// compiler can still warn about an enumerator left out.
std::string_view error_text(ParseError e) {
  switch (e) {
    case ParseError::EmptyHost:
      return "empty host";
    case ParseError::IdnaError:
      return "invalid international domain name";
    case ParseError::InvalidPort:
      return "invalid port number";
    case ParseError::InvalidIpv4Address:
      return "invalid IPv4 address";
    case ParseError::InvalidIpv6Address:
      return "invalid IPv6 address";
    case ParseError::InvalidDomainCharacter:
      return "invalid domain character";
    case ParseError::RelativeUrlWithoutBase:
      return "relative URL without a base";
    case ParseError::RelativeUrlWithCannotBeABaseBase:
      return "relative URL with a cannot-be-a-base base";
    case ParseError::SetHostOnCannotBeABaseUrl:
      return "a cannot-be-a-base URL doesn\u2019t have a host to set";
    case ParseError::Overflow:
      return "URLs more than 4 GB are not supported";
  }
  return "invalid URL";
}

namespace {

// End of input, outside the 0 to 255 that the at lambdas return for a byte. They go through
// unsigned char because a plain 0xFF could otherwise become -1 and pass for the end.
constexpr int kEof = -1;

bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_hex(int c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Expects a character that is_hex accepted; anything else gives a meaningless number.
int hex_value(int c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The Port state drops a port equal to this one, so https with port 443 and https with no port
// give the same href and origin. file is special but has no entry.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// A special scheme takes a backslash for a slash, needs a host (file excepted), and has that host
// parsed as a domain or IP address instead of opaque text.
bool special_scheme(std::string_view s) {
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

// Percent-encode sets, for ASCII bytes; every byte from 0x7F up is always encoded.
enum class Set { C0, Fragment, Query, SpecialQuery, Path, Userinfo };

// No set contains '%', so escapes already in the input pass through and are not encoded twice. The
// sets build on each other: Userinfo includes Path, and Path and SpecialQuery include Query.
// Fragment stands alone.
bool in_set(unsigned char c, Set set) {
  if (c < 0x20 || c >= 0x7F) return true;
  switch (set) {
    case Set::C0:
      return false;
    case Set::Fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case Set::Query:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case Set::SpecialQuery:
      return in_set(c, Set::Query) || c == '\'';
    case Set::Path:
      return in_set(c, Set::Query) || c == '?' || c == '`' || c == '{' || c == '}';
    case Set::Userinfo:
      return in_set(c, Set::Path) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
             (c >= '[' && c <= '^') || c == '|';
  }
  return true;
}

// A space outside the C0 set's reach gives %20, and the two bytes of é, C3 and A9, give %C3%A9.
void append_encoded(std::string& out, unsigned char c, Set set) {
  static constexpr char hex[] = "0123456789ABCDEF";
  if (in_set(c, set)) {
    out.push_back('%');
    out.push_back(hex[c >> 4]);
    out.push_back(hex[c & 0xF]);
  } else {
    out.push_back(static_cast<char>(c));
  }
}

// A '%' without two hex digits after it stays as it is: a%2Gb is unchanged, while %41 becomes A.
// Decoding happens once, so %2541 gives %41, whose '%' domain_to_ascii then refuses.
std::string percent_decode(std::string_view in) {
  std::string out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && i + 2 < in.size() + 0 && is_hex(in[i + 1]) && is_hex(in[i + 2])) {
      out.push_back(static_cast<char>(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2])));
      i += 2;
    } else {
      out.push_back(in[i]);
    }
  }
  return out;
}

// UTF-8 with every ill-formed byte (not each maximal subpart) replaced by U+FFFD, which IDNA then
// refuses.
std::string utf8_repaired(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp = 0;
    // A length of 0 marks an ill-formed byte; stepping over that one byte keeps the loop moving.
    if (std::size_t n = qv::utf8::decode(s, i, cp)) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      out += qv::utf8::kReplacement;
      ++i;
    }
  }
  return out;
}

// Bytes refused in an opaque host. '%' is not among them, since escapes stay undecoded there. A
// domain has been percent-decoded by the time it is checked, so forbidden_domain_code_point adds
// '%' and the remaining control bytes.
bool forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00:
    case 0x09:
    case 0x0A:
    case 0x0D:
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

bool forbidden_domain_code_point(unsigned char c) {
  return forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// ---- IPv4 ----

// One part of an IPv4 address: decimal, 0x-hex or 0-octal; nullopt when it is none of them.
std::optional<std::uint64_t> ipv4_number(std::string_view s) {
  // An empty part is no number, which makes parse_ipv4 refuse 1..2.
  if (s.empty()) return std::nullopt;
  int radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    radix = 16;
    // A bare 0x leaves no digits and counts as 0.
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[0] == '0') {
    // A leading zero means octal: 010 is 8, and 08 is refused. A lone 0 stays decimal.
    radix = 8;
    s.remove_prefix(1);
  }
  // Growth stops once v passes 2^40. The largest value still multiplied is 2^40 itself, giving at
  // most 2^44 + 15, so 64 bits suffice however many digits follow.
  std::uint64_t v = 0;
  for (char c : s) {
    int d;
    if (radix == 16 && is_hex(c)) {
      d = hex_value(c);
    } else if (radix == 10 && is_digit(c)) {
      d = c - '0';
    } else if (radix == 8 && c >= '0' && c <= '7') {
      d = c - '0';
    } else {
      return std::nullopt;
    }
    // Anything past 2^32 fails later; saturate instead of overflowing.
    v = v > (std::uint64_t{1} << 40) ? v : v * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(d);
  }
  return v;
}

// Keeps empty parts: "1.2." gives "1", "2" and "". There is at least one part even for empty
// input, which the callers rely on when they take back().
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

// Decides whether a domain must be read as IPv4. One trailing dot is ignored. A last part of plain
// digits is enough, even 09, which is not valid octal: host then fails in parse_ipv4 instead of
// accepting the name as a domain.
bool ends_in_a_number(std::string_view s) {
  auto parts = split_dots(s);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X') && ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view s) {
  auto parts = split_dots(s);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (auto p : parts) {
    auto n = ipv4_number(p);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  // Each part but the last stands for a single byte.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // The last part fills all the bytes the others leave: the limit is 2^32 for one part and 2^8 for
  // four. For 127.1 it is 2^24, and the sum is 1 + 127 * 2^24, that is 127.0.0.1.
  std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  std::uint64_t ipv4 = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(ipv4);
}

std::string serialize_ipv4(std::uint32_t a) {
  return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xFF) + "." + std::to_string((a >> 8) & 0xFF) +
         "." + std::to_string(a & 0xFF);
}

// ---- IPv6 ----

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view in) {
  // piece is the index of the next 16-bit group; compress is the index just after "::", or -1
  // without one. The "::" takes one zero group at once, so it stands for at least one. Groups
  // after it are stored directly behind and moved to the end of the address once the input is used
  // up.
  std::array<std::uint16_t, 8> address{};
  int piece = 0;
  int compress = -1;
  std::size_t p = 0;
  auto at = [&](std::size_t k) { return k < in.size() ? static_cast<unsigned char>(in[k]) : kEof; };
  if (at(p) == ':') {
    // A leading ':' is valid only as the first half of "::".
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece;
  }
  while (at(p) != kEof) {
    // Text is left although all eight groups are filled.
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      // With a second "::" the length of each would be ambiguous.
      if (compress != -1) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && is_hex(at(p))) {
      value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      p -= static_cast<std::size_t>(length);
      // The dotted form fills two groups, so at least two must be free.
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != kEof) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (!is_digit(at(p))) return std::nullopt;
        while (is_digit(at(p))) {
          int number = at(p) - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            // A second digit after a leading 0, as in 01, is refused; a lone 0 is fine.
            return std::nullopt;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        // Two bytes share a group: 1.2 gives 1 * 0x100 + 2 = 0x0102. piece therefore moves on
        // after the second and the fourth byte.
        address[static_cast<std::size_t>(piece)] =
            static_cast<std::uint16_t>(address[static_cast<std::size_t>(piece)] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    } else if (at(p) == ':') {
      ++p;
      // A single ':' must have something after it, so "1:" fails. In "1::" the second ':' is still
      // there and the next round reads it as the compression.
      if (at(p) == kEof) return std::nullopt;
    } else if (at(p) != kEof) {
      return std::nullopt;
    }
    address[static_cast<std::size_t>(piece)] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress != -1) {
    // Moves the groups stored after "::" to the end, last one first. For ::1, compress is 1, piece
    // is 2 and swaps is 1: address[7] changes places with address[1], leaving seven zero groups
    // and then 1.
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[static_cast<std::size_t>(piece)], address[static_cast<std::size_t>(compress + swaps - 1)]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& a) {
  // The first longest run of two or more zero pieces becomes "::".
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (a[static_cast<std::size_t>(i)] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && a[static_cast<std::size_t>(j)] == 0) ++j;
    // The strict comparison keeps the first of two equal runs, and with best_len starting at 1 a
    // lone zero group is never shortened.
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && a[static_cast<std::size_t>(i)] == 0) continue;
    ignore0 = false;
    if (i == best) {
      // A run at the start needs both colons; further on, the group before it has already written
      // one. 1:0:0:0:0:0:0:2 is put together from "1:", ":" and "2" as 1::2.
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    unsigned v = a[static_cast<std::size_t>(i)];
    std::string piece;
    // Runs at least once, so a zero group outside the chosen run is written as 0. Leading zeros
    // are left out.
    do {
      piece.insert(piece.begin(), hex[v & 0xF]);
      v >>= 4;
    } while (v != 0);
    out += piece;
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

// ---- IDNA ----

const UIDNA* uts46() {
  // Opened once and kept for the life of the process. A failure is kept as well: a null here makes
  // each later domain_to_ascii return IdnaError.
  static const UIDNA* idna = [] {
    UErrorCode err = U_ZERO_ERROR;
    // The URL Standard's options: no hyphen checks, no DNS length checks, no STD3 rules,
    // nontransitional processing, bidi and joiner checks.
    const UIDNA* p = uidna_openUTS46(
        UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
        &err);
    return U_FAILURE(err) ? nullptr : p;
  }();
  return idna;
}

// host calls this before it decides between a name and an IPv4 address, so digits that the mapping
// normalises, such as full-width ones, are already plain ASCII digits by then.
qv::Result<std::string, ParseError> domain_to_ascii(const std::string& domain) {
  const UIDNA* idna = uts46();
  if (idna == nullptr) return qv::fail(ParseError::IdnaError);
  if (domain.size() > static_cast<std::size_t>(INT32_MAX / 4)) return qv::fail(ParseError::IdnaError);
  std::string out(domain.size() * 4 + 64, '\0');
  UErrorCode err = U_ZERO_ERROR;
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  int32_t n = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                     static_cast<int32_t>(out.size()), &info, &err);
  // ICU reports the length it needs even when the buffer is too small, and the second call uses
  // it. err must be reset first, because ICU functions return at once when it already holds a
  // failure.
  if (err == U_BUFFER_OVERFLOW_ERROR) {
    out.assign(static_cast<std::size_t>(n) + 1, '\0');
    err = U_ZERO_ERROR;
    info = UIDNA_INFO_INITIALIZER;
    n = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                               static_cast<int32_t>(out.size()), &info, &err);
  }
  if (U_FAILURE(err)) return qv::fail(ParseError::IdnaError);
  // Label-length and hyphen complaints that are acceptable in a URL. ICU reports them without
  // being asked to, so they are masked out; a bit outside this mask fails the host.
  constexpr uint32_t ignored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
                               UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  if ((info.errors & ~ignored) != 0) return qv::fail(ParseError::IdnaError);
  out.resize(static_cast<std::size_t>(n));
  // The mapping can remove characters: a domain of nothing but a soft hyphen comes out empty.
  if (out.empty()) return qv::fail(ParseError::EmptyHost);
  // Checked after the mapping, since percent-decoding and the mapping can bring in characters that
  // the input did not show, such as '/' from %2F.
  for (char c : out) {
    if (forbidden_domain_code_point(static_cast<unsigned char>(c))) {
      return qv::fail(ParseError::InvalidDomainCharacter);
    }
  }
  return out;
}

// Accepts "C:" and "C|". The Path state rewrites the second form to the first, the only one that
// is_normalized_windows_drive_letter takes.
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) { return s.size() == 2 && is_alpha(s[0]) && s[1] == ':'; }
// The letter must make up the whole first segment: "C|/x" qualifies, "C|x" does not.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool equals_ci(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Dot segments count in their escaped spelling too. append_encoded leaves %2e in the buffer as it
// stands, so %2E%2e has to act as "..".
bool single_dot(std::string_view s) { return s == "." || equals_ci(s, "%2e"); }
bool double_dot(std::string_view s) {
  return s == ".." || equals_ci(s, ".%2e") || equals_ci(s, "%2e.") || equals_ci(s, "%2e%2e");
}

}  // namespace

// The text is in the form that href writes, brackets included for IPv6.
struct HostResult {
  HostKind kind;
  std::string text;
};

// run builds a Url field by field and hands it out only on success; host and shorten_path are its
// helpers. Both Url::parse overloads come down to run, with a null base when there is none.
class Parser {
 public:
  static qv::Result<HostResult, ParseError> host(std::string_view input, bool opaque) {
    if (!input.empty() && input[0] == '[') {
      if (input.back() != ']' || input.size() < 2) return qv::fail(ParseError::InvalidIpv6Address);
      auto a = parse_ipv6(input.substr(1, input.size() - 2));
      if (!a) return qv::fail(ParseError::InvalidIpv6Address);
      return HostResult{HostKind::Ipv6, serialize_ipv6(*a)};
    }
    if (opaque) {
      std::string out;
      for (char c : input) {
        if (forbidden_host_code_point(static_cast<unsigned char>(c))) {
          return qv::fail(ParseError::InvalidDomainCharacter);
        }
        append_encoded(out, static_cast<unsigned char>(c), Set::C0);
      }
      return HostResult{out.empty() ? HostKind::Empty : HostKind::Opaque, out};
    }
    std::string domain = utf8_repaired(percent_decode(input));
    auto ascii = domain_to_ascii(domain);
    if (!ascii) return qv::fail(ascii.error());
    if (ends_in_a_number(*ascii)) {
      auto v4 = parse_ipv4(*ascii);
      if (!v4) return qv::fail(ParseError::InvalidIpv4Address);
      return HostResult{HostKind::Ipv4, serialize_ipv4(*v4)};
    }
    return HostResult{HostKind::Domain, std::move(ascii).value()};
  }

  // Drops the last segment, as ".." asks, but a file URL's lone drive letter stays: C:/.. is still
  // C:. An empty path is left alone, so surplus ".." segments stop at the root.
  static void shorten_path(Url& u) {
    if (u.scheme_ == "file" && u.path_.size() == 1 && is_normalized_windows_drive_letter(u.path_[0])) {
      return;
    }
    if (!u.path_.empty()) u.path_.pop_back();
  }

  // Walks the input with an index p and a state. A state that meets a character meant for the next
  // one switches state and steps p back, because the loop header adds 1 each round; one that takes
  // two characters steps p forward. buffer gathers the text of the current part and is cleared
  // before the next part uses it, except for a drive letter found in FileHost. base may be null.
  static qv::Result<Url, ParseError> run(std::string_view raw, const Url* base) {
    if (raw.size() > 0xFFFFFFFFu) return qv::fail(ParseError::Overflow);
    // Leading and trailing C0 controls and spaces go, as do tabs and newlines anywhere.
    std::size_t b = 0, e = raw.size();
    while (b < e && static_cast<unsigned char>(raw[b]) <= 0x20) ++b;
    while (e > b && static_cast<unsigned char>(raw[e - 1]) <= 0x20) --e;
    std::string in;
    in.reserve(e - b);
    for (std::size_t i = b; i < e; ++i) {
      if (raw[i] != '\t' && raw[i] != '\n' && raw[i] != '\r') in.push_back(raw[i]);
    }

    enum class S {
      SchemeStart,
      Scheme,
      NoScheme,
      SpecialRelativeOrAuthority,
      PathOrAuthority,
      Relative,
      RelativeSlash,
      SpecialAuthoritySlashes,
      SpecialAuthorityIgnoreSlashes,
      Authority,
      Host,
      Port,
      File,
      FileSlash,
      FileHost,
      PathStart,
      Path,
      OpaquePath,
      Query,
      Fragment
    };
    Url u;
    S state = S::SchemeStart;
    std::string buffer;
    bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
    const std::ptrdiff_t len = static_cast<std::ptrdiff_t>(in.size());
    // An index outside the input reads as the end, so looking one character ahead needs no bounds
    // check.
    auto at = [&](std::ptrdiff_t k) {
      return k >= 0 && k < len ? static_cast<unsigned char>(in[static_cast<std::size_t>(k)]) : kEof;
    };
    auto remaining_starts = [&](std::ptrdiff_t p, char c) { return at(p + 1) == c; };
    auto special = [&] { return special_scheme(u.scheme_); };
    auto set_host = [&](const HostResult& h) {
      u.host_kind_ = h.kind;
      u.host_ = h.text;
    };

    for (std::ptrdiff_t p = 0;; ++p) {
      const int c = at(p);
      switch (state) {
        case S::SchemeStart:
          if (is_alpha(c)) {
            buffer.push_back(lower(static_cast<char>(c)));
            state = S::Scheme;
          } else {
            state = S::NoScheme;
            --p;
          }
          break;
        case S::Scheme:
          if (c != kEof && (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.')) {
            buffer.push_back(lower(static_cast<char>(c)));
          } else if (c == ':') {
            u.scheme_ = buffer;
            buffer.clear();
            if (u.scheme_ == "file") {
              state = S::File;
            } else if (special() && base != nullptr && base->scheme_ == u.scheme_) {
              // With a base of the same scheme the rest may still be relative: "https:x" takes the
              // base's host, while two slashes after the colon start a new one.
              state = S::SpecialRelativeOrAuthority;
            } else if (special()) {
              state = S::SpecialAuthoritySlashes;
            } else if (remaining_starts(p, '/')) {
              state = S::PathOrAuthority;
              ++p;
            } else {
              // No slash after the colon: the rest is opaque text, not segments. localhost:8080
              // lands here, with scheme localhost and path 8080.
              u.opaque_path_ = std::string();
              state = S::OpaquePath;
            }
          } else {
            // This was no scheme after all. With p at -1 the next round starts again at 0, now as
            // a relative reference: storage.example/x is read up to the '/', then fails in
            // NoScheme if there is no base.
            buffer.clear();
            state = S::NoScheme;
            p = -1;
          }
          break;
        case S::NoScheme:
          if (base == nullptr) return qv::fail(ParseError::RelativeUrlWithoutBase);
          // Against a base with an opaque path only a fragment can be resolved, as there are no
          // segments to replace.
          if (base->has_opaque_path() && c != '#') {
            return qv::fail(ParseError::RelativeUrlWithCannotBeABaseBase);
          }
          if (base->has_opaque_path() && c == '#') {
            u.scheme_ = base->scheme_;
            u.opaque_path_ = base->opaque_path_;
            u.query_ = base->query_;
            u.fragment_ = std::string();
            state = S::Fragment;
          } else if (base->scheme_ != "file") {
            state = S::Relative;
            --p;
          } else {
            state = S::File;
            --p;
          }
          break;
        case S::SpecialRelativeOrAuthority:
          if (c == '/' && remaining_starts(p, '/')) {
            state = S::SpecialAuthorityIgnoreSlashes;
            ++p;
          } else {
            state = S::Relative;
            --p;
          }
          break;
        case S::PathOrAuthority:
          if (c == '/') {
            state = S::Authority;
          } else {
            state = S::Path;
            --p;
          }
          break;
        case S::Relative:
          // base is not null here or in RelativeSlash: both are reached only after NoScheme or
          // Scheme has checked it.
          u.scheme_ = base->scheme_;
          if (c == '/' || (special() && c == '\\')) {
            state = S::RelativeSlash;
          } else {
            // Starts from the base and replaces what the reference overrides: "?q" replaces the
            // query, "#f" keeps it and adds a fragment, and an empty reference keeps path and
            // query. The base's fragment is not copied.
            u.username_ = base->username_;
            u.password_ = base->password_;
            u.host_kind_ = base->host_kind_;
            u.host_ = base->host_;
            u.port_ = base->port_;
            u.path_ = base->path_;
            u.query_ = base->query_;
            if (c == '?') {
              u.query_ = std::string();
              state = S::Query;
            } else if (c == '#') {
              u.fragment_ = std::string();
              state = S::Fragment;
            } else if (c != kEof) {
              // A path reference drops the base's query and last segment: "c" against /a/b?q gives
              // /a/c.
              u.query_.reset();
              shorten_path(u);
              state = S::Path;
              --p;
            }
          }
          break;
        case S::RelativeSlash:
          if (special() && (c == '/' || c == '\\')) {
            state = S::SpecialAuthorityIgnoreSlashes;
          } else if (c == '/') {
            state = S::Authority;
          } else {
            // A single slash keeps the base's credentials, host and port, but the path starts
            // empty.
            u.username_ = base->username_;
            u.password_ = base->password_;
            u.host_kind_ = base->host_kind_;
            u.host_ = base->host_;
            u.port_ = base->port_;
            state = S::Path;
            --p;
          }
          break;
        case S::SpecialAuthoritySlashes:
          if (c == '/' && remaining_starts(p, '/')) {
            state = S::SpecialAuthorityIgnoreSlashes;
            ++p;
          } else {
            // Missing slashes are tolerated: both branches lead to the same state, which skips any
            // number of slashes and backslashes.
            state = S::SpecialAuthorityIgnoreSlashes;
            --p;
          }
          break;
        case S::SpecialAuthorityIgnoreSlashes:
          if (c != '/' && c != '\\') {
            state = S::Authority;
            --p;
          }
          break;
        case S::Authority:
          if (c == '@') {
            // The earlier '@' turned out to belong to the credentials, so it is put back in
            // escaped form. In a@b@h the user name becomes a%40b and the host is h.
            if (at_sign_seen) buffer.insert(0, "%40");
            at_sign_seen = true;
            for (char ch : buffer) {
              // Only the first ':' separates; a later one belongs to the password and is escaped,
              // so u:p:q before the '@' gives the password p%3Aq.
              if (ch == ':' && !password_token_seen) {
                password_token_seen = true;
                continue;
              }
              append_encoded(password_token_seen ? u.password_ : u.username_, static_cast<unsigned char>(ch),
                             Set::Userinfo);
            }
            buffer.clear();
          } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
            // Credentials with no host behind them, as in u@/x.
            if (at_sign_seen && buffer.empty()) return qv::fail(ParseError::EmptyHost);
            // Goes back to the start of the host, which was collected here only in case an '@'
            // followed. If the host ab starts at index 7, the '/' after it is at 9: 9 - (2 + 1) =
            // 6, and the loop header makes it 7.
            p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
            buffer.clear();
            state = S::Host;
          } else {
            buffer.push_back(static_cast<char>(c));
          }
          break;
        case S::Host:
          // Inside brackets a ':' is part of an IPv6 address and does not start the port.
          if (c == ':' && !inside_brackets) {
            if (buffer.empty()) return qv::fail(ParseError::EmptyHost);
            auto h = host(buffer, !special());
            if (!h) return qv::fail(h.error());
            set_host(*h);
            buffer.clear();
            state = S::Port;
          } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
            --p;
            // A special scheme needs a host. For the others an empty one is stored as
            // HostKind::Empty, and href still writes the two slashes.
            if (special() && buffer.empty()) return qv::fail(ParseError::EmptyHost);
            auto h = host(buffer, !special());
            if (!h) return qv::fail(h.error());
            set_host(*h);
            buffer.clear();
            state = S::PathStart;
          } else {
            if (c == '[') inside_brackets = true;
            if (c == ']') inside_brackets = false;
            buffer.push_back(static_cast<char>(c));
          }
          break;
        case S::Port:
          if (is_digit(c)) {
            buffer.push_back(static_cast<char>(c));
            // More than five significant digits are out of range for certain. Leading zeros do not
            // count, so 000080 passes as 80.
            if (buffer.size() > 5 && buffer.find_first_not_of('0') != std::string::npos &&
                buffer.size() - buffer.find_first_not_of('0') > 5) {
              return qv::fail(ParseError::InvalidPort);
            }
          } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
            // An empty port, as in h:/x, is allowed and leaves port_ unset.
            if (!buffer.empty()) {
              unsigned long v = 0;
              for (char d : buffer) {
                v = v * 10 + static_cast<unsigned long>(d - '0');
                if (v > 65535) return qv::fail(ParseError::InvalidPort);
              }
              auto def = default_port(u.scheme_);
              if (def && *def == v) {
                u.port_.reset();
              } else {
                u.port_ = static_cast<std::uint16_t>(v);
              }
              buffer.clear();
            }
            state = S::PathStart;
            --p;
          } else {
            return qv::fail(ParseError::InvalidPort);
          }
          break;
        case S::File:
          u.scheme_ = "file";
          // A file URL has a host even when none is written: Empty rather than None, which makes
          // href print the two slashes before the path.
          u.host_kind_ = HostKind::Empty;
          u.host_.clear();
          if (c == '/' || c == '\\') {
            state = S::FileSlash;
          } else if (base != nullptr && base->scheme_ == "file") {
            u.host_kind_ = base->host_kind_;
            u.host_ = base->host_;
            u.path_ = base->path_;
            u.query_ = base->query_;
            if (c == '?') {
              u.query_ = std::string();
              state = S::Query;
            } else if (c == '#') {
              u.fragment_ = std::string();
              state = S::Fragment;
            } else if (c != kEof) {
              u.query_.reset();
              // Looks at all the remaining input: "x" replaces the base's last segment, while
              // "D|/x" names a drive of its own and drops the base path altogether.
              if (!starts_with_windows_drive_letter(std::string_view(in).substr(static_cast<std::size_t>(p)))) {
                shorten_path(u);
              } else {
                u.path_.clear();
              }
              state = S::Path;
              --p;
            }
          } else {
            state = S::Path;
            --p;
          }
          break;
        case S::FileSlash:
          if (c == '/' || c == '\\') {
            state = S::FileHost;
          } else {
            if (base != nullptr && base->scheme_ == "file") {
              u.host_kind_ = base->host_kind_;
              u.host_ = base->host_;
              // Keeps the base's drive for a rooted path: /x against the base path /C:/a gives
              // /C:/x. A drive letter in the input takes precedence.
              if (!starts_with_windows_drive_letter(std::string_view(in).substr(static_cast<std::size_t>(p))) &&
                  !base->path_.empty() && is_normalized_windows_drive_letter(base->path_[0])) {
                u.path_.push_back(base->path_[0]);
              }
            }
            state = S::Path;
            --p;
          }
          break;
        case S::FileHost:
          if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
            --p;
            // What looked like a host is a drive letter, as when C:/x follows the two slashes.
            // buffer is not cleared, so that the Path state stores it as the first segment.
            if (is_windows_drive_letter(buffer)) {
              state = S::Path;
            } else if (buffer.empty()) {
              u.host_kind_ = HostKind::Empty;
              u.host_.clear();
              state = S::PathStart;
            } else {
              auto h = host(buffer, false);
              if (!h) return qv::fail(h.error());
              set_host(*h);
              // For file, localhost and no host mean the same, so both are stored in one form.
              if (u.host_ == "localhost") {
                u.host_kind_ = HostKind::Empty;
                u.host_.clear();
              }
              buffer.clear();
              state = S::PathStart;
            }
          } else {
            buffer.push_back(static_cast<char>(c));
          }
          break;
        case S::PathStart:
          if (special()) {
            state = S::Path;
            // Steps back unless c is the slash that opens the path. At the end of input this sends
            // Path through once with an empty buffer, so a special URL written without a path gets
            // "/".
            if (c != '/' && c != '\\') --p;
          } else if (c == '?') {
            u.query_ = std::string();
            state = S::Query;
          } else if (c == '#') {
            u.fragment_ = std::string();
            state = S::Fragment;
          } else if (c != kEof) {
            state = S::Path;
            if (c != '/') --p;
          }
          break;
        case S::Path: {
          const bool slash = c == '/' || (special() && c == '\\');
          if (c == kEof || slash || c == '?' || c == '#') {
            if (double_dot(buffer)) {
              shorten_path(u);
              // A trailing ".." or "." leaves an empty last segment, which writes the final slash:
              // /a/b/.. becomes /a/. When a slash follows, the next segment takes that place
              // instead.
              if (!slash) u.path_.emplace_back();
            } else if (single_dot(buffer) && !slash) {
              u.path_.emplace_back();
            } else if (!single_dot(buffer)) {
              if (u.scheme_ == "file" && u.path_.empty() && is_windows_drive_letter(buffer)) {
                // Only the first segment of a file URL can be a drive: C| is stored as C:, the
                // form that shorten_path protects.
                buffer[1] = ':';
              }
              // Empty segments are kept, so /a//b has three.
              u.path_.push_back(buffer);
            }
            buffer.clear();
            if (c == '?') {
              u.query_ = std::string();
              state = S::Query;
            } else if (c == '#') {
              u.fragment_ = std::string();
              state = S::Fragment;
            }
          } else {
            append_encoded(buffer, static_cast<unsigned char>(c), Set::Path);
          }
          break;
        }
        case S::OpaquePath:
          if (c == '?') {
            u.query_ = std::string();
            state = S::Query;
          } else if (c == '#') {
            u.fragment_ = std::string();
            state = S::Fragment;
          } else if (c != kEof) {
            append_encoded(*u.opaque_path_, static_cast<unsigned char>(c), Set::C0);
          }
          break;
        case S::Query:
          if (c == '#' || c == kEof) {
            // With a special scheme the apostrophe is escaped as well: q='a' becomes q=%27a%27.
            const Set set = special() ? Set::SpecialQuery : Set::Query;
            for (char ch : buffer) append_encoded(*u.query_, static_cast<unsigned char>(ch), set);
            buffer.clear();
            if (c == '#') {
              u.fragment_ = std::string();
              state = S::Fragment;
            }
          } else {
            buffer.push_back(static_cast<char>(c));
          }
          break;
        case S::Fragment:
          if (c != kEof) append_encoded(*u.fragment_, static_cast<unsigned char>(c), Set::Fragment);
          break;
      }
      // The end has been dealt with only if p still points at it. A state that stepped back at the
      // end of input leaves p below len, so the loop goes round again and the next state sees the
      // end too. That is how a special URL that stops after its host still passes through
      // PathStart and Path.
      if (c == kEof && p >= len) break;
    }
    return u;
  }
};

qv::Result<Url, ParseError> Url::parse(std::string_view input) { return Parser::run(input, nullptr); }

qv::Result<Url, ParseError> Url::parse(std::string_view input, const Url& base) { return Parser::run(input, &base); }

bool Url::is_special() const { return special_scheme(scheme_); }

std::optional<std::string> Url::host() const {
  // None means that there is no authority at all, as in mailto:x, and differs from an empty host,
  // as file URLs can have.
  if (host_kind_ == HostKind::None) return std::nullopt;
  return host_;
}

std::string Url::path() const {
  if (opaque_path_) return *opaque_path_;
  // Each segment is written with its slash in front, so one empty segment gives "/" and an empty
  // list gives an empty text.
  std::string out;
  for (const auto& seg : path_) {
    out.push_back('/');
    out += seg;
  }
  return out;
}

std::string Url::href() const {
  std::string out = scheme_ + ":";
  if (host_kind_ != HostKind::None) {
    out += "//";
    if (!username_.empty() || !password_.empty()) {
      out += username_;
      if (!password_.empty()) {
        out.push_back(':');
        out += password_;
      }
      out.push_back('@');
    }
    out += host_;
    if (port_) {
      out.push_back(':');
      out += std::to_string(*port_);
    }
  } else if (!opaque_path_ && path_.size() > 1 && path_[0].empty()) {
    // With no host, a path that starts with an empty segment would begin with two slashes and be
    // read back as an authority. x:/.//y has the segments "" and "y"; without the "/." the y would
    // become the host.
    out += "/.";
  }
  out += path();
  if (query_) {
    out.push_back('?');
    out += *query_;
  }
  if (fragment_) {
    out.push_back('#');
    out += *fragment_;
  }
  return out;
}

// The Port state stores no default port, so a port written out as the scheme's default does not
// change the origin. A scheme outside this list, file included, gives the text "null".
std::string Url::origin() const {
  if (scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss" || scheme_ == "ftp") {
    std::string out = scheme_;
    out += "://";
    out += host_;
    if (port_) {
      out.push_back(':');
      out += std::to_string(*port_);
    }
    return out;
  }
  return "null";
}

// The text is stored as given, with no encoding and no handling of dot segments, so each value in
// it must already be escaped, for example by encode_path_segment. "/v1/data" gives "v1" and
// "data"; an empty text gives one empty segment, which path() writes as "/".
void Url::set_path(std::string_view encoded_path) {
  opaque_path_.reset();
  path_.clear();
  if (!encoded_path.empty() && encoded_path[0] == '/') encoded_path.remove_prefix(1);
  while (true) {
    std::size_t slash = encoded_path.find('/');
    path_.emplace_back(encoded_path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    encoded_path.remove_prefix(slash + 1);
  }
}

bool is_loopback_host(const Url& u) {
  switch (u.host_kind()) {
    case HostKind::Domain:
      return equals_ci(*u.host(), "localhost");
    case HostKind::Ipv4:
      // The kind matters as much as the prefix: 127.x.example is a domain and goes to the case
      // above.
      return u.host()->rfind("127.", 0) == 0;
    case HostKind::Ipv6:
      return *u.host() == "[::1]";
    default:
      return false;
  }
}

// Meant for a single value: '/' and '%' are escaped too, so a/b becomes a%2Fb and set_path does
// not split it. A value that is already escaped is escaped again, %20 turning into %2520.
std::string encode_path_segment(std::string_view value) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  for (char ch : value) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (is_alpha(c) || is_digit(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 0xF]);
    }
  }
  return out;
}

}  // namespace url
