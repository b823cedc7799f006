// The two inputs of the record reader: JSON text, read token by token with the places and
// messages of its faults, and held values.
#include <locale.h>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <span>

#include <fmt/format.h>

#include "base/debug_quote.h"
#include "base/utf8.h"
#include "json/compact.h"
#include "json/digits.h"
#include "json/record.h"

namespace json {

namespace {

// A float as type errors show it: the shortest digits that read back, padded with zeros, never
// an exponent, and ".0" when there is no fraction.
std::string float_display(double f) {
  // Infinities and NaN are settled here, so shortest_digits is given finite values only. NaN is
  // the one value that differs from itself, which is what `f != f` tests.
  if (!std::isfinite(f)) return f != f ? "NaN" : (f > 0 ? "inf" : "-inf");
  std::string out;
  append_positional(out, shortest_digits(f), ".0");
  return out;
}

// A text quoted for a type error: control and invisible characters escaped.
std::string debug_quoted(std::string_view s) { return qv::utf8::debug_quoted(s, qv::utf8::IllFormed::replacement); }

// Returns 0 to 15, or -1 for a character that is no hex digit; hex4 turns that -1 into a fault.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Expects a lexeme whose grammar number() has checked, so the only from_chars failure handled is a
// range error. Only the large end counts as overflow: 1e400 comes back infinite with `overflow`
// set, while 1e-400 comes back as the tiny or zero result of strtod_l with `overflow` false.
double parse_double(std::string_view lexeme, bool& overflow) {
  double v = 0;
  auto r = std::from_chars(lexeme.data(), lexeme.data() + lexeme.size(), v);
  overflow = false;
  if (r.ec == std::errc::result_out_of_range) {
    // from_chars leaves the value alone on range errors; the C parser tells which end it was.
    static locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
    // The lexeme is a view into a longer text with no terminator of its own, and strtod_l needs
    // one.
    std::string copy(lexeme);
    // The fixed "C" locale keeps '.' as the decimal point whatever locale the process runs in.
    v = strtod_l(copy.c_str(), nullptr, c_locale);
  }
  if (std::isinf(v)) overflow = true;
  return v;
}

}  // namespace

Error::Error(const Error&) = default;
Error::Error(Error&&) noexcept = default;
Error& Error::operator=(const Error&) = default;
Error& Error::operator=(Error&&) noexcept = default;
Error::~Error() = default;

// An error raised without a place, as those from held values are, shows its message alone.
std::string Error::text() const {
  if (!has_position()) return message_;
  return fmt::format("{} at line {} column {}", message_, line_, column_);
}

// Members keep the order given, and repeated keys are neither merged nor refused here.
Value Value::object(std::vector<Member> members) {
  Value v;
  v.kind = Kind::Object;
  v.members = std::move(members);
  return v;
}

// A minus zero has kind Float, so it is described as a floating point number and not as an
// integer.
std::string describe(const Number& n) {
  switch (n.kind) {
    case Number::Kind::Unsigned:
      return fmt::format("integer `{}`", n.u);
    case Number::Kind::Signed:
      return fmt::format("integer `{}`", n.i);
    case Number::Kind::Float:
      break;
  }
  return fmt::format("floating point `{}`", float_display(n.f));
}

// Gives the same wording for a held value as TextSource::invalid_type gives for one in text, so
// both inputs report alike. Strings show their content; arrays and objects show only what they
// are.
std::string describe(const Value& v) {
  switch (v.kind) {
    case Value::Kind::Null:
      return "null";
    case Value::Kind::Bool:
      return v.boolean ? "boolean `true`" : "boolean `false`";
    case Value::Kind::Unsigned:
      // The numeric cases go through the Number overload so that the wording lives in one place.
      // The zeros fill the fields that this kind doesn't use.
      return describe(Number{Number::Kind::Unsigned, v.u, 0, 0});
    case Value::Kind::Signed:
      return describe(Number{Number::Kind::Signed, 0, v.i, 0});
    case Value::Kind::Float:
      return describe(Number{Number::Kind::Float, 0, 0, v.f});
    case Value::Kind::String:
      return fmt::format("string {}", debug_quoted(v.string));
    case Value::Kind::Array:
      return "sequence";
    case Value::Kind::Object:
      return "map";
  }
  return "null";
}

std::string invalid_type_text(std::string_view what, std::string_view expecting) {
  return fmt::format("invalid type: {}, expected {}", what, expecting);
}
std::string missing_field_text(std::string_view key) { return fmt::format("missing field `{}`", key); }
std::string duplicate_field_text(std::string_view key) { return fmt::format("duplicate field `{}`", key); }

// The text must hold exactly one value: whatever follows it, apart from whitespace, makes finish()
// fail and the value is dropped.
qv::Result<Value, Error> parse_held(std::string_view text) {
  TextSource src(text);
  auto v = src.take_held();
  if (!v) return v;
  if (auto r = src.finish(); !r) return qv::fail(std::move(r).error());
  return v;
}

// ---- TextSource ----

TextSource::TextSource(std::string_view text) : text_(text) {}
TextSource::~TextSource() = default;

namespace detail {
// The reader comes as a plain function and an untyped target, so this one function serves every
// record type; `read` must know the real type behind `out`. The end of the text is checked only
// after a successful read, so the first fault is the one reported.
qv::Result<void, Error> read_whole_text(std::string_view text, qv::Result<void, Error> (*read)(Source&, void*),
                                        void* out) {
  TextSource src(text);
  if (auto r = read(src, out); !r) return r;
  return src.finish();
}
}  // namespace detail

Error TextSource::error_at(std::string message, std::size_t index) const {
  // In this mode faults carry no place, just as HeldSource's don't, which leaves a place_* call
  // free to add one.
  if (as_held_) return Error(std::move(message));
  std::string_view before = text_.substr(0, index);
  std::size_t last_nl = before.rfind('\n');
  std::size_t start_of_line = last_nl == std::string_view::npos ? 0 : last_nl + 1;
  std::size_t line = 1;
  for (std::size_t k = 0; k < start_of_line; ++k) line += before[k] == '\n';
  return Error(std::move(message), line, index - start_of_line);
}

// For faults in the character at pos_, which has been looked at but not consumed: it is counted as
// if read. In "[1 x" with pos_ 3 on the x the index is 4, so column 4. At the end of the text the
// minimum keeps the index from running past it.
Error TextSource::ahead(std::string message) const {
  return error_at(std::move(message), std::min(text_.size(), pos_ + 1));
}

// Leaves pos_ on the character it returns, so calling it again changes nothing and gives the same
// answer.
int TextSource::skip_ws() {
  while (pos_ < text_.size()) {
    char c = text_[pos_];
    // Going through unsigned char keeps byte 0xFF from coming out as -1, the mark for the end of
    // the text.
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<unsigned char>(c);
    ++pos_;
  }
  return -1;
}

// Judges by the first character alone and consumes nothing but whitespace. The value may still
// turn out malformed when it is taken.
qv::Result<Next, Error> TextSource::peek() {
  int c = skip_ws();
  switch (c) {
    case -1:
      return qv::fail(ahead("EOF while parsing a value"));
    case 'n':
      return Next::Null;
    case 't':
    case 'f':
      return Next::Bool;
    case '"':
      return Next::String;
    case '[':
      return Next::Array;
    case '{':
      return Next::Object;
    default:
      if (c == '-' || (c >= '0' && c <= '9')) return Next::Number;
      return Next::Other;
  }
}

// Reads what remains of a literal once its first letter is consumed. What comes after the literal
// isn't looked at: for "nullx" this succeeds, and the x is refused by whichever call reads next.
qv::Result<void, Error> TextSource::ident(std::string_view rest) {
  for (char expected : rest) {
    if (pos_ >= text_.size()) return qv::fail(here("EOF while parsing a value"));
    // The wrong character is consumed before the fault is raised, so the place reported takes it
    // in.
    if (text_[pos_++] != expected) return qv::fail(here("expected ident"));
  }
  return {};
}

// Names the value that was found in place of the expected one. Scalars are read in full to be
// described, so a malformed one yields its own syntax fault instead of the type error.
Error TextSource::invalid_type(std::string_view expecting) {
  int c = skip_ws();
  std::string what;
  switch (c) {
    case 'n':
    case 't':
    case 'f': {
      ++pos_;
      auto r = ident(c == 'n' ? "ull" : c == 't' ? "rue" : "alse");
      if (!r) return std::move(r).error();
      what = c == 'n' ? "null" : c == 't' ? "boolean `true`" : "boolean `false`";
      break;
    }
    case '"': {
      ++pos_;
      std::string s;
      auto r = string_body(&s);
      if (!r) return std::move(r).error();
      what = fmt::format("string {}", debug_quoted(s));
      break;
    }
    case '[':
      // An array or object is named without being entered: pos_ stays on the bracket and no frame
      // is pushed.
      return here(invalid_type_text("sequence", expecting));
    case '{':
      return here(invalid_type_text("map", expecting));
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        auto n = number(wide_numbers_);
        if (!n) return std::move(n).error();
        what = describe(*n);
        break;
      }
      return ahead("expected value");
  }
  return here(invalid_type_text(what, expecting));
}

