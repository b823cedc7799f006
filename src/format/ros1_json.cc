/*
 * Turns binary ROS 1 messages into JSON text, guided by the message definition in their schema.
 * Ros1Decoder::create splits the definition into types and parses their fields; the constructor
 * compiles these into a Plan, where type names have become indexes and field keys ready-made text.
 * Decoding walks the plan from the root type, from object to value to array or scalar, while one
 * ByteCursor moves through the message and one JsonText grows; the first error ends the walk. The
 * plan points into the decoder's own map of types, which must therefore stay unchanged.
 * Ros1DecoderCache keeps finished decoders by schema id.
 */
#include "format/ros1_json.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/base64.h"
#include "base/utf8.h"
#include "json/digits.h"

namespace format {

namespace {

// The key of the definition that stands before any MSG line. It has no slash, and resolve_type
// relies on that.
constexpr std::string_view kRoot = "__root__";

// What one value of a field reads: a built-in, a defined struct, or a name the schema never defined.
enum class Base : std::uint8_t {
  Bool,
  Int8,
  UInt8,
  Int16,
  UInt16,
  Int32,
  UInt32,
  Int64,
  UInt64,
  Float32,
  Float64,
  String,
  Time,
  Duration,
  Struct,
  Unknown
};

struct Builtin {
  std::string_view name;
  Base base;
};

// `byte` and `char` share the base of `uint8`, so their arrays become base64 text too.
constexpr std::array<Builtin, 16> kBuiltins{{
    {"bool", Base::Bool},
    {"int8", Base::Int8},
    {"uint8", Base::UInt8},
    {"byte", Base::UInt8},
    {"char", Base::UInt8},
    {"int16", Base::Int16},
    {"uint16", Base::UInt16},
    {"int32", Base::Int32},
    {"uint32", Base::UInt32},
    {"int64", Base::Int64},
    {"uint64", Base::UInt64},
    {"float32", Base::Float32},
    {"float64", Base::Float64},
    {"string", Base::String},
    {"time", Base::Time},
    {"duration", Base::Duration},
}};

const Builtin* find_builtin(std::string_view name) {
  for (const auto& b : kBuiltins) {
    if (b.name == name) return &b;
  }
  return nullptr;
}

std::string_view trim(std::string_view s) { return qv::utf8::trim_white_space(s); }

// The pieces of s between runs of White_Space.
std::vector<std::string_view> split_white_space(std::string_view s) {
  std::vector<std::string_view> pieces;
  std::size_t start = std::string_view::npos;
  for (std::size_t i = 0; i < s.size();) {
    // An ill-formed sequence counts as part of a piece, not as space. `start` is npos between
    // pieces, so several spaces in a row yield no empty piece.
    const auto d = qv::utf8::next(s, i);
    const bool space = d.ok && qv::utf8::is_white_space(d.cp);
    if (space && start != std::string_view::npos) {
      pieces.push_back(s.substr(start, i - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = i;
    }
    i += d.len;
  }
  if (start != std::string_view::npos) pieces.push_back(s.substr(start));
  return pieces;
}

// An optional "+" and one or more digits, within 64 bits.
bool parse_size(std::string_view text, std::size_t& out) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    // Checked at every digit, so a count that does not fit in 64 bits is refused instead of
    // wrapping round to a small one.
    if (__builtin_mul_overflow(v, 10u, &v) || __builtin_add_overflow(v, static_cast<unsigned>(c - '0'), &v)) {
      return false;
    }
  }
  out = static_cast<std::size_t>(v);
  return true;
}

// Gives the full name under which a field's type is looked up. Built-ins stay as they are, a bare
// `Header` belongs to std_msgs wherever it appears, and a name with a slash is already full. Any
// other name takes the package of the type that holds it: `Point` inside `geometry_msgs/Pose`
// becomes `geometry_msgs/Point`. Where the holding type has no slash, as with the root, `package`
// is used.
std::string resolve_type(std::string_view base, std::string_view current_type, std::string_view package) {
  if (find_builtin(base)) return std::string(base);
  if (base == "Header") return "std_msgs/Header";
  if (base.find('/') != std::string_view::npos) return std::string(base);
  const std::size_t slash = current_type.find('/');
  std::string_view pkg = slash == std::string_view::npos ? package : current_type.substr(0, slash);
  return fmt::format("{}/{}", pkg, base);
}

// A line that is neither blank nor a constant must be exactly a type and a name; anything else
// refuses the whole schema.
qv::Result<std::vector<RosField>, Error> parse_fields(const std::vector<std::string_view>& lines,
                                                      std::string_view current_type, std::string_view package) {
  std::vector<RosField> fields;
  for (std::string_view line : lines) {
    // The comment is cut off before the search for `=`, so `int32 x # a=b` is still a field.
    line = trim(line.substr(0, line.find('#')));
    if (line.empty() || line.find('=') != std::string_view::npos) continue;  // blank, or a constant
    const auto pieces = split_white_space(line);
    if (pieces.size() != 2) return qv::fail(Error::message("invalid ros1 field"));
    std::string_view type = pieces[0];
    RosField field;
    field.name = std::string(pieces[1]);
    if (const std::size_t open = type.find('['); open != std::string_view::npos) {
      if (type.back() != ']') return qv::fail(Error::message("invalid ros1 array type"));
      // `float64[9]` has its bracket at 7 and a length of 10, so 10 - 7 - 2 = 1 character lies
      // between the brackets.
      const std::string_view size = type.substr(open + 1, type.size() - open - 2);
      if (size.empty()) {
        field.type.array = RosArrayKind::Variable;
      } else {
        field.type.array = RosArrayKind::Fixed;
        if (!parse_size(size, field.type.count)) return qv::fail(Error::message("invalid ros1 fixed array size"));
      }
      type = type.substr(0, open);
    }
    // Resolved only now that the brackets are off, since types are looked up by their bare names.
    field.type.name = resolve_type(type, current_type, package);
    fields.push_back(std::move(field));
  }
  return fields;
}

// ---- the walk ----

std::size_t remaining(const ByteCursor& c) { return c.bytes.size() - c.pos; }

template <typename T>
bool take(ByteCursor& c, T& v) {
  // A short read changes neither the cursor nor `v`.
  if (remaining(c) < sizeof(T)) return false;
  // ROS packs fields without padding, so the value may be unaligned and is copied out, not read
  // through a typed pointer.
  std::memcpy(&v, c.bytes.data() + c.pos, sizeof(T));  // little-endian, as the host
  c.pos += sizeof(T);
  return true;
}

Error short_value() { return bag_eof(kFillBufferText); }

template <typename T>
void write_integer(T v, JsonText& out) {
  // The longest results, the least int64 and the greatest uint64, take 20 characters. to_chars
  // writes 8-bit integers as numbers too, not as characters.
  char* p = out.room(24);
  out.advance(std::to_chars(p, p + 24, v).ptr);
}

#if defined(__SSE2__)
// The eight digits of v (below 10^8) in eight 16-bit lanes, the most significant first: the
// divisions by 10^4, then by 10^3, 10^2 and 10 at once, are multiplications by their inverses.
inline __m128i digit_lanes(std::uint32_t v) {
  const __m128i whole = _mm_cvtsi32_si128(static_cast<int>(v));
  // Multiplying by 2^45 / 10000, rounded up, and shifting back by 45 gives v / 10000: 12345678
  // yields 1234 here and 5678 as the rest below.
  const __m128i high = _mm_srli_epi64(_mm_mul_epu32(whole, _mm_set1_epi32(static_cast<int>(0xd1b71759u))), 45);
  const __m128i low = _mm_sub_epi32(whole, _mm_mul_epu32(high, _mm_set1_epi32(10000)));
  // Each half, times 4, in four lanes: the inverses below are scaled for it.
  const __m128i pair = _mm_slli_epi64(_mm_unpacklo_epi16(high, low), 2);
  // Four times a half is at most 39996, so it stayed within its 16-bit lane; now each half is
  // repeated over four lanes.
  const __m128i spread = _mm_unpacklo_epi32(_mm_unpacklo_epi16(pair, pair), _mm_unpacklo_epi16(pair, pair));
  // Per half abcd: abcd / 1000, / 100, / 10 and / 1, that is a, ab, abc and abcd.
  const __m128i scaled = _mm_mulhi_epu16(spread, _mm_setr_epi16(8389, 5243, 13108, -32768, 8389, 5243, 13108, -32768));
  // Of 1234, the lane for / 100 goes 4936 * 5243 >> 16 = 394, and here 394 * 2048 >> 16 = 12. The
  // lanes of -32768 count as 32768 unsigned and simply halve. The prefixes 1, 12, 123 and 1234
  // then give the digits 1, 2, 3 and 4; the last shift works on 64 bits, so nothing of one half is
  // taken from the other.
  const __m128i prefixes =
      _mm_mulhi_epu16(scaled, _mm_setr_epi16(1 << 7, 1 << 11, 1 << 13, -32768, 1 << 7, 1 << 11, 1 << 13, -32768));
  // Less ten times the prefix before each: the digits.
  return _mm_sub_epi16(prefixes, _mm_slli_epi64(_mm_mullo_epi16(prefixes, _mm_set1_epi16(10)), 16));
}

// Exactly sixteen digits of v (below 10^16), leading zeros kept, in one store.
inline void write_16_digits(char* p, std::uint64_t v) {
  // Each lane holds 0 to 9, so packing to bytes loses nothing, and the upper eight digits become
  // the first eight bytes stored.
  const __m128i digits = _mm_packus_epi16(digit_lanes(static_cast<std::uint32_t>(v / 100000000u)),
                                          digit_lanes(static_cast<std::uint32_t>(v % 100000000u)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_add_epi8(digits, _mm_set1_epi8('0')));
}
#else
// Without SSE2 the same sixteen digits come from two zero-padded groups of eight.
inline void write_16_digits(char* p, std::uint64_t v) {
  json::detail::write_8_digits(p, static_cast<std::uint32_t>(v / 100000000u));
  json::detail::write_8_digits(p + 8, static_cast<std::uint32_t>(v % 100000000u));
}
#endif

}  // namespace

// Writes the seconds, a point and always nine decimals: 1500000000 becomes 1.500000000. The work
// is done in integers, so no nanosecond is lost to the rounding of a double.
void write_json_seconds(std::uint64_t total_ns, JsonText& out) {
  char* p = out.room(32);
  const std::uint64_t seconds = total_ns / 1000000000u;
  const auto ns = static_cast<std::uint32_t>(total_ns % 1000000000u);
  p = seconds < 100000000000000000u ? p + json::detail::write_significand(p, seconds)
                                    : std::to_chars(p, p + 20, seconds).ptr;
  p[0] = '.';
  // The first decimal goes out alone and the other eight as one zero-padded group: 1 ns gives 0,
  // then 00000001.
  p[1] = static_cast<char>('0' + ns / 100000000);
  json::detail::write_8_digits(p + 2, ns % 100000000);
  out.advance(p + 10);
}

// Writes the shortest digits that read back as `value`, never with an exponent. JSON has no
// numbers for NaN and the infinities, so these become strings, while negative zero comes out as
// -0. A float32 arrives widened and shows the digits of the double: 0.1f gives
// 0.10000000149011612.
void write_json_float(double value, JsonText& out) {
  if (std::isnan(value)) {
    out.append("\"NaN\"");
    return;
  }
  if (std::isinf(value)) {
    out.append(value > 0 ? "\"Infinity\"" : "\"-Infinity\"");
    return;
  }
  // The layout of json::write_positional over the same shortest digits, which sensor messages need
  // millions of: the significand becomes seventeen digits, one and then sixteen at once (no loop
  // that waits on its last division), and its digit count comes from its bit length.
  static constexpr std::uint64_t kPow10[18] = {1u,
                                               10u,
                                               100u,
                                               1000u,
                                               10000u,
                                               100000u,
                                               1000000u,
                                               10000000u,
                                               100000000u,
                                               1000000000u,
                                               10000000000u,
                                               100000000000u,
                                               1000000000000u,
                                               10000000000000u,
                                               100000000000000u,
                                               1000000000000000u,
                                               10000000000000000u,
                                               100000000000000000u};
  std::uint64_t significand = 0;
  int exponent = 0;
  if (value != 0) {
    const auto dec = fmt::detail::dragonbox::to_decimal(std::fabs(value));
    significand = dec.significand;  // below 10^17
    exponent = dec.exponent;
  }
  // The digits end at z + 32 with zeros on both sides, so each layout below is one or two copies
  // of fixed size from z; the zeros after the point or before it come with the digits.
  char z[96];
  std::memset(z, '0', sizeof z);
  z[15] = static_cast<char>('0' + significand / 10000000000000000u);
  write_16_digits(z + 16, significand % 10000000000000000u);
  int length = 1;  // zero is one "0"
  if (significand != 0) {
    // 1233 / 4096 is close to log10(2), so t is the digit count or one less, and the table settles
    // which. 15 has 4 bits, so t = 4932 >> 12 = 1, and 15 >= 10 makes it 2 digits; 8 has 4 bits as
    // well, but 8 < 10 leaves 1. Below 10^17, t is at most 17, the last index of the table.
    const int t = ((64 - __builtin_clzll(significand)) * 1233) >> 12;
    length = t + (significand >= kPow10[t] ? 1 : 0);
  }
  const char* digits = z + 32 - length;
  // Significand 25 with exponent 2 gives point 4 and the text 2500; with exponent -1, point 1 and
  // 2.5; with exponent -3, point -1 and 0.025.
  const int point = exponent + length;  // digits before the decimal point

  char* p = out.room(json::kPositionalMax);
  if (std::signbit(value)) *p++ = '-';
  if (point <= 0) {
    const int zeros = -point;
    std::memcpy(p, "0.", 2);
    // While both fit in 32, digits - zeros does not lie before z, and the zeros ahead of the
    // digits there serve as those after the point. Smaller values need more zeros and get them
    // written out.
    if (zeros + length <= 32) {
      std::memcpy(p + 2, digits - zeros, 32);
    } else {
      std::memset(p + 2, '0', static_cast<std::size_t>(zeros));
      std::memcpy(p + 2 + zeros, digits, 32);
    }
    out.advance(p + 2 + zeros + length);
  } else if (point >= length) {
    // `digits` lies between z + 15 and z + 31, so reading 64 characters stays inside the 96 of z,
    // and the zeros from z + 32 on fill the places up to the decimal point. What was copied beyond
    // that is dropped, because advance() stops at p + point.
    if (point <= 64) {
      std::memcpy(p, digits, 64);
    } else {
      std::memcpy(p, digits, 32);
      std::memset(p + length, '0', static_cast<std::size_t>(point - length));
    }
    out.advance(p + point);
  } else {
    // Here 0 < point < length <= 17, so at most 16 digits stand on either side of the point. The
    // first copy may run over the place of the point, so the point and the digits after it must be
    // written later.
    std::memcpy(p, digits, 16);
    p[point] = '.';
    std::memcpy(p + point + 1, digits + point, 16);
    out.advance(p + length + 1);
  }
}

// Quotes `s` and escapes what JSON requires. Stretches that need no change are appended in one go:
// in a"b the quote ends the run `a`, its escape follows, and a new run starts at `b`. Well-formed
// multi-byte characters stay as they are, while an ill-formed sequence is replaced by
// qv::utf8::kReplacement and never fails the message.
void write_json_string(std::string_view s, JsonText& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t run = 0;  // start of the bytes still to copy unchanged
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      const auto d = qv::utf8::next(s, i);
      if (d.ok) {
        i += d.len;
        continue;
      }
      out.append(s.substr(run, i - run));
      out.append(qv::utf8::kReplacement);
      i += d.len;
      run = i;
      continue;
    }
    out.append(s.substr(run, i - run));
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\b':
        out.append("\\b");
        break;
      case '\f':
        out.append("\\f");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      default: {
        const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(std::string_view(esc, 6));
      }
    }
    // `i` still stands on the escaped byte, so the next run begins one past it.
    run = ++i;
  }
  out.append(s.substr(run));
  out.push_back('"');
}

