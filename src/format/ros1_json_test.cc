/*
 * Tests the ROS 1 decoder from definition text and message bytes to exact JSON text, including the
 * number and string writers it is built on. Many cases write their message with Ser and pass it,
 * with a short definition, through json_of, which turns a failure into text so that one string
 * comparison covers both outcomes. Tests that look at parsed types, error kinds, the cursor or
 * leftover output call Ros1Decoder directly, while the fixture and cache tests go through
 * Ros1DecoderCache, where the schema id decides which definition is used. Expected texts are
 * compared byte for byte, so a change in spacing, digit layout or error wording shows up here.
 */
#include "format/ros1_json.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>

#include "json/digits.h"

namespace format {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies by iterator range, so embedded zero bytes and bytes above 0x7f pass through unchanged;
// the string and definition cases with raw bytes depend on the view's own length, not on a
// terminator.
Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Little-endian pieces of a serialized message.
struct Ser {
  Bytes b;
  // The type argument sets how many bytes go out: put<uint16_t>(513) appends 01 02, while a plain
  // put(513) would deduce int and append four bytes. Spell the type out wherever the literal's own
  // type is not the field's type.
  template <typename T>
  Ser& put(T v) {
    std::uint8_t raw[sizeof(T)];
    // Copies the value as it lies in memory, so the result is little-endian on a little-endian
    // host.
    std::memcpy(raw, &v, sizeof(T));
    b.insert(b.end(), raw, raw + sizeof(T));
    return *this;
  }
  // A string on the wire is a uint32 byte count followed by the bytes, with no terminator:
  // str("x") appends 01 00 00 00 78, and str("") just four zero bytes.
  Ser& str(std::string_view s) {
    put(static_cast<std::uint32_t>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
};

qv::Result<std::string, Error> transcode(std::string_view package, std::string_view definition, const Bytes& data) {
  // The definition bytes are a temporary that ends with this statement, yet the decoder is used
  // afterwards, so a decoder must not keep a view into the text it was created from.
  auto d = Ros1Decoder::create(package, bytes_of(definition));
  if (!d) return qv::fail(std::move(d).error());
  return d->transcode_json(data);
}

// The default package "pkg" is what lets a definition say "P" and define it under "MSG: pkg/P".
// Callers that expect a failure compare against "error: " plus the exact error text.
std::string json_of(std::string_view definition, const Bytes& data, std::string_view package = "pkg") {
  auto r = transcode(package, definition, data);
  if (!r) return "error: " + r.error().text();
  return *r;
}

Bytes unhex(std::string_view s) {
  Bytes out;
  // Takes two digits at a time, "0aff" giving 0x0a and 0xff; the bound i + 1 < size leaves out a
  // single digit at the end.
  for (std::size_t i = 0; i + 1 < s.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(s.substr(i, 2)), nullptr, 16)));
  return out;
}

// Messages serialized by genpy with Debian's std_msgs, geometry_msgs and sensor_msgs, and the JSON
// that an independent walk of genpy's own reading gives (made at build time).
TEST(Ros1Json, GenpyMessagesGiveTheExpectedJson) {
  std::ifstream in(QV_ROS1_FIXTURES);
  ASSERT_TRUE(in) << QV_ROS1_FIXTURES;
  std::string line;
  int cases = 0;
  Ros1DecoderCache cache;
  // A new id for each line is essential: the cache keeps the first decoder of an id, so a repeated
  // id would decode a message with an earlier line's definition.
  std::uint16_t id = 0;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    // The tab-separated columns are a label for failure messages, the schema name, the definition
    // in hex, the message in hex and the expected JSON. An empty message column still counts as a
    // piece, since a tab follows it.
    for (std::string piece; std::getline(ss, piece, '\t');) f.push_back(piece);
    ASSERT_EQ(f.size(), 5u) << line;
    Schema schema{++id, f[1], "ros1msg", unhex(f[2])};
    auto got = cache.decode_json(schema, unhex(f[3]));
    ASSERT_TRUE(got.ok()) << f[0] << ": " << got.error().text();
    EXPECT_EQ(*got, f[4]) << f[0];
    ++cases;
  }
  // Guards against a fixture file that is empty or cut short, for which the loop would run few
  // times or not at all and the test would still pass.
  EXPECT_GE(cases, 20);
}