// In held mode this is an ordinary type error, worded as HeldSource words it; in plain text it is
// a syntax fault at the next character.
Error TextSource::not_an_enum() {
  if (as_held_) return invalid_type("string or map");
  skip_ws();
  return ahead("expected value");
}

// Only to be called once peek() has said Null: the first letter is stepped over without a check.
qv::Result<void, Error> TextSource::take_null() {
  skip_ws();
  ++pos_;
  return ident("ull");
}

// Relies on peek() having said Bool, since a first letter other than 't' is taken to be the 'f' of
// "false".
qv::Result<bool, Error> TextSource::take_bool() {
  int c = skip_ws();
  ++pos_;
  if (c == 't') {
    if (auto r = ident("rue"); !r) return qv::fail(std::move(r).error());
    return true;
  }
  if (auto r = ident("alse"); !r) return qv::fail(std::move(r).error());
  return false;
}

// Expects pos_ on a '-' or a digit, and on success leaves it just past the number. Digits are
// gathered as an unsigned 64-bit integer for as long as they fit; a fraction, an exponent or too
// many digits makes the whole a float. With `wide_ok` a number beyond a double's range is returned
// as infinity instead of failing.
qv::Result<Number, Error> TextSource::number(bool wide_ok) {
  const std::size_t start = pos_;
  bool negative = false;
  if (pos_ < text_.size() && text_[pos_] == '-') {
    negative = true;
    ++pos_;
  }
  auto is_digit = [&](std::size_t k) { return k < text_.size() && text_[k] >= '0' && text_[k] <= '9'; };
  if (pos_ >= text_.size()) return qv::fail(here("EOF while parsing a value"));
  char first = text_[pos_++];
  std::uint64_t significand = 0;
  bool is_float = false;
  // A leading zero must stand alone: "01" is refused, while "0.5" and "0e1" go on to the parts
  // below.
  if (first == '0') {
    if (is_digit(pos_)) return qv::fail(ahead("invalid number"));
  } else if (first >= '1' && first <= '9') {
    significand = static_cast<std::uint64_t>(first - '0');
    while (is_digit(pos_)) {
      std::uint64_t digit = static_cast<std::uint64_t>(text_[pos_] - '0');
      // Tests whether appending the digit would pass UINT64_MAX, without overflowing itself. After
      // 1844674407370955161 a digit 5 still fits, because (UINT64_MAX - 5) / 10 is that same
      // number; a digit 6 lowers the limit to 1844674407370955160 and the number becomes a float.
      if (significand > (UINT64_MAX - digit) / 10) {
        // Too long for an integer: read on as a float.
        is_float = true;
        while (is_digit(pos_)) ++pos_;
        break;
      }
      significand = significand * 10 + digit;
      ++pos_;
    }
  } else {
    return qv::fail(here("invalid number"));
  }
  if (pos_ < text_.size() && text_[pos_] == '.') {
    ++pos_;
    is_float = true;
    if (!is_digit(pos_)) {
      // A wrong character after the point and a text that stops there get different messages.
      if (pos_ < text_.size()) return qv::fail(ahead("invalid number"));
      return qv::fail(ahead("EOF while parsing a value"));
    }
    while (is_digit(pos_)) ++pos_;
  }
  if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    ++pos_;
    is_float = true;
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (pos_ >= text_.size()) return qv::fail(here("EOF while parsing a value"));
    if (!is_digit(pos_)) {
      ++pos_;
      return qv::fail(here("invalid number"));
    }
    while (is_digit(pos_)) ++pos_;
  }
  Number n;
  if (is_float) {
    bool overflow = false;
    n.kind = Number::Kind::Float;
    // The double is made from the whole lexeme, sign included, and not from `significand`, which
    // may have stopped short of the last digits.
    n.f = parse_double(text_.substr(start, pos_ - start), overflow);
    if (overflow && !wide_ok) return qv::fail(here("number out of range"));
    return n;
  }
  if (!negative) {
    n.kind = Number::Kind::Unsigned;
    n.u = significand;
  } else if (significand == 0 || significand > (std::uint64_t{1} << 63)) {
    // Integers below the i64 range are floats, so integer fields refuse them; -0 is a float for
    // free values (shown as -0.0) and 0 for integer fields.
    n.kind = Number::Kind::Float;
    // Negating after the conversion is what gives -0.0 for a zero; an integer has no negative zero
    // to convert.
    n.f = -static_cast<double>(significand);
    // Marks "-0" apart from "-0.0", which is also a float but came in through the branch above and
    // leaves this flag alone.
    n.minus_zero = significand == 0;
  } else {
    n.kind = Number::Kind::Signed;
    // The subtraction is done unsigned, where wrapping is defined: 5 becomes 2^64 - 5, which
    // converts to -5. The lowest value, -2^63, comes out right too, although its positive
    // counterpart has no int64_t.
    n.i = static_cast<std::int64_t>(0 - significand);
  }
  return n;
}