// The types with their names resolved to indexes, so a message walk looks nothing up by name.
struct Ros1Decoder::Plan {
  struct Field {
    RosArrayKind array = RosArrayKind::None;
    std::size_t count = 0;
    Base base = Base::Unknown;
    std::uint32_t type = 0;        // Struct: index into types
    // Borrowed, not owned: it points into the decoder's map of types, or at the caller's RosType
    // during write_json_type.
    const std::string* type_name;  // for the errors that name it
    std::size_t key_at = 0;        // in `keys`: the JSON key with its colon, after a comma unless first
    std::size_t key_length = 0;
  };
  struct Type {
    std::vector<Field> fields;
    bool reads_nothing = false;  // every value of it is zero bytes long
  };
  std::vector<Type> types;
  std::uint32_t root = 0;
  // Each defined type's index in `types`; the names are the keys of the decoder's own map.
  std::unordered_map<std::string_view, std::uint32_t> index;
  // Every field's key, then kKeySlack characters, so a key is copied as one fixed-size block.
  static constexpr std::size_t kKeySlack = 32;
  std::string keys;

  // A short key is copied as a block of 32 bytes, which may take in the start of the next key.
  // Only key_length of them count and later text overwrites the rest, so room is asked for the
  // surplus as well. The padding after the last key keeps the same read inside `keys`.
  void write_key(const Field& f, JsonText& out) const {
    char* p = out.room(kKeySlack + f.key_length);
    if (f.key_length <= kKeySlack) {
      std::memcpy(p, keys.data() + f.key_at, kKeySlack);
    } else {
      std::memcpy(p, keys.data() + f.key_at, f.key_length);
    }
    out.advance(p + f.key_length);
  }