TEST(Ros1Json, Floats) {
  // The case with 0.1f shows that a float32 is printed as the double it widens to: that double is
  // not 0.1, so its shortest digits are 0.10000000149011612.
  struct Case {
    double v;
    const char* text;
  } cases[] = {
      {1.0, "1"},
      {0.5, "0.5"},
      {1e21, "1000000000000000000000"},
      {1e23, "100000000000000000000000"},
      {1e-7, "0.0000001"},
      {-0.0, "-0"},
      {-1.25e-3, "-0.00125"},
      {123456.789, "123456.789"},
      {static_cast<double>(0.1f), "0.10000000149011612"},
      {std::numeric_limits<double>::quiet_NaN(), "\"NaN\""},
      {std::numeric_limits<double>::infinity(), "\"Infinity\""},
      {-std::numeric_limits<double>::infinity(), "\"-Infinity\""},
  };
  for (const auto& c : cases) {
    JsonText out;
    // The leading x proves that the writer appends to what is already there instead of overwriting
    // it.
    out.push_back('x');
    write_json_float(c.v, out);
    EXPECT_EQ(out.view(), std::string("x") + c.text) << c.text;
  }
}

// The float writer lays out the shortest digits itself; it must give json::positional_text's text
// for every finite value: random bits, widened float32s, short decimals, every power of ten and its
// neighbours (where the digit count changes), subnormals and the extremes.
TEST(Ros1Json, FloatsAreThePositionalTextOfTheShortestDigits) {
  std::vector<double> values = {0.0,
                                -0.0,
                                5e-324,
                                -5e-324,
                                2.2250738585072014e-308,
                                std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::lowest(),
                                9007199254740993.0,
                                1e16,
                                1e17,
                                99999999999999999.0,
                                12345678901234567.0,
                                0.1,
                                1.0 / 3};
  // Stepping to the neighbours matters because the digit count jumps there: 1000 needs one
  // significant digit, the double just below it sixteen, 999.9999999999999.
  for (int e = -324; e <= 308; ++e) {
    const double p = std::pow(10.0, e);
    values.insert(values.end(),
                  {p, std::nextafter(p, 0.0), std::nextafter(p, std::numeric_limits<double>::infinity()), -p});
  }
  // The fixed seed keeps the sequence the same, so a failing value comes back on the next run.
  std::mt19937_64 rng(11);
  while (values.size() < 300000) {
    const std::uint64_t bits = rng();
    double f;
    std::memcpy(&f, &bits, sizeof f);
    // Random bits can form a NaN or an infinity, which the float writer puts in quotes; they are
    // left out because the comparison is about finite values.
    if (std::isfinite(f)) values.push_back(f);
    // Thousandths from -1000 to 1000, rounded to float32 and widened again: a remainder of 1500
    // gives 1.5 - 1000 = -998.5.
    values.push_back(static_cast<double>(static_cast<float>(static_cast<double>(rng() % 2000001) / 1000.0 - 1000)));
    // Up to eight digits divided by a power of ten from 0 to 19, which moves the decimal point
    // across and far to the left of the digits.
    values.push_back(static_cast<double>(rng() % 100000000) / std::pow(10.0, static_cast<double>(rng() % 20)));
  }
  JsonText out;
  for (double f : values) {
    out.clear();
    write_json_float(f, out);
    // Stops at the first mismatch instead of reporting thousands; hexfloat prints the exact value,
    // which a rounded decimal could hide.
    ASSERT_EQ(out.view(), json::positional_text(f)) << std::hexfloat << f;
  }
}