qv::Result<Number, Error> TextSource::take_number() {
  skip_ws();
  return number(wide_numbers_);
}

qv::Result<std::uint16_t, Error> TextSource::hex4() {
  // The length is tested before any digit, so a text that stops too soon is reported as ended
  // whatever its last characters are: `12"` at the very end gives the EOF message, not "invalid
  // escape".
  if (text_.size() < pos_ + 4) {
    pos_ = text_.size();
    return qv::fail(here("EOF while parsing a string"));
  }
  std::uint16_t n = 0;
  for (int k = 0; k < 4; ++k) {
    int v = hex_value(text_[pos_++]);
    if (v < 0) return qv::fail(here("invalid escape"));
    // Four digits of four bits fill the 16 bits exactly, so the shift loses nothing.
    n = static_cast<std::uint16_t>((n << 4) + v);
  }
  return n;
}

// Called with the backslash already consumed. A null `out` means the string is being skipped: the
// escape is checked for form, and the pairing of surrogates is left alone.
qv::Result<void, Error> TextSource::escape(std::string* out) {
  if (pos_ >= text_.size()) return qv::fail(here("EOF while parsing a string"));
  char c = text_[pos_++];
  char plain = 0;
  switch (c) {
    case '"':
      plain = '"';
      break;
    case '\\':
      plain = '\\';
      break;
    case '/':
      plain = '/';
      break;
    case 'b':
      plain = '\b';
      break;
    case 'f':
      plain = '\f';
      break;
    case 'n':
      plain = '\n';
      break;
    case 'r':
      plain = '\r';
      break;
    case 't':
      plain = '\t';
      break;
    case 'u':
      break;
    default:
      return qv::fail(here("invalid escape"));
  }
  if (c != 'u') {
    if (out) out->push_back(plain);
    return {};
  }
  auto n = hex4();
  if (!n) return qv::fail(std::move(n).error());
  if (!out) return {};  // skipped values: the escape only has to be well formed
  std::uint32_t cp = *n;
  // The second half of a surrogate pair can't come first, as it stands for no character by itself.
  if (cp >= 0xDC00 && cp <= 0xDFFF) return qv::fail(here("lone leading surrogate in hex escape"));
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    for (char expected : {'\\', 'u'}) {
      if (pos_ >= text_.size()) return qv::fail(here("EOF while parsing a string"));
      if (text_[pos_++] != expected) return qv::fail(here("unexpected end of hex escape"));
    }
    auto n2 = hex4();
    if (!n2) return qv::fail(std::move(n2).error());
    if (*n2 < 0xDC00 || *n2 > 0xDFFF) return qv::fail(here("lone leading surrogate in hex escape"));
    cp = (((cp - 0xD800) << 10) | (*n2 - 0xDC00u)) + 0x10000;
  }
  qv::utf8::append(*out, cp);
  return {};
}