  // `depth` counts the structs around the value. Only object() raises it, so arrays add nothing to
  // it.
  qv::Result<void, Error> value(const Field& f, ByteCursor& c, JsonText& out, int depth) const;
  qv::Result<void, Error> array(const Field& f, std::size_t count, ByteCursor& c, JsonText& out, int depth) const;
  qv::Result<void, Error> empty_elements(const Field& f, std::size_t count, ByteCursor& c, JsonText& out,
                                         int depth) const;
  qv::Result<void, Error> scalar(const Field& f, ByteCursor& c, JsonText& out, int depth) const;
  qv::Result<void, Error> object(std::uint32_t type, ByteCursor& c, JsonText& out, int depth) const;

  Field field_of(const RosType& t) const;
  bool element_reads_nothing(const Field& f) const { return f.base == Base::Struct && types[f.type].reads_nothing; }
};

// A built-in name wins over a defined type of the same name. A name that is neither keeps
// Base::Unknown, which is no error yet: only a message that reaches such a value fails, and an
// empty array of it decodes as []. The key is left for the constructor to fill in.
Ros1Decoder::Plan::Field Ros1Decoder::Plan::field_of(const RosType& t) const {
  Field f;
  f.array = t.array;
  f.count = t.count;
  f.type_name = &t.name;
  if (const Builtin* b = find_builtin(t.name)) {
    f.base = b->base;
  } else if (auto it = index.find(t.name); it != index.end()) {
    f.base = Base::Struct;
    f.type = it->second;
  }
  return f;
}