TEST(Ros1Json, Strings) {
  // The control character case passes its length, 8, because it ends in a zero byte that a plain
  // literal would lose. Literals such as "a\xff" "b" are split because a hex escape swallows
  // following hex digits. E2 82 is a valid start of a longer sequence, so it gives one U+FFFD, but
  // A0 may not follow ED, so ED A0 80 gives three.
  struct Case {
    std::string_view in;
    const char* out;
  } cases[] = {
      {"plain", "\"plain\""},
      {"q\"b\\", "\"q\\\"b\\\\\""},
      {std::string_view("\b\f\n\r\t\x01\x1f\0", 8), "\"\\b\\f\\n\\r\\t\\u0001\\u001f\\u0000\""},
      {"\x7f \xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"\x7f \xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      // Each maximal ill-formed subpart becomes one U+FFFD.
      {"a\xff"
       "b",
       "\"a\xef\xbf\xbd"
       "b\""},
      {"\xe2\x82"
       "A",
       "\"\xef\xbf\xbd"
       "A\""},
      {"\x80\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
      {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},  // a surrogate
  };
  for (const auto& c : cases) {
    JsonText out;
    write_json_string(c.in, out);
    EXPECT_EQ(out.view(), c.out) << c.in;
  }
}

TEST(Ros1Json, DefinitionsSkipConstantsAndComments) {
  const char* only_constants =
      "# a comment\n"
      "int32 FOO=1\n"
      "string BAR = has # a number sign\n"
      "   \n"
      "uint8 X=3 # trailing\n";
  // With constants and comments dropped no field is left, so the whole message is zero bytes long
  // and a single byte is already too many. The # inside the value of BAR must not turn that line
  // into a field or an error.
  EXPECT_EQ(json_of(only_constants, {}), "{}");
  EXPECT_EQ(json_of(only_constants, {0}), "error: ros1 message has trailing bytes");
  // The message is five bytes, four for a and one for d: had B or the commented-out c been taken
  // for a field, the read would run out of data.
  EXPECT_EQ(json_of("int32 a # the a\nint32 B=2\n# int32 c\nint8 d", Ser().put<int32_t>(-5).put<int8_t>(-1).b),
            "{\"a\":-5,\"d\":-1}");
}

TEST(Ros1Json, TypeNamesResolve) {
  const char* definition =
      "Header header\n"
      "Pose pose\n"
      "================================================================================\n"
      "MSG: std_msgs/Header\n"
      "uint32 seq\ntime stamp\nstring frame_id\n"
      "================================================================================\n"
      "MSG: geometry_msgs/Pose\n"
      "Point position\n"
      "MSG: Local\n"
      "Thing t\n";
  auto d = Ros1Decoder::create("geometry_msgs", bytes_of(definition));
  ASSERT_TRUE(d.ok()) << d.error().text();
  const auto& types = d->types();
  // The main definition plus three MSG sections. Local is found although no row of equals signs
  // comes before it, so the "MSG: " line alone starts a section.
  ASSERT_EQ(types.size(), 4u);
  // Header goes to std_msgs although the schema's package is geometry_msgs; the bare name Pose
  // gets the package.
  EXPECT_EQ(types.at("__root__")[0].type.name, "std_msgs/Header");
  EXPECT_EQ(types.at("__root__")[1].type.name, "geometry_msgs/Pose");
  EXPECT_EQ(types.at("geometry_msgs/Pose")[0].type.name, "geometry_msgs/Point");
  EXPECT_EQ(types.at("Local")[0].type.name, "geometry_msgs/Thing");  // no slash: the schema's package
  // geometry_msgs/Point is not defined: found only when a message reaches it.
  Bytes data = Ser().put<uint32_t>(1).put<uint32_t>(2).put<uint32_t>(3).str("f").b;
  // The bytes cover just the header: seq 1, stamp 2 s and 3 ns, frame_id "f". The walk then enters
  // pose and meets the undefined Point, so the unknown type is reported and not a lack of data.
  auto r = d->transcode_json(data);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "unknown ros1 message type: geometry_msgs/Point");

  EXPECT_EQ(json_of("Header h\n", Ser().put<uint32_t>(0).b), "error: unknown ros1 message type: std_msgs/Header");
}

TEST(Ros1Json, LineEndingsAndRedefinition) {
  const std::string lf = "Inner a\nMSG: pkg/Inner\nint8 x\nMSG: pkg/Inner\nuint16 y\n";
  std::string crlf;
  for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  // Runs the same definition with LF, with CR LF and without a final newline, where the last line
  // must still count as a field. 513 is two bytes, 01 02, so if the first section's int8 were in
  // force a byte would be left over.
  for (const std::string& def : {lf, crlf, lf.substr(0, lf.size() - 1)}) {
    // The second section of the same name replaces the first.
    EXPECT_EQ(json_of(def, Ser().put<uint16_t>(513).b), "{\"a\":{\"y\":513}}") << def;
  }
}

TEST(Ros1Json, ArraysAndBytes) {
  // Arrays of uint8, char and byte become one base64 string: the bits of 1, 2, 3 regroup in sixes
  // as 0, 16, 8, 3, which is AQID. An int8 array stays a list of numbers.
  EXPECT_EQ(json_of("uint8[] a", Ser().put<uint32_t>(3).put<uint8_t>(1).put<uint8_t>(2).put<uint8_t>(3).b),
            "{\"a\":\"AQID\"}");
  // The fixed array has no count on the wire, so its three bytes start at once, while the variable
  // one reads a uint32 count, here 0, and gives an empty string.
  EXPECT_EQ(json_of("char[3] a\nbyte[] b", Ser().put<uint8_t>(1).put<uint8_t>(2).put<uint8_t>(3).put<uint32_t>(0).b),
            "{\"a\":\"AQID\",\"b\":\"\"}");
  EXPECT_EQ(json_of("int8[] a", Ser().put<uint32_t>(2).put<int8_t>(-1).put<int8_t>(2).b), "{\"a\":[-1,2]}");
  EXPECT_EQ(json_of("float64[2] a", Ser().put(std::numeric_limits<double>::quiet_NaN()).put(1.5).b),
            "{\"a\":[\"NaN\",1.5]}");
  EXPECT_EQ(json_of("string[] s\nbool[2] b", Ser().put<uint32_t>(2).str("x").str("").put<uint8_t>(1).put<uint8_t>(0).b),
            "{\"s\":[\"x\",\"\"],\"b\":[true,false]}");
  EXPECT_EQ(json_of("P[] p\nMSG: pkg/P\nint16 v", Ser().put<uint32_t>(2).put<int16_t>(-2).put<int16_t>(7).b),
            "{\"p\":[{\"v\":-2},{\"v\":7}]}");
}

TEST(Ros1Json, TimesAndDurations) {
  EXPECT_EQ(json_of("time t", Ser().put<uint32_t>(5).put<uint32_t>(7).b), "{\"t\":5.000000007}");
  // Seconds and nanoseconds are summed before the sign is chosen: -1 s + 0.5 s is -0.5 s, which
  // needs its minus sign even though the whole seconds are 0.
  EXPECT_EQ(json_of("duration d", Ser().put<int32_t>(-1).put<int32_t>(500000000).b), "{\"d\":-0.500000000}");
  EXPECT_EQ(json_of("duration d", Ser().put<int32_t>(2).put<int32_t>(-1).b), "{\"d\":1.999999999}");
  // Nanoseconds of a second or more carry into the seconds.
  EXPECT_EQ(json_of("time t", Ser().put<uint32_t>(4294967295u).put<uint32_t>(4294967295u).b),
            "{\"t\":4294967299.294967295}");
  EXPECT_EQ(json_of("duration d", Ser().put<int32_t>(1).put<int32_t>(1500000000).b), "{\"d\":2.500000000}");
  // Both parts at their minimum: 2147483648 s plus 2.147483648 s gives 2147483650.147483648,
  // negated.
  EXPECT_EQ(json_of("duration d", Ser().put<int32_t>(INT32_MIN).put<int32_t>(INT32_MIN).b),
            "{\"d\":-2147483650.147483648}");
}

TEST(Ros1Json, IntegerLimits) {
  Ser s;
  // Fields follow one another without padding, 30 bytes in all. The 64-bit limits would lose
  // digits if they passed through a double.
  s.put<int8_t>(INT8_MIN).put<uint8_t>(255).put<int16_t>(INT16_MIN).put<uint16_t>(65535);
  s.put<int32_t>(INT32_MIN).put<uint32_t>(UINT32_MAX).put<int64_t>(INT64_MIN).put<uint64_t>(UINT64_MAX);
  EXPECT_EQ(json_of("int8 a\nuint8 b\nint16 c\nuint16 d\nint32 e\nuint32 f\nint64 g\nuint64 h", s.b),
            "{\"a\":-128,\"b\":255,\"c\":-32768,\"d\":65535,\"e\":-2147483648,\"f\":4294967295,"
            "\"g\":-9223372036854775808,\"h\":18446744073709551615}");
}

TEST(Ros1Json, DefinitionErrors) {
  // These fail in create, before a message is seen. 18446744073709551616 is 2 to the 64th, one
  // more than a 64-bit count can hold, and the bad line in the pkg/B section shows that sections
  // are checked as strictly as the main type.
  struct Case {
    std::string_view definition;
    const char* error;
  } cases[] = {
      {"int32", "invalid ros1 field"},
      {"int32 a b", "invalid ros1 field"},
      {"int32[3 a", "invalid ros1 array type"},
      {"int32[3][2] a", "invalid ros1 fixed array size"},
      {"int32[-1] a", "invalid ros1 fixed array size"},
      {"int32[+] a", "invalid ros1 fixed array size"},
      {"int32[x] a", "invalid ros1 fixed array size"},
      {"int32[18446744073709551616] a", "invalid ros1 fixed array size"},
      {"int32 a\nMSG: pkg/B\nx", "invalid ros1 field"},
      {std::string_view("int32 \xff", 7), "ros1 schema is not UTF-8"},
  };
  for (const auto& c : cases) {
    auto d = Ros1Decoder::create("pkg", bytes_of(c.definition));
    ASSERT_FALSE(d.ok()) << c.definition;
    EXPECT_EQ(d.error().text(), c.error) << c.definition;
  }
  // A plus sign before digits is accepted and dropped, although a lone "+" is refused above.
  auto plus = Ros1Decoder::create("pkg", bytes_of("int8[+2] a"));
  ASSERT_TRUE(plus.ok());
  EXPECT_EQ(plus->types().at("__root__")[0].type, (RosType{RosArrayKind::Fixed, 2, "int8"}));
}

TEST(Ros1Json, DataErrors) {
  // The eof column says whether the data ended too early, which must be reported as an Io error,
  // unlike bad content. The wording differs too: a number cut short "failed to fill whole buffer",
  // a string or byte array shorter than its count meets "unexpected end of file".
  struct Case {
    std::string_view definition;
    Bytes data;
    const char* error;
    bool eof;
  } cases[] = {
      {"bool b", {2}, "invalid ros1 bool", false},
      {"int32 a", {1, 2, 3}, "failed to fill whole buffer", true},
      {"int32 a\nint8 b", Ser().put<int32_t>(1).put<int8_t>(1).put<int8_t>(1).b, "ros1 message has trailing bytes",
       false},
      {"int32 a\nint8 b", Ser().put<int32_t>(1).b, "failed to fill whole buffer", true},
      {"uint8[] a", {2, 0}, "failed to fill whole buffer", true},
      {"string s", Ser().put<uint32_t>(5).put<uint8_t>('a').b, "unexpected end of file", true},
      {"uint8[] a", Ser().put<uint32_t>(2).put<uint8_t>(1).b, "unexpected end of file", true},
      {"uint8 x\nuint8[18446744073709551615] a", {1}, "ros1 length exceeds addressable memory", false},
      {"time t", Ser().put<uint32_t>(1).b, "failed to fill whole buffer", true},
  };
  for (const auto& c : cases) {
    // The definitions themselves are valid, even the one with 18446744073709551615 elements: its
    // count is refused when a message is read, where adding it to the position after x would pass
    // the 64-bit range.
    auto d = Ros1Decoder::create("pkg", bytes_of(c.definition));
    ASSERT_TRUE(d.ok()) << c.definition;
    JsonText out;
    // Existing text shows that a failure rolls back to the earlier length and does not clear the
    // output; several cases fail after a first field has already been read.
    out.append("kept");
    auto r = d->transcode_json_into(c.data, out);
    ASSERT_FALSE(r.ok()) << c.definition;
    EXPECT_EQ(r.error().text(), c.error) << c.definition;
    EXPECT_EQ(r.error().kind() == Error::Kind::Io, c.eof) << c.definition;
    EXPECT_EQ(out.view(), "kept") << "a failed message leaves no partial output";
  }
}

// A crafted definition can neither recurse without end nor turn a few bytes into endless output.
TEST(Ros1Json, CraftedSchemasAreBounded) {
  // A holds itself directly and reads nothing, so the depth limit is what ends the walk, not the
  // end of the data.
  EXPECT_EQ(json_of("A a\nMSG: pkg/A\nA a", {}), "error: ros1 message nests deeper than 100 levels");
  // A self-reference through a variable array recurses as deep as the data lets it.
  Ser deep;
  // Each level of Tree reads one count, so 200 counts of 1 hold enough data to pass the 100
  // levels.
  for (int i = 0; i < 200; ++i) deep.put<uint32_t>(1);
  EXPECT_EQ(json_of("Tree t\nMSG: pkg/Tree\nTree[] kids", deep.b), "error: ros1 message nests deeper than 100 levels");
  Ser shallow;
  // The root's t has one kid, whose own count of 0 ends the recursion.
  shallow.put<uint32_t>(1).put<uint32_t>(0);
  EXPECT_EQ(json_of("Tree t\nMSG: pkg/Tree\nTree[] kids", shallow.b), "{\"t\":{\"kids\":[{\"kids\":[]}]}}");

  // Arrays of a type that reads nothing render, up to a count no real message passes.
  const char* empties = "Empty[] e\nMSG: pkg/Empty\nint32 C=1\nint8[0] none\nMSG: pkg/Outer\nEmpty[4] four";
  EXPECT_EQ(json_of(empties, Ser().put<uint32_t>(2).b), "{\"e\":[{\"none\":[]},{\"none\":[]}]}");
  EXPECT_EQ(json_of(empties, Ser().put<uint32_t>(0).b), "{\"e\":[]}");
  EXPECT_EQ(json_of("Outer[2] o\nMSG: pkg/Outer\nEmpty[2] two\nMSG: pkg/Empty", {}),
            "{\"o\":[{\"two\":[{},{}]},{\"two\":[{},{}]}]}");
  const std::string million = json_of("Empty[] e\nMSG: pkg/Empty", Ser().put<uint32_t>(1000000).b);
  // The text is 6 characters of opening, 2 for each {}, 999999 commas and 2 of closing: 6 +
  // 2000000 + 999999 + 2 = 3000007.
  EXPECT_EQ(million.size(), 1000000u * 3 + 7);
  EXPECT_EQ(million.substr(million.size() - 9), "},{},{}]}");
  // The limit is inclusive: the million above renders and 1000001 is refused. In the last case a
  // million Outers would each hold a million Empties, about 3 characters apiece. Nesting alone is
  // not the reason for refusal, as the two by two case above renders.
  const struct {
    std::string schema;
    Bytes data;
    std::string error;
  } refused[] = {
      {empties, Ser().put<uint32_t>(1000001).b,
       "error: ros1 array of pkg/Empty has 1000001 elements, more than the limit of 1000000"},
      {empties, Ser().put<uint32_t>(4000000000u).b,
       "error: ros1 array of pkg/Empty has 4000000000 elements, more than the limit of 1000000"},
      {"Outer[18446744073709551615] o\nMSG: pkg/Outer\nEmpty[2] two\nMSG: pkg/Empty",
       {},
       "error: ros1 array of pkg/Outer has 18446744073709551615 elements, more than the limit of 1000000"},
      // Each count is allowed; the copies of copies would be terabytes.
      {"Outer[] o\nMSG: pkg/Outer\nEmpty[1000000] m\nMSG: pkg/Empty", Ser().put<uint32_t>(1000000).b,
       "error: ros1 array of pkg/Outer reads no bytes per element"},
  };
  for (const auto& c : refused) EXPECT_EQ(json_of(c.schema, c.data), c.error) << c.schema;
  // A type that reads bytes through one of its fields is not refused.
  EXPECT_EQ(json_of("Some[2] s\nMSG: pkg/Some\nEmpty e\nuint8 b\nMSG: pkg/Empty", {1, 2}),
            "{\"s\":[{\"e\":{},\"b\":1},{\"e\":{},\"b\":2}]}");
}

// Types T1 to Tn, each holding the next in a field "t", the last holding `last` (no fields if empty).
std::string chain_of_types(std::string_view root_field, int n, std::string_view last) {
  std::string definition = fmt::format("{}\n", root_field);
  // Writes T1 to T(n-1), and the line after the loop adds Tn. With n = 2 and last "int8 v" the
  // sections are pkg/T1 holding "pkg/T2 t" and pkg/T2 holding "int8 v".
  for (int i = 1; i < n; ++i) definition += fmt::format("MSG: pkg/T{}\npkg/T{} t\n", i, i + 1);
  definition += fmt::format("MSG: pkg/T{}\n{}\n", n, last);
  return definition;
}

// A schema of many types is read in time that grows with its size: a chain far deeper than the
// limit is refused at once, and whether a type reads bytes is found across the whole chain.
TEST(Ros1Json, LongChainsOfTypes) {
  // T100001 is not defined, but the walk stops at the depth limit long before it, so the error is
  // about nesting and not an unknown type.
  EXPECT_EQ(json_of(chain_of_types("pkg/T1 t", 100000, "pkg/T100001 t"), {}),
            "error: ros1 message nests deeper than 100 levels");

  // Only the last of 30 types reads a byte, and each before it reads that byte through it.
  std::string outer;
  // 29 wrappers for T1 to T29; T30 brings its own braces around v, which is why inner closes 29 as
  // well.
  for (int i = 1; i < 30; ++i) outer += "{\"t\":";
  const std::string inner(29, '}');
  const std::string two_values = "{\"a\":[" + outer + "{\"v\":1}" + inner + "," + outer + "{\"v\":2}" + inner + "]}";
  EXPECT_EQ(json_of(chain_of_types("T1[2] a", 30, "int8 v"), {1, 2}), two_values);
  // None of 30 reads a byte: an array of the first is held to the count limit.
  EXPECT_EQ(json_of(chain_of_types("T1[] a", 30, ""), Ser().put<uint32_t>(1000001).b),
            "error: ros1 array of pkg/T1 has 1000001 elements, more than the limit of 1000000");
}

TEST(Ros1Json, WriteJsonTypeContinuesAtTheCursor) {
  auto d = Ros1Decoder::create("pkg", bytes_of("int8 a\nMSG: pkg/P\nuint16 v"));
  ASSERT_TRUE(d.ok());
  Bytes data = Ser().put<uint16_t>(1).put<uint16_t>(2).put<uint16_t>(3).b;
  // Starting at 2 skips the first uint16, so the value 1 must not appear. The type passed in is
  // not a field of the main type; its full name is enough to find the section.
  ByteCursor cursor{data, 2};
  JsonText out;
  ASSERT_TRUE(d->write_json_type({RosArrayKind::Fixed, 2, "pkg/P"}, cursor, out).ok());
  EXPECT_EQ(out.view(), "[{\"v\":2},{\"v\":3}]");
  // Two elements of two bytes from position 2 leave the cursor at 6, the end of the data, ready
  // for a next read.
  EXPECT_EQ(cursor.pos, 6u);
}

TEST(Ros1Json, CacheKeepsTheFirstDecoderOfAnId) {
  Ros1DecoderCache cache;
  Schema first{1, "pkg/A", "ros1msg", bytes_of("int8 a")};
  Schema other{1, "pkg/A", "ros1msg", bytes_of("uint16 b")};
  EXPECT_EQ(*cache.decode_json(first, Bytes{0xFF}), "{\"a\":-1}");
  // The one byte 0xFF tells the definitions apart: as int8 it is -1, while the uint16 of the
  // second schema would lack a byte and fail.
  EXPECT_EQ(*cache.decode_json(other, Bytes{0xFF}), "{\"a\":-1}");

  auto wrong = cache.decode_json(Schema{2, "pkg/A", "protobuf", {}}, {});
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().text(), "expected ros1msg schema, found protobuf");

  // A definition that fails is not kept: a later message of the id tries again and fails again.
  Schema broken{3, "pkg/B", "ros1msg", bytes_of("int8")};
  // Two rounds with the same id show that a failed create leaves no entry behind that would change
  // the second answer.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(cache.decode_json(broken, {}).error().text(), "invalid ros1 field");
  // The package comes from the schema name; a name without a slash is the package itself.
  Schema bare{4, "solo", "ros1msg", bytes_of("T t\nMSG: solo/T\nint8 v")};
  // The bare T resolves to solo/T, which succeeds just because the whole name "solo" serves as the
  // package.
  EXPECT_EQ(*cache.decode_json(bare, Bytes{3}), "{\"t\":{\"v\":3}}");
}

}  // namespace
}  // namespace format