// Starts after the opening quote and on success ends after the closing one. Stretches without
// escapes are appended in one piece, and escapes are decoded between them. With a null `out` the
// string is only passed over.
qv::Result<void, Error> TextSource::string_body(std::string* out) {
  while (true) {
    std::size_t start = pos_;
    while (pos_ < text_.size()) {
      // Compared unsigned, so that the bytes of multi-byte characters, 0x80 and up, aren't
      // mistaken for control characters.
      unsigned char c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++pos_;
    }
    if (out) out->append(text_.substr(start, pos_ - start));
    if (pos_ >= text_.size()) return qv::fail(here("EOF while parsing a string"));
    char c = text_[pos_];
    if (c == '"') {
      ++pos_;
      // Checked once over the whole result, so `out` should hold nothing but this string; the
      // callers here pass an empty or cleared one. Skipped strings don't get this check.
      if (out && !qv::utf8::valid(*out)) return qv::fail(here("invalid unicode code point"));
      return {};
    }
    if (c == '\\') {
      ++pos_;
      if (auto r = escape(out); !r) return r;
      continue;
    }
    // The place reported depends on this step: it takes in the control character when the string
    // is being kept and stops before it when skipping.
    if (out) ++pos_;
    return qv::fail(here("control character (\\u0000-\\u001F) found while parsing a string"));
  }
}

// Only to be called once peek() has said String, as the opening quote is stepped over unseen.
qv::Result<std::string, Error> TextSource::take_string() {
  skip_ws();
  ++pos_;
  std::string s;
  if (auto r = string_body(&s); !r) return qv::fail(std::move(r).error());
  return s;
}

// Refuses the bracket that brings the allowance to zero, so with 3 left two more levels open and
// the third fails. The matching end_array or end_object gives the level back and pops the frame;
// each successful call here needs one of them.
qv::Result<void, Error> TextSource::enter() {
  if (--depth_left_ == 0) return qv::fail(ahead("recursion limit exceeded"));
  ++pos_;
  frames_.push_back(Frame{});
  return {};
}

// The bracket itself isn't tested here or in enter(), so the caller must have seen '[' through
// peek().
qv::Result<void, Error> TextSource::begin_array() {
  skip_ws();
  return enter();
}

qv::Result<void, Error> TextSource::begin_object() {
  skip_ws();
  return enter();
}

// True means pos_ stands at the next element, which the caller must then read or skip. False
// leaves the ']' in place for end_array.
qv::Result<bool, Error> TextSource::next_element() {
  Frame& f = frames_.back();
  int c = skip_ws();
  if (c == -1) return qv::fail(ahead("EOF while parsing a list"));
  if (c == ']') return false;
  // A comma before the first element isn't accepted as a separator: for "[,1]" this returns true
  // with pos_ on the comma, and the value reader refuses it.
  if (c == ',' && !f.first) {
    ++pos_;
    c = skip_ws();
    if (c == ']') return qv::fail(ahead("trailing comma"));
    if (c == -1) return qv::fail(ahead("EOF while parsing a value"));
    ++f.taken;
    return true;
  }
  if (!f.first) return qv::fail(ahead("expected `,` or `]`"));
  f.first = false;
  // The count is for end_array, whose length message needs to know how many elements were asked
  // for.
  ++f.taken;
  return true;
}

// May be called with elements still unread, as when a reader wants a fixed number of them. The
// frame and the nesting level are given back only when the array really ends here.
qv::Result<void, Error> TextSource::end_array() {
  int c = skip_ws();
  if (c == ']') {
    ++pos_;
    frames_.pop_back();
    ++depth_left_;
    return {};
  }
  if (c == ',' && as_held_) {
    // Elements left over, counted as a held array counts them (the text was checked before).
    const std::size_t taken = frames_.back().taken;
    std::size_t size = taken;
    // Skips and counts what is left so that the message gives the full length. For [1,2,3,4] with
    // two elements taken, `size` goes from 2 to 4 and the text reads "invalid length 4, expected 2
    // elements in sequence".
    while (skip_ws() == ',') {
      ++pos_;
      if (auto r = skip(); !r) return r;
      ++size;
    }
    return qv::fail(Error(fmt::format("invalid length {}, expected {} {} in sequence", size, taken,
                                      taken == 1 ? "element" : "elements")));
  }
  if (c == ',') {
    ++pos_;
    c = skip_ws();
    // Looks past the comma to tell "[1,]" from an array that really has more elements than were
    // read.
    return qv::fail(ahead(c == ']' ? "trailing comma" : "trailing characters"));
  }
  if (c == -1) return qv::fail(ahead("EOF while parsing a list"));
  return qv::fail(ahead("trailing characters"));
}

// On true `key` holds the decoded key and pos_ is just past its closing quote, so value_follows
// must come next, then the value. On false the '}' is left for end_object.
qv::Result<bool, Error> TextSource::next_key(std::string& key) {
  Frame& f = frames_.back();
  int c = skip_ws();
  if (c == -1) return qv::fail(ahead("EOF while parsing an object"));
  if (c == '}') return false;
  if (c == ',' && !f.first) {
    ++pos_;
    c = skip_ws();
  } else if (f.first) {
    f.first = false;
  } else {
    return qv::fail(ahead("expected `,` or `}`"));
  }
  if (c == '"') {
    ++pos_;
    // Callers hand in the same string for one key after another, and string_body appends, so the
    // old key must go first.
    key.clear();
    if (auto r = string_body(&key); !r) return qv::fail(std::move(r).error());
    return true;
  }
  // A '}' seen here can only follow a comma, since one standing directly after the last member has
  // already returned false.
  if (c == '}') return qv::fail(ahead("trailing comma"));
  if (c == -1) return qv::fail(ahead("EOF while parsing a value"));
  return qv::fail(ahead("key must be a string"));
}