// A variable array carries its element count as 32 bits ahead of its elements; a fixed one has no
// count in the message and takes it from the schema.
qv::Result<void, Error> Ros1Decoder::Plan::value(const Field& f, ByteCursor& c, JsonText& out, int depth) const {
  switch (f.array) {
    case RosArrayKind::None:
      return scalar(f, c, out, depth);
    case RosArrayKind::Variable: {
      std::uint32_t n = 0;
      if (!take(c, n)) return qv::fail(short_value());
      return array(f, n, c, out, depth);
    }
    case RosArrayKind::Fixed:
      return array(f, f.count, c, out, depth);
  }
  return {};
}

// `count` must be at least 1, since count - 1 is computed below; array() sees to that. One element
// is decoded and its text copied for all the others.
qv::Result<void, Error> Ros1Decoder::Plan::empty_elements(const Field& f, std::size_t count, ByteCursor& c,
                                                          JsonText& out, int depth) const {
  // Such elements all render alike, from no bytes: a count no real message carries, or copies
  // of a text nested arrays made large, would turn four bytes into gigabytes.
  constexpr std::size_t kMaxCount = 1000000;
  constexpr std::size_t kMaxText = 64 << 20;
  if (count > kMaxCount) {
    return qv::fail(Error::message(
        fmt::format("ros1 array of {} has {} elements, more than the limit of {}", *f.type_name, count, kMaxCount)));
  }
  auto refuse = [&] {
    return qv::fail(Error::message(fmt::format("ros1 array of {} reads no bytes per element", *f.type_name)));
  };
  out.push_back('[');
  const std::size_t first = out.size();
  // The first element takes the normal path, so an error inside it, such as nesting too deep, is
  // reported as usual.
  if (auto r = scalar(f, c, out, depth); !r) return r;
  const std::size_t len = out.size() - first;
  // Elements of two characters, {}, at the full million give 999999 * 3 = 2999997 and pass; at 70
  // characters, 999999 * 71 = 70999929 exceeds the 67108864 allowed.
  if ((count - 1) * (len + 1) > kMaxText) return refuse();
  char* p = out.room((count - 1) * (len + 1) + 1);
  // Counted back from the pointer that room() has just given, so it holds even if making room
  // moved the text.
  const char* element = p - len;
  for (std::size_t i = 1; i < count; ++i) {
    *p++ = ',';
    std::memcpy(p, element, len);
    p += len;
  }
  *p++ = ']';
  out.advance(p);
  return {};
}