// Must come between next_key and the reading of the value; it consumes the colon.
qv::Result<void, Error> TextSource::value_follows() {
  int c = skip_ws();
  if (c == ':') {
    ++pos_;
    return {};
  }
  if (c == -1) return qv::fail(ahead("EOF while parsing an object"));
  return qv::fail(ahead("expected `:`"));
}

// Unlike end_array, it has no count of leftovers: members still unread are refused, in held mode
// as well.
qv::Result<void, Error> TextSource::end_object() {
  int c = skip_ws();
  if (c == '}') {
    ++pos_;
    frames_.pop_back();
    ++depth_left_;
    return {};
  }
  if (c == ',') return qv::fail(ahead("trailing comma"));
  if (c == -1) return qv::fail(ahead("EOF while parsing an object"));
  return qv::fail(ahead("trailing characters"));
}

// Gives a place to an error raised without one. An error that already has a place is returned
// unchanged, so the innermost place wins. If the object closes next, its brace is consumed first
// and the place falls just behind it.
Error TextSource::place_in_object(Error e) {
  if (e.has_position()) return e;
  if (skip_ws() == '}') ++pos_;
  return here(e.message());
}

// The array counterpart: the place falls behind a ']' that comes next.
Error TextSource::place_in_array(Error e) {
  if (e.has_position()) return e;
  if (skip_ws() == ']') ++pos_;
  return here(e.message());
}

// Uses the current place as it is, without moving over anything.
Error TextSource::place_here(Error e) {
  if (e.has_position()) return e;
  return here(e.message());
}

// Checks the grammar of one value and leaves pos_ behind it. The outer loop reads one scalar or
// opening bracket per round; the inner loop closes what ends there and finds where the next value
// starts. Neither frames_ nor depth_left_ is touched, so it can run in the middle of an array or
// object being read.
qv::Result<void, Error> TextSource::skip() {
  // Without recursion: skipped values may nest as deep as they like.
  std::string open;  // the enclosing '[' and '{', innermost last
  while (true) {
    int c = skip_ws();
    bool opened = false;
    switch (c) {
      case -1:
        return qv::fail(ahead("EOF while parsing a value"));
      case 'n':
      case 't':
      case 'f': {
        ++pos_;
        auto r = ident(c == 'n' ? "ull" : c == 't' ? "rue" : "alse");
        if (!r) return r;
        break;
      }
      case '"': {
        ++pos_;
        if (auto r = string_body(nullptr); !r) return r;
        break;
      }
      case '[':
      case '{':
        ++pos_;
        open.push_back(static_cast<char>(c));
        opened = true;
        break;
      default:
        if (c == '-' || (c >= '0' && c <= '9')) {
          // Any spelling the grammar allows, whatever its range: the value is not read.
          if (auto n = number(true); !n) return qv::fail(std::move(n).error());
          break;
        }
        return qv::fail(ahead("expected value"));
    }
    // After a value (or an opening bracket): close what ends here, then find the next value.
    bool accept_comma = !opened;
    // For [1,{"a":2}] the '[' is opened and the 1 read, the comma leads to the '{', whose key and
    // colon are consumed below, then the 2 is read. After it '}' and ']' close in one run of this
    // loop, `open` is empty, and the value is complete.
    while (true) {
      // Tested before looking any further, so whatever follows the finished value is left for the
      // caller.
      if (open.empty()) return {};
      char frame = open.back();
      int d = skip_ws();
      if (d == ',' && accept_comma) {
        ++pos_;
        break;
      }
      if ((d == ']' && frame == '[') || (d == '}' && frame == '{')) {
        ++pos_;
        open.pop_back();
        // The container just closed is itself a value in the one around it, so a comma may follow.
        accept_comma = true;
        continue;
      }
      if (d == -1) {
        return qv::fail(ahead(frame == '[' ? "EOF while parsing a list" : "EOF while parsing an object"));
      }
      if (accept_comma) {
        return qv::fail(ahead(frame == '[' ? "expected `,` or `]`" : "expected `,` or `}`"));
      }
      // Reached only right after an opening bracket: what stands here is the first element or the
      // first key.
      break;
    }
    // In an object each value is preceded by its key and colon, so they are consumed here before
    // the outer loop reads the value.
    if (open.back() == '{') {
      int d = skip_ws();
      if (d == -1) return qv::fail(ahead("EOF while parsing an object"));
      if (d != '"') return qv::fail(ahead("key must be a string"));
      ++pos_;
      if (auto r = string_body(nullptr); !r) return r;
      d = skip_ws();
      if (d == -1) return qv::fail(ahead("EOF while parsing an object"));
      if (d != ':') return qv::fail(ahead("expected `:`"));
      ++pos_;
    }
  }
}

// Reads one value into `into`, calling itself for elements and members; enter() bounds how deep
// that goes. With a null `into` the same checks run and fail in the same places, but nothing is
// built.
qv::Result<void, Error> TextSource::held_value(Value* into) {
  int c = skip_ws();
  switch (c) {
    case -1:
      return qv::fail(ahead("EOF while parsing a value"));
    case 'n':
    case 't':
    case 'f': {
      ++pos_;
      auto r = ident(c == 'n' ? "ull" : c == 't' ? "rue" : "alse");
      if (!r) return r;
      if (into) {
        into->kind = c == 'n' ? Value::Kind::Null : Value::Kind::Bool;
        into->boolean = c == 't';
      }
      return {};
    }
    case '"': {
      ++pos_;
      // Needed even when nothing is built: string_body checks surrogate pairs and UTF-8 only when
      // it has a string to write to.
      std::string checked;
      if (into) into->kind = Value::Kind::String;
      return string_body(into ? &into->string : &checked);
    }
    case '[': {
      if (auto r = enter(); !r) return r;
      if (into) into->kind = Value::Kind::Array;
      while (true) {
        auto more = next_element();
        if (!more) return qv::fail(std::move(more).error());
        if (!*more) break;
        Value* item = nullptr;
        // The pointer stays good during the nested call, because `items` doesn't grow again until
        // that call has returned.
        if (into) item = &into->items.emplace_back();
        if (auto r = held_value(item); !r) return r;
      }
      return end_array();
    }
    case '{': {
      if (auto r = enter(); !r) return r;
      if (into) into->kind = Value::Kind::Object;
      std::string key;
      while (true) {
        auto more = next_key(key);
        if (!more) return qv::fail(std::move(more).error());
        if (!*more) break;
        if (auto r = value_follows(); !r) return r;
        Value* item = nullptr;
        // Repeated keys each get a member of their own, in the order of the text.
        if (into) item = &into->members.emplace_back(key, Value{}).second;
        if (auto r = held_value(item); !r) return r;
      }
      return end_object();
    }
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        auto n = number(wide_numbers_);
        if (!n) return qv::fail(std::move(n).error());
        if (!into) return {};
        switch (n->kind) {
          case Number::Kind::Unsigned:
            into->kind = Value::Kind::Unsigned;
            into->u = n->u;
            break;
          case Number::Kind::Signed:
            into->kind = Value::Kind::Signed;
            into->i = n->i;
            break;
          case Number::Kind::Float:
            into->kind = Value::Kind::Float;
            into->f = n->f;
            break;
        }
        // Carried along so that a held -0 can still be taken as an integer later, as one read
        // straight from text can.
        into->minus_zero = n->minus_zero;
        return {};
      }
      return qv::fail(ahead("expected value"));
  }
}

// A hint for reserving room: the number of elements in the array ahead, or 0 when it isn't worth
// counting or can't be relied on. `size` is the room of one element in bytes and must not be zero.
// Apart from whitespace before it, nothing is consumed.
std::size_t TextSource::elements_ahead(std::size_t size) {
  // Below this a list's growth costs little; above it one more pass over the array's text is
  // cheaper than the copies and the room of a growing list.
  constexpr std::size_t kWorthCounting = std::size_t{1} << 20;
  // The threshold is compared with all the text that remains, not with the array alone, whose end
  // isn't known yet.
  if (skip_ws() != '[' || text_.size() - pos_ < kWorthCounting) return 0;
  const std::size_t start = pos_;
  std::size_t count = 0;
  ++pos_;
  bool ok = true;
  if (skip_ws() != ']') {
    while (ok) {
      ok = skip().ok();
      ++count;
      const int c = skip_ws();
      if (c == ']') break;
      if (c != ',') ok = false;
      ++pos_;
    }
  }
  // pos_ is on the closing bracket after a good pass, and the extra one takes it in.
  const std::size_t bytes = pos_ + 1 - start;
  pos_ = start;
  // A malformed array, or one of elements too small to be these, is read and refused as it comes.
  if (!ok || count > 8 * bytes / size) return 0;
  return count;
}

qv::Result<Value, Error> TextSource::take_held() {
  Value v;
  if (auto r = held_value(&v); !r) return qv::fail(std::move(r).error());
  return v;
}

qv::Result<void, Error> TextSource::take_text(std::string& out) {
  // Checked as take_held checks it, with the same faults in the same places, but not built.
  skip_ws();
  const std::size_t start = pos_;
  if (auto r = held_value(nullptr); !r) return r;
  // The value is copied exactly as written, inner whitespace and escapes included, and only once
  // it has been read without fault, so a failure leaves `out` as it was.
  out.append(text_.substr(start, pos_ - start));
  return {};
}

// Notes shared by all levels of one free_value run. The starts are offsets into the text being
// written. `open` works as a stack: an object's own starts are at its end and are removed when the
// object closes.
struct TextSource::FreeLayout {
  std::vector<std::size_t> open;  // member starts of the objects still being written
  std::vector<std::size_t> kept;  // member starts of the deferred objects
  std::vector<compact::Unordered> deferred;
  std::size_t disordered = 0;  // objects found out of order so far
};