// Arrays of unsigned 8-bit values become one base64 string, others a JSON list. The list does not
// check its count up front: each element in the loop reads at least one byte or fails, so too
// large a count ends at the first short read. Elements that read nothing lack that stop and go to
// empty_elements.
qv::Result<void, Error> Ros1Decoder::Plan::array(const Field& f, std::size_t count, ByteCursor& c, JsonText& out,
                                                 int depth) const {
  if (f.base == Base::UInt8) {
    auto bytes = read_ros_bytes(c, count);
    if (!bytes) return qv::fail(std::move(bytes).error());
    char* p = out.room(qv::base64::encoded_size(bytes->size()) + 2);
    *p++ = '"';
    p = qv::base64::encode(p, *bytes);
    *p++ = '"';
    out.advance(p);
    return {};
  }
  if (count > 0 && element_reads_nothing(f)) return empty_elements(f, count, c, out, depth);
  out.push_back('[');
  for (std::size_t i = 0; i < count; ++i) {
    if (i) out.push_back(',');
    if (auto r = scalar(f, c, out, depth); !r) return r;
  }
  out.push_back(']');
  return {};
}

// Reads one value and leaves the cursor right behind it. It ignores f.array, which lets array()
// pass the array's own field for every element.
qv::Result<void, Error> Ros1Decoder::Plan::scalar(const Field& f, ByteCursor& c, JsonText& out, int depth) const {
  switch (f.base) {
    case Base::Bool: {
      std::uint8_t v = 0;
      if (!take(c, v)) return qv::fail(short_value());
      // A byte other than 0 or 1 is refused, not taken as true.
      if (v > 1) return qv::fail(Error::message("invalid ros1 bool"));
      out.append(v ? "true" : "false");
      return {};
    }
#define QV_ROS_INTEGER(BASE, TYPE)                   \
  case Base::BASE: {                                 \
    TYPE v = 0;                                      \
    if (!take(c, v)) return qv::fail(short_value()); \
    write_integer(v, out);                           \
    return {};                                       \
  }
      QV_ROS_INTEGER(Int8, std::int8_t)
      QV_ROS_INTEGER(UInt8, std::uint8_t)
      QV_ROS_INTEGER(Int16, std::int16_t)
      QV_ROS_INTEGER(UInt16, std::uint16_t)
      QV_ROS_INTEGER(Int32, std::int32_t)
      QV_ROS_INTEGER(UInt32, std::uint32_t)
      QV_ROS_INTEGER(Int64, std::int64_t)
      QV_ROS_INTEGER(UInt64, std::uint64_t)
#undef QV_ROS_INTEGER
    case Base::Float32: {
      float v = 0;
      if (!take(c, v)) return qv::fail(short_value());
      write_json_float(static_cast<double>(v), out);
      return {};
    }
    case Base::Float64: {
      double v = 0;
      if (!take(c, v)) return qv::fail(short_value());
      write_json_float(v, out);
      return {};
    }
    case Base::String: {
      std::uint32_t n = 0;
      if (!take(c, n)) return qv::fail(short_value());
      auto bytes = read_ros_bytes(c, n);
      if (!bytes) return qv::fail(std::move(bytes).error());
      write_json_string(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), out);
      return {};
    }
    case Base::Time: {
      std::uint32_t sec = 0, nsec = 0;
      if (!take(c, sec) || !take(c, nsec)) return qv::fail(short_value());
      // Nanoseconds of a second or more carry into the seconds, so the number printed is the time.
      write_json_seconds(std::uint64_t{sec} * 1000000000u + nsec, out);
      return {};
    }
    case Base::Duration: {
      std::int32_t sec = 0, nsec = 0;
      if (!take(c, sec) || !take(c, nsec)) return qv::fail(short_value());
      // Both parts are signed, so they are summed before the sign is looked at: -1 s and 500000000
      // ns make -500000000, written as -0.500000000. Printed one after the other they would read
      // as -1.5.
      const std::int64_t total = std::int64_t{sec} * 1000000000 + nsec;
      if (total < 0) out.push_back('-');
      write_json_seconds(total < 0 ? 0 - static_cast<std::uint64_t>(total) : static_cast<std::uint64_t>(total), out);
      return {};
    }
    case Base::Struct:
      return object(f.type, c, out, depth);
    case Base::Unknown:
      break;
  }
  // Only Base::Unknown gets here; the name in the error is the resolved one, with its package.
  return qv::fail(Error::message(fmt::format("unknown ros1 message type: {}", *f.type_name)));
}