// Writes one value to `out` in compact form, calling itself for what is nested. A fault leaves
// `out` partly written, and free_text then drops it.
qv::Result<void, Error> TextSource::free_value(std::string& out, FreeLayout& layout) {
  int c = skip_ws();
  switch (c) {
    case -1:
      return qv::fail(ahead("EOF while parsing a value"));
    case 'n':
    case 't':
    case 'f': {
      ++pos_;
      if (auto r = ident(c == 'n' ? "ull" : c == 't' ? "rue" : "alse"); !r) return r;
      out += c == 'n' ? "null" : c == 't' ? "true" : "false";
      return {};
    }
    case '"': {
      ++pos_;
      std::string s;
      if (auto r = string_body(&s); !r) return r;
      // Decoded and written anew instead of copied, so the spelling of escapes is the Writer's and
      // not the source's.
      Writer(out).string(s);
      return {};
    }
    case '[': {
      if (auto r = enter(); !r) return r;
      out.push_back('[');
      bool first = true;
      while (true) {
        auto more = next_element();
        if (!more) return qv::fail(std::move(more).error());
        if (!*more) break;
        if (!first) out.push_back(',');
        first = false;
        if (auto r = free_value(out, layout); !r) return r;
      }
      if (auto r = end_array(); !r) return r;
      out.push_back(']');
      return {};
    }
    case '{': {
      if (auto r = enter(); !r) return r;
      out.push_back('{');
      // Members are written as they come; only an object whose keys are not already strictly
      // ascending is put in order afterwards, so the common case holds nothing but the text.
      // One with no such object inside is ordered at once; the others wait for one pass over the
      // whole text, so that no text is moved once for each object around it.
      const std::size_t base = layout.open.size();
      // Compared again when the object closes: if the count hasn't moved, no object inside this
      // one was out of order.
      const std::size_t disordered = layout.disordered;
      std::string key;
      std::string previous;
      bool first = true;
      bool ordered = true;
      while (true) {
        auto more = next_key(key);
        if (!more) return qv::fail(std::move(more).error());
        if (!*more) break;
        if (auto r = value_follows(); !r) return r;
        if (!first) {
          out.push_back(',');
          // The test is strict, so a repeated key counts as disorder too: after "b" another "b"
          // clears the flag.
          if (!(previous < key)) ordered = false;
        }
        first = false;
        // Taken after the comma and before the key. When `out` starts empty, {"a":1,"b":2} gives
        // the starts 1 and 7.
        layout.open.push_back(out.size());
        Writer(out).key(key);
        if (auto r = free_value(out, layout); !r) return r;
        // The swap keeps the key for the next comparison without copying it; next_key clears the
        // string it is handed.
        std::swap(previous, key);
      }
      if (auto r = end_object(); !r) return r;
      if (!ordered) {
        // These are this object's own starts only, as nested objects have removed theirs. The
        // closing brace isn't written yet, so the last member runs to the end of `out`.
        const std::span<const std::size_t> starts(layout.open.data() + base, layout.open.size() - base);
        if (layout.disordered == disordered) {
          compact::order_members(out, starts);
        } else {
          // Records where the starts begin in `kept`, how many there are and where the last member
          // ends. Inner objects close first, so they are listed before the ones around them.
          layout.deferred.push_back({layout.kept.size(), starts.size(), out.size()});
          layout.kept.insert(layout.kept.end(), starts.begin(), starts.end());
        }
        ++layout.disordered;
      }
      // Hands the stack back to the enclosing object as it was when this one began.
      layout.open.resize(base);
      out.push_back('}');
      return {};
    }
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        const std::size_t start = pos_;
        auto n = number(wide_numbers_);
        if (!n) return qv::fail(std::move(n).error());
        Writer w(out);
        switch (n->kind) {
          case Number::Kind::Unsigned:
            w.number(n->u);
            break;
          case Number::Kind::Signed:
            w.number(n->i);
            break;
          case Number::Kind::Float:
            // Infinity gets this far only when wide numbers are allowed, as number() fails
            // otherwise. JSON has no spelling for it, so 1e400 stays "1e400".
            if (std::isinf(n->f)) {
              out.append(text_.substr(start, pos_ - start));  // beyond a double: as written
            } else {
              w.number(n->f);
            }
            break;
        }
        return {};
      }
      return qv::fail(ahead("expected value"));
  }
}

qv::Result<Any, Error> TextSource::free_text() {
  // The compact text is seldom longer than the value as written: sized so at once, a large value
  // is not copied as it grows, nor left with twice the room it needs.
  std::string out;
  const std::size_t start = pos_;
  // This pass only measures. Its failure is passed over on purpose, since free_value meets the
  // malformed text again from the same start and reports it.
  if (skip()) out.reserve(pos_ - start);
  pos_ = start;
  FreeLayout layout;
  if (auto r = free_value(out, layout); !r) return qv::fail(std::move(r).error());
  // Done once for all the deferred objects, after the whole text is written and its offsets no
  // longer change.
  if (!layout.deferred.empty()) out = compact::with_members_ordered(out, std::move(layout.deferred), layout.kept);
  return Any::of_text(std::move(out));
}

qv::Result<Any, Error> TextSource::take_any() {
  // A reply's free value may hold any number the grammar allows: one beyond a double's range is
  // kept as written rather than failing the whole reply.
  const bool wide = wide_numbers_;
  wide_numbers_ = true;
  auto v = free_text();
  // A failure is held in `v` and not returned early, so the former setting comes back either way.
  wide_numbers_ = wide;
  return v;
}

// Leaves wide_numbers_ as it is: unless it is already set, a number beyond a double's range fails
// the read.
qv::Result<Any, Error> TextSource::take_any_in_range() { return free_text(); }

// Only whitespace may be left after the value.
qv::Result<void, Error> TextSource::finish() {
  if (skip_ws() != -1) return qv::fail(ahead("trailing characters"));
  return {};
}

// ---- HeldSource ----

const Value& HeldSource::current() const {
  // Stands in once a container or the root is used up, so callers get a valid reference to a null
  // and never read past the end.
  static const Value null_value;
  if (frames_.empty()) return root_taken_ ? null_value : *root_;
  const Frame& f = frames_.back();
  if (f.object) {
    return f.next < f.container->members.size() ? f.container->members[f.next].second : null_value;
  }
  return f.next < f.container->items.size() ? f.container->items[f.next] : null_value;
}

// Moves on in the innermost open container, or marks the root as used. Opening a container doesn't
// call this; closing it does, after its frame is popped, so the whole container counts as one step
// in its parent.
void HeldSource::advance() {
  if (frames_.empty()) {
    root_taken_ = true;
  } else {
    ++frames_.back().next;
  }
}

qv::Result<Next, Error> HeldSource::peek() {
  switch (current().kind) {
    case Value::Kind::Null:
      return Next::Null;
    case Value::Kind::Bool:
      return Next::Bool;
    case Value::Kind::Unsigned:
    case Value::Kind::Signed:
    case Value::Kind::Float:
      return Next::Number;
    case Value::Kind::String:
      return Next::String;
    case Value::Kind::Array:
      return Next::Array;
    case Value::Kind::Object:
      return Next::Object;
  }
  return Next::Other;
}

Error HeldSource::invalid_type(std::string_view expecting) {
  // The description is made before moving on, as current() means the next value afterwards.
  Error e(invalid_type_text(describe(current()), expecting));
  advance();
  return e;
}

// Unlike invalid_type it doesn't move on, so the offending value stays current.
Error HeldSource::not_an_enum() { return Error(invalid_type_text(describe(current()), "string or map")); }

// The kind isn't checked here or in the other take functions; callers go by peek().
qv::Result<void, Error> HeldSource::take_null() {
  advance();
  return {};
}

qv::Result<bool, Error> HeldSource::take_bool() {
  bool b = current().boolean;
  advance();
  return b;
}

qv::Result<Number, Error> HeldSource::take_number() {
  const Value& v = current();
  Number n;
  if (v.kind == Value::Kind::Signed) {
    n.kind = Number::Kind::Signed;
  } else if (v.kind == Value::Kind::Float) {
    n.kind = Number::Kind::Float;
  }
  // All the number fields are copied whatever the kind, and `kind` says which one counts. For a
  // value that is neither Signed nor Float it keeps its default.
  n.u = v.u;
  n.i = v.i;
  n.f = v.f;
  n.minus_zero = v.minus_zero;
  advance();
  return n;
}

qv::Result<std::string, Error> HeldSource::take_string() {
  // A copy, so the held tree is left unchanged.
  std::string s = current().string;
  advance();
  return s;
}

qv::Result<void, Error> HeldSource::begin_array() {
  // The container is looked up before the frame is pushed; from then on current() means its
  // elements. The frame only points into the tree, which must outlive the reading.
  frames_.push_back(Frame{&current(), 0, false});
  return {};
}

qv::Result<bool, Error> HeldSource::next_element() {
  const Frame& f = frames_.back();
  // Only looks: taking or skipping the element is what moves the cursor, so calling this twice
  // without either gives the same answer.
  return f.next < f.container->items.size();
}

qv::Result<void, Error> HeldSource::end_array() {
  // Copied because pop_back destroys the frame, and advance() must run after the pop to move the
  // parent and not this array.
  Frame f = frames_.back();
  frames_.pop_back();
  advance();
  std::size_t size = f.container->items.size();
  // Elements left unread are a fault, with the wording that TextSource uses in held mode: four
  // elements with two read give "invalid length 4, expected 2 elements in sequence".
  if (f.next < size) {
    return qv::fail(Error(fmt::format("invalid length {}, expected {} {} in sequence", size, f.next,
                                      f.next == 1 ? "element" : "elements")));
  }
  return {};
}

qv::Result<void, Error> HeldSource::begin_object() {
  frames_.push_back(Frame{&current(), 0, true});
  return {};
}

qv::Result<bool, Error> HeldSource::next_key(std::string& key) {
  const Frame& f = frames_.back();
  if (f.next >= f.container->members.size()) return false;
  // The cursor stays on this member, so the key comes up again until its value is taken or
  // skipped.
  key = f.container->members[f.next].first;
  return true;
}

// Key and value are held as a pair, so there is no colon to check.
qv::Result<void, Error> HeldSource::value_follows() { return {}; }

// Members left unread are passed over without a fault, unlike the elements of an array.
qv::Result<void, Error> HeldSource::end_object() {
  frames_.pop_back();
  advance();
  return {};
}

qv::Result<void, Error> HeldSource::skip() {
  // One step passes the whole value, however much is nested in it.
  advance();
  return {};
}

qv::Result<Value, Error> HeldSource::take_held() {
  Value v = current();
  advance();
  return v;
}

namespace {

// The held value as text that reads back as it: -0 stays an integer's -0 and a number beyond a
// double's range stays one (the writer would give -0.0 and null).
void append_held(std::string& out, const Value& v) {
  // Arrays and objects are walked here and not handed to the Writer whole, so that the two special
  // number cases are caught at every depth. Everything else falls through to the Writer at the
  // end.
  switch (v.kind) {
    case Value::Kind::Float:
      if (v.minus_zero) {
        out += "-0";
        return;
      }
      if (std::isinf(v.f)) {
        // Any number too large for a double would do: a source that allows wide numbers reads it
        // back as an infinity of the same sign.
        out += v.f > 0 ? "1e400" : "-1e400";
        return;
      }
      break;
    case Value::Kind::Array:
      out.push_back('[');
      for (std::size_t k = 0; k < v.items.size(); ++k) {
        if (k > 0) out.push_back(',');
        append_held(out, v.items[k]);
      }
      out.push_back(']');
      return;
    case Value::Kind::Object:
      out.push_back('{');
      for (std::size_t k = 0; k < v.members.size(); ++k) {
        if (k > 0) out.push_back(',');
        Writer(out).key(v.members[k].first);
        append_held(out, v.members[k].second);
      }
      out.push_back('}');
      return;
    default:
      break;
  }
  Writer(out).held(v);
}

}  // namespace

// Appends to `out`, which may already hold text, as the TextSource version does.
qv::Result<void, Error> HeldSource::take_text(std::string& out) {
  append_held(out, current());
  advance();
  return {};
}

qv::Result<Any, Error> HeldSource::take_any() {
  // Held as text, as one read from a reply is: the library's tree would cost many times it.
  std::string text;
  // Writing the value out and reading it again lets TextSource do the compacting and the ordering
  // of keys, so both inputs share one form of free value.
  Writer(text).held(current());
  advance();
  // `src` only views `text`, which therefore has to stay alive and unchanged until the result is
  // built; the result is written to a string of its own.
  TextSource src(text);
  src.keep_wide_numbers();
  return src.take_any();
}

}  // namespace json