// The depth is checked before anything is read, so a type that contains itself ends in an error
// and not in endless recursion. The root is at depth 0, so up to kMaxDepth structs may lie one
// inside the other, the root included.
qv::Result<void, Error> Ros1Decoder::Plan::object(std::uint32_t type, ByteCursor& c, JsonText& out, int depth) const {
  if (depth >= kMaxDepth) {
    return qv::fail(Error::message(fmt::format("ros1 message nests deeper than {} levels", kMaxDepth)));
  }
  out.push_back('{');
  for (const Field& f : types[type].fields) {
    write_key(f, out);
    if (auto r = value(f, c, out, depth + 1); !r) return r;
  }
  out.push_back('}');
  return {};
}

// types_ takes over the map before the plan is built, because the plan keeps views of its keys and
// pointers to the type names in it.
Ros1Decoder::Ros1Decoder(std::map<std::string, std::vector<RosField>> types) : types_(std::move(types)) {
  auto plan = std::make_unique<Plan>();
  plan->types.resize(types_.size());
  plan->index.reserve(types_.size());
  // Every name gets its index before any field is resolved, since a field may name a type that
  // comes later in the map.
  for (const auto& [name, fields] : types_) {
    plan->index.emplace(name, static_cast<std::uint32_t>(plan->index.size()));
  }
  std::size_t index = 0;
  // Goes through the map in the same order as above, so `index` matches the number each name was
  // given.
  for (const auto& [name, fields] : types_) {
    if (name == kRoot) plan->root = static_cast<std::uint32_t>(index);
    auto& planned = plan->types[index++].fields;
    for (const RosField& field : fields) {
      Plan::Field f = plan->field_of(field.type);
      JsonText key;
      if (!planned.empty()) key.push_back(',');
      write_json_string(field.name, key);
      key.push_back(':');
      // An offset and not a pointer, because `keys` still grows and may move.
      f.key_at = plan->keys.size();
      f.key_length = key.size();
      plan->keys += key.view();
      planned.push_back(std::move(f));
    }
  }
  plan->keys.append(Plan::kKeySlack, '\0');
  // A type reads nothing when each of its fields does: a fixed array of zero elements, or one value
  // (or a fixed array) of a type that reads nothing. Starting from "all read nothing" and refuting
  // only what a field proves reads bytes also marks types that only contain themselves, which never
  // end. A refuted type refutes the types holding it in turn, so each field is looked at once.
  const std::size_t count = plan->types.size();
  std::vector<std::vector<std::uint32_t>> holders(count);  // per type: the types with a value of it
  std::vector<std::uint32_t> refuted;
  for (std::uint32_t i = 0; i < count; ++i) {
    Plan::Type& t = plan->types[i];
    t.reads_nothing = true;
    for (const Plan::Field& f : t.fields) {
      // Take A with an int32, B with an A, and C with a B[0]. A is refuted in this loop and brings
      // down B in the next one; C's only field is skipped here, so C stays marked.
      if (f.array == RosArrayKind::Fixed && f.count == 0) continue;
      if (f.array != RosArrayKind::Variable && f.base == Base::Struct) {
        holders[f.type].push_back(i);
      } else if (t.reads_nothing) {
        t.reads_nothing = false;
        refuted.push_back(i);
      }
    }
  }
  while (!refuted.empty()) {
    const std::uint32_t done = refuted.back();
    refuted.pop_back();
    for (const std::uint32_t h : holders[done]) {
      // A type joins the list at most once, when it loses its mark, so the loop ends even for
      // types that hold each other.
      if (!plan->types[h].reads_nothing) continue;
      plan->types[h].reads_nothing = false;
      refuted.push_back(h);
    }
  }
  plan_ = std::move(plan);
}

// Moving a std::map leaves its nodes where they are, so the plan's pointers into types_ stay good
// in the new decoder. The defaults stand here because they need the complete Plan.
Ros1Decoder::Ros1Decoder(Ros1Decoder&&) noexcept = default;
Ros1Decoder& Ros1Decoder::operator=(Ros1Decoder&&) noexcept = default;
Ros1Decoder::~Ros1Decoder() = default;

// Splits the schema at its `MSG: ` lines. What comes before the first one is the root, and each
// later block belongs to the type named on its line. If a name comes twice, the later definition
// stands.
qv::Result<Ros1Decoder, Error> Ros1Decoder::create(std::string_view package, std::span<const std::uint8_t> schema) {
  const std::string_view text(reinterpret_cast<const char*>(schema.data()), schema.size());
  if (!qv::utf8::valid(text)) return qv::fail(Error::message("ros1 schema is not UTF-8"));
  std::map<std::string, std::vector<RosField>> types;
  std::string current(kRoot);
  std::vector<std::string_view> pending;
  // Files the lines gathered so far under `current`, so it must run before `current` changes. The
  // last block has no MSG line behind it, hence the extra call after the loop.
  auto store = [&]() -> qv::Result<void, Error> {
    auto fields = parse_fields(pending, current, package);
    if (!fields) return qv::fail(std::move(fields).error());
    types[current] = std::move(fields).value();
    pending.clear();
    return {};
  };
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    std::string_view line;
    if (end == std::string_view::npos) {
      line = text.substr(at);
      at = text.size();
    } else {
      line = text.substr(at, end - at);
      at = end + 1;
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    }
    const std::string_view t = trim(line);
    // A line of `MSG: ` without a name loses its space to trim, fails this test and is then
    // refused as a field.
    if (t.size() >= 5 && t.substr(0, 5) == "MSG: ") {
      if (auto r = store(); !r) return qv::fail(std::move(r).error());
      current = std::string(trim(t.substr(5)));
    } else if (t.substr(0, 3) != "===") {
      // These are views into `schema`, which must stay in place until the last block is parsed;
      // lines starting with `===` are only separators.
      pending.push_back(line);
    }
  }
  if (auto r = store(); !r) return qv::fail(std::move(r).error());
  return Ros1Decoder(std::move(types));
}

// Decodes one value of a type the caller names, looking that name up on every call. The cursor
// stays right behind the value for further reads, and bytes left over are no error here. After a
// failure, the text written so far remains in `out`.
qv::Result<void, Error> Ros1Decoder::write_json_type(const RosType& type, ByteCursor& cursor, JsonText& out) const {
  return plan_->value(plan_->field_of(type), cursor, out, 0);
}

// Appends the message as a whole or not at all: on any error `out` is cut back to its former
// length.
qv::Result<void, Error> Ros1Decoder::transcode_json_into(std::span<const std::uint8_t> data, JsonText& out) const {
  const std::size_t start = out.size();
  ByteCursor cursor{data, 0};
  auto r = plan_->object(plan_->root, cursor, out, 0);
  // Bytes left over mean that message and schema do not fit together, even though every field
  // could be read.
  if (r && cursor.pos != data.size()) r = qv::fail(Error::message("ros1 message has trailing bytes"));
  if (!r) out.truncate(start);
  return r;
}

qv::Result<std::string, Error> Ros1Decoder::transcode_json(std::span<const std::uint8_t> data) const {
  JsonText out;
  if (auto r = transcode_json_into(data, out); !r) return qv::fail(std::move(r).error());
  return out.str();
}

// Uses the decoder stored for schema.id and builds it on first use. The id alone is the key, so
// within one cache it must stand for the same definition throughout. A schema that fails to parse
// is not stored and is parsed again on the next call.
qv::Result<void, Error> Ros1DecoderCache::decode_json_into(const Schema& schema, std::span<const std::uint8_t> data,
                                                           JsonText& out) {
  if (schema.encoding != "ros1msg") {
    return qv::fail(Error::message(fmt::format("expected ros1msg schema, found {}", schema.encoding)));
  }
  auto it = decoders_.find(schema.id);
  if (it == decoders_.end()) {
    const std::string_view name = schema.name;
    // `pkg/Point` gives the package `pkg`; a name without a slash is taken whole.
    auto decoder = Ros1Decoder::create(name.substr(0, name.find('/')), schema.data);
    if (!decoder) return qv::fail(std::move(decoder).error());
    it = decoders_.emplace(schema.id, std::move(decoder).value()).first;
  }
  return it->second.transcode_json_into(data, out);
}

qv::Result<std::string, Error> Ros1DecoderCache::decode_json(const Schema& schema, std::span<const std::uint8_t> data) {
  JsonText out;
  if (auto r = decode_json_into(schema, data, out); !r) return qv::fail(std::move(r).error());
  return out.str();
}

}  // namespace format
