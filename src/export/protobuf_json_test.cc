/*
 * Checks that protobuf messages come out as the same JSON along two routes: the value tree printed
 * as text, and the text written straight from the message. The first tests load descriptor sets
 * and cases from fixture files and send each message through decoded(), which compares both
 * routes, errors included. The WireWriterTest half makes bytes with built() or Wire, and expect()
 * states whether the wire writer must take them or refuse. A decoder looks schemas up by id, so
 * tests sharing one decoder give each schema its own id, save the test about reusing an id.
 */
#include "export/protobuf_json.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/message.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <set>
#include <sstream>

#include "export/protobuf_json_wire.h"
#include "json/record.h"
#include "support/protobuf_fields.h"

namespace export_ {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A missing file is recorded as a failure under its name, but the function still returns, with
// whatever was read. Callers that parse the result carry on, so the first failure reported is the
// one to look at.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(QV_PROTOBUF_FIXTURES) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Takes two hex digits at a time, so "6a05" gives the bytes 0x6A and 0x05. An odd digit at the end
// is dropped by the loop condition, and a pair that does not start with a hex digit makes stoi
// throw.
Bytes unhex(std::string_view s) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < s.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(s.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// The descriptor set protoc wrote, its files reversed (each before the files it imports), and
// optionally without one file.
Bytes shuffled_set(const std::string& desc, const std::string& drop = "") {
  google::protobuf::FileDescriptorSet set;
  EXPECT_TRUE(set.ParseFromString(fixture(desc)));
  google::protobuf::FileDescriptorSet out;
  // The index is signed because the loop ends at -1; an empty set gives -1 as the start and copies
  // nothing.
  for (int i = set.file_size() - 1; i >= 0; --i) {
    if (set.file(i).name() != drop) *out.add_file() = set.file(i);
  }
  return bytes_of(out.SerializeAsString());
}

format::Schema schema(std::uint16_t id, std::string name, Bytes data) {
  return format::Schema{id, std::move(name), "protobuf", std::move(data)};
}

std::string json_text(const json::Any& v) {
  std::string out;
  json::Writer w(out);
  w.any(v);
  return out;
}

// The text of the tree, checked against the text written straight from the message (appended
// after what the output holds already).
std::string decoded(ProtobufDecoder& d, const format::Schema& s, const Bytes& data) {
  auto r = d.decode_json(s, data);
  const std::string tree = r ? json_text(*r) : "error: " + r.error().text();
  // The text already in the output shows that write_json appends and does not overwrite. On
  // failure just the error texts are compared, so this helper does not check what a failed call
  // leaves in the output.
  std::string direct = "held,";
  auto w = d.write_json(s, data, direct);
  EXPECT_EQ(w ? direct : "error: " + w.error().text(), r ? "held," + tree : tree);
  return tree;
}

// Varint and length-delimited pieces of the wire format, for messages protoc will not write.
struct Wire {
  Bytes b;
  // Kept out of line: g++ -O3 inlines it into fresh vectors and warns of an overflow that cannot be.
  [[gnu::noinline]] Wire& varint(std::uint64_t v) {
    // Seven bits go out at a time, lowest first, with the top bit set while more follow. 300 gives
    // 0xAC, leaves 2 after the shift, and ends with 0x02. A negative number cast to 64 bits takes
    // ten bytes.
    while (v >= 0x80) {
      b.push_back(static_cast<std::uint8_t>(v | 0x80));
      v >>= 7;
    }
    b.push_back(static_cast<std::uint8_t>(v));
    return *this;
  }
  // The tag is the number shifted left by three, with wire type 0 in the low bits: field(2, 3)
  // gives 0x10 0x03.
  Wire& field(int number, std::uint64_t v) { return varint(static_cast<std::uint64_t>(number) << 3).varint(v); }
  // Wire type 2 is a tag, a byte count and the bytes, which serves strings, submessages and packed
  // runs alike. field(13, "a") gives 0x6A 0x01 0x61, as 13 << 3 | 2 is 0x6A.
  Wire& field(int number, const Bytes& inner) {
    varint((static_cast<std::uint64_t>(number) << 3) | 2).varint(inner.size());
    b.insert(b.end(), inner.begin(), inner.end());
    return *this;
  }
  Wire& field(int number, std::string_view s) { return field(number, bytes_of(s)); }
  // A tag on its own, for pieces without a length: fixed-width values and the start and end of a
  // group (wire types 3 and 4).
  Wire& tag(int number, int wire) { return varint((static_cast<std::uint64_t>(number) << 3) | wire); }
  // Lowest byte first, as the wire format wants on whatever machine runs the test. It writes no
  // tag, so several calls in a row make the body of a packed run of doubles.
  Wire& fixed(std::uint64_t v, int width) {
    for (int i = 0; i < width; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
  }
  Wire& fixed64(int number, std::uint64_t v) { return tag(number, 1).fixed(v, 8); }
  Wire& fixed32(int number, std::uint32_t v) { return tag(number, 5).fixed(v, 4); }
  Wire& raw(const Bytes& bytes) {
    b.insert(b.end(), bytes.begin(), bytes.end());
    return *this;
  }
};

// Copies the bit pattern, where a cast would convert the value: bits(1) is 0x3FF0000000000000, not
// 1. This lets negative zero and chosen not-a-number patterns reach the wire unchanged.
std::uint64_t bits(double v) {
  std::uint64_t u;
  std::memcpy(&u, &v, 8);
  return u;
}

TEST(ProtobufJson, ProtocMessagesGiveTheExpectedJson) {
  // Each line has five columns parted by tabs: a label for failures, the descriptor set's file,
  // the full message name, the message in hex and the expected JSON.
  std::stringstream cases(fixture("cases.tsv"));
  std::map<std::string, Bytes> sets;
  ProtobufDecoder decoder;
  std::uint16_t id = 0;
  int n = 0;
  for (std::string line; std::getline(cases, line);) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    // An empty column in the middle still counts as a piece, so a message of no bytes can be
    // written. An empty last column would yield no piece and fail the count below.
    for (std::string piece; std::getline(ss, piece, '\t');) f.push_back(piece);
    ASSERT_EQ(f.size(), 5u) << line;
    // The fixture is read and reversed once for each descriptor file, though every case then
    // builds a pool from it.
    if (!sets.count(f[1])) sets[f[1]] = shuffled_set(f[1]);
    // A fresh schema id for each case, so each builds its pool from the shuffled set.
    EXPECT_EQ(decoded(decoder, schema(++id, f[2], sets[f[1]]), unhex(f[3])), f[4]) << f[0];
    ++n;
  }
  // Without a lower bound, an empty or cut-short case file would run few or no checks and still
  // pass.
  EXPECT_GE(n, 20);
}

TEST(ProtobufJson, SchemaFailures) {
  ProtobufDecoder d;
  const std::string build = "error: failed to build file descriptor set: ";
  // The set lacks a file that another one imports, so the pool cannot be built; the error has to
  // name the absent import.
  auto missing = decoded(d, schema(1, "qv.test.Scalars", shuffled_set("scalars.desc", "common.proto")), {});
  // rfind with position 0 can match just at the start, so this is a prefix test.
  EXPECT_EQ(missing.rfind(build, 0), 0u) << missing;
  EXPECT_NE(missing.find("common.proto"), std::string::npos) << missing;

  // Both bytes have the continuation bit set, so the first tag is a varint that does not end and
  // the set itself fails to parse.
  auto garbage = decoded(d, schema(2, "qv.test.Scalars", {0xFF, 0xFF}), {});
  EXPECT_EQ(garbage.rfind(build, 0), 0u) << garbage;

  // Nothing is kept for a schema that fails: each message of it fails again.
  const auto unknown = schema(3, "qv.test.Nope", shuffled_set("scalars.desc"));
  // The set builds here and just the lookup of the message name fails, hence an error text
  // different from the two above.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(decoded(d, unknown, {}), "error: failed to find descriptor: qv.test.Nope");
}

TEST(ProtobufJson, MessageFailures) {
  ProtobufDecoder d;
  const auto scalars = schema(1, "qv.test.Scalars", shuffled_set("scalars.desc"));
  const auto known = schema(2, "qv.test.Known", shuffled_set("known.desc"));
  const auto legacy = schema(3, "qv.legacy.Old", shuffled_set("legacy.desc"));

  // A text field of five bytes with one byte left.
  auto truncated = decoded(d, scalars, Bytes{0x6A, 0x05, 'a'});
  EXPECT_EQ(truncated.rfind("error: failed to parse message: ", 0), 0u) << truncated;
  // No bytes at all is well-formed wire data, so this failure comes from the required field alone
  // and still counts as a parse failure.
  EXPECT_EQ(decoded(d, legacy, {}), "error: failed to parse message: missing required fields: id");

  // These messages parse; they fail when a well-known type has no JSON form for its value.
  // 253402300800 is the first second of the year 10000, one past the last that a timestamp may
  // hold. The duration's -1 is cast to 64 bits because negative int32 values go on the wire
  // sign-extended.
  struct Case {
    const char* what;
    Bytes data;
    const char* error;
  } cases[] = {
      {"timestamp past year 9999", Wire().field(1, Wire().field(1, 253402300800u).b).b,
       "timestamp 253402300800s 0ns is out of range"},
      {"duration with mixed signs", Wire().field(2, Wire().field(1, 1).field(2, static_cast<std::uint64_t>(-1)).b).b,
       "duration 1s -1ns is out of range"},
      {"value without a kind", Wire().field(4, Bytes{}).b, "google.protobuf.Value has no kind set"},
      {"field mask path in camel case", Wire().field(14, Wire().field(1, "fooBar").b).b,
       "field mask path fooBar has upper-case letters"},
      {"any of an unknown type", Wire().field(13, Wire().field(1, "type.googleapis.com/qv.Missing").b).b,
       "cannot resolve the Any type type.googleapis.com/qv.Missing"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decoded(d, known, c.data), std::string("error: failed to marshal message: ") + c.error) << c.what;
  }
  // The schemas that failed no message stay usable.
  EXPECT_EQ(decoded(d, scalars, Wire().field(2, 3).b), "{\"aField\":3}");
}

// Each Any is decoded on its own, so a crafted chain of them must not recurse without end.
TEST(ProtobufJson, NestedAnysAreBounded) {
  ProtobufDecoder d;
  const auto known = schema(1, "qv.test.Known", shuffled_set("known.desc"));
  // The innermost Any names a Point and has no value; each further level wraps it in another Any.
  // chain(1) is therefore a single Any in field 13, and chain(2) is an Any inside an Any.
  auto chain = [](int levels) {
    Bytes inner = Wire().field(1, "type.googleapis.com/qv.common.Point").b;
    for (int i = 1; i < levels; ++i)
      inner = Wire().field(1, "type.googleapis.com/google.protobuf.Any").field(2, inner).b;
    return Wire().field(13, inner).b;
  };
  // A well-known type inside an Any has its form under "value", while an ordinary message's fields
  // would stand beside "@type". The Point has none set, so its "@type" is alone.
  EXPECT_EQ(decoded(d, known, chain(2)),
            "{\"packed\":{\"@type\":\"type.googleapis.com/google.protobuf.Any\","
            "\"value\":{\"@type\":\"type.googleapis.com/qv.common.Point\"}}}");
  // To the parser an Any's value is plain bytes, so 500 levels get past it and the limit has to be
  // met in the walk, which makes this a marshal error.
  EXPECT_EQ(decoded(d, known, chain(500)), "error: failed to marshal message: messages nest deeper than 100 levels");
}

TEST(ProtobufJson, FirstSchemaOfAnIdServesLaterOnes) {
  ProtobufDecoder d;
  EXPECT_EQ(decoded(d, schema(7, "qv.test.Scalars", shuffled_set("scalars.desc")), Wire().field(1, 1).b),
            "{\"bField\":1}");
  // The name and the descriptor set differ from the first call, yet the bytes are still read as
  // Scalars: the id alone picks the pool and the message type.
  EXPECT_EQ(decoded(d, schema(7, "qv.legacy.Old", shuffled_set("legacy.desc")), Wire().field(1, 1).b),
            "{\"bField\":1}");
}

namespace pb = google::protobuf;
using F = pb::FieldDescriptorProto;

// What proto3 cannot say: closed enums, defaults, groups, required fields, extensions, two
// fields of one JSON key, and a type that holds itself.
pb::FileDescriptorProto proto2_file() {
  pb::FileDescriptorProto file;
  file.set_name("p2.proto");
  file.set_package("qv.p2");
  file.set_syntax("proto2");
  auto* e = file.add_enum_type();
  e->set_name("Mode");
  // Numbers far apart, so that names are found in a map rather than a table.
  for (auto [name, number] : {std::pair{"MODE_A", 1}, {"MODE_B", 2}, {"MODE_FAR", 100000}}) {
    auto* v = e->add_value();
    v->set_name(name);
    v->set_number(number);
  }
  auto* needy = file.add_message_type();
  needy->set_name("Needy");
  // The field is set in the case that uses this type, and the wire writer must refuse it even so.
  qvtest::add_field(needy, "id", 1, F::TYPE_INT32, F::LABEL_REQUIRED);
  auto* node = file.add_message_type();
  node->set_name("Node");
  // The leading dot makes the type name absolute, so the pool does not search for it from the
  // enclosing scope.
  qvtest::add_field(node, "mode", 1, F::TYPE_ENUM, F::LABEL_OPTIONAL, ".qv.p2.Mode");
  qvtest::add_field(node, "modes", 2, F::TYPE_ENUM, F::LABEL_REPEATED, ".qv.p2.Mode");
  // With a default of 7, a count of 0 on the wire is not the same as no count. Proto2 fields track
  // presence, so the 0 must be written.
  qvtest::add_field(node, "count", 3, F::TYPE_INT32, F::LABEL_OPTIONAL)->set_default_value("7");
  // The type holds itself, which lets nest() build messages of any depth.
  qvtest::add_field(node, "child", 4, F::TYPE_MESSAGE, F::LABEL_OPTIONAL, ".qv.p2.Node");
  // In camel case this name becomes fooBar, the JSON key of the next field too. The writer must
  // refuse such a field even when just one of the two is on the wire.
  qvtest::add_field(node, "foo_bar", 5, F::TYPE_STRING, F::LABEL_OPTIONAL);
  qvtest::add_field(node, "fooBar", 6, F::TYPE_STRING, F::LABEL_OPTIONAL);
  auto* blob = node->add_nested_type();
  blob->set_name("Blob");
  qvtest::add_field(blob, "x", 1, F::TYPE_INT32, F::LABEL_OPTIONAL);
  // A group's body lies between a start tag and an end tag instead of behind a length.
  qvtest::add_field(node, "blob", 7, F::TYPE_GROUP, F::LABEL_OPTIONAL, ".qv.p2.Node.Blob");
  qvtest::add_field(node, "needy", 8, F::TYPE_MESSAGE, F::LABEL_OPTIONAL, ".qv.p2.Needy");
  qvtest::add_field(node, "far", 1000, F::TYPE_SINT32, F::LABEL_OPTIONAL);  // beyond the table of small numbers
  // The end is exclusive, so numbers 100 to 199 are open to extensions; the one below takes 100.
  auto* range = node->add_extension_range();
  range->set_start(100);
  range->set_end(200);
  auto* extra = file.add_extension();
  extra->set_name("extra");
  extra->set_number(100);
  extra->set_type(F::TYPE_INT32);
  extra->set_label(F::LABEL_OPTIONAL);
  extra->set_extendee(".qv.p2.Node");
  return file;
}

// The wire writer beside the walk, over one pool of the test types.
class WireWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pb::FileDescriptorSet set;
    // The two sets may carry the same imports, so each file name is kept once and its first copy
    // stays.
    std::set<std::string> seen;
    for (const char* desc : {"scalars.desc", "known.desc"}) {
      pb::FileDescriptorSet part;
      ASSERT_TRUE(part.ParseFromString(fixture(desc)));
      for (const auto& file : part.file()) {
        if (seen.insert(file.name()).second) *set.add_file() = file;
      }
    }
    *set.add_file() = proto2_file();
    // BuildFile needs a file's imports in the pool already, so the files go in as the sets list
    // them and are not shuffled as in the tests above.
    for (const auto& file : set.file()) ASSERT_TRUE(pool_.BuildFile(file)) << file.name();
    // The decoder gets the same definitions as bytes and builds a pool of its own, while built()
    // and the writers work from pool_.
    set_ = bytes_of(set.SerializeAsString());
  }

  // The bytes the library writes for a message that `fill` sets.
  Bytes built(const std::string& type, const std::function<void(pb::Message&, const pb::Reflection&)>& fill) {
    // The factory owns the prototype, and New() hands a fresh message to the caller, hence the
    // unique_ptr. The type must be in the pool, since the lookup gives null for an unknown name.
    std::unique_ptr<pb::Message> m(factory_.GetPrototype(pool_.FindMessageTypeByName(type))->New());
    fill(*m, *m->GetReflection());
    return bytes_of(m->SerializeAsString());
  }
  const pb::FieldDescriptor* field(const std::string& type, const char* name) {
    return pool_.FindMessageTypeByName(type)->FindFieldByName(name);
  }

  // Whether the writer takes the message; when it does, its text must be the walk's.
  void expect(const char* what, const std::string& type, const Bytes& data, bool taken) {
    // A type seen before keeps its id and a new one gets the next: the first type gets 1, the
    // second 2. Sharing an id would make the decoder read one type's bytes with another type's
    // schema.
    const std::uint16_t id = ids_.emplace(type, static_cast<std::uint16_t>(ids_.size() + 1)).first->second;
    const auto s = schema(id, type, set_);
    auto tree = decoder_.decode_json(s, data);
    const std::string walked = tree ? json_text(*tree) : "error: " + tree.error().text();
    auto& writer = writers_[type];
    // One writer is kept for each message type and serves all its cases, so a message must leave
    // nothing behind that changes the next one's text.
    if (!writer) writer = std::make_unique<WireJsonWriter>(pool_.FindMessageTypeByName(type));
    std::string out = "held,";
    EXPECT_EQ(writer->write(data, out), taken) << what << ": the walk gives " << walked;
    // A refusal must leave the output as it was, even if the writer had begun the message;
    // otherwise text added afterwards would follow half an object.
    EXPECT_EQ(out, taken ? "held," + walked : "held,") << what;
    (void)decoded(decoder_, s, data);  // and the decoder, whichever way it goes, gives the walk's text
  }

  // The pool is declared first so that it is destroyed last: the factory points to it and the
  // writers are made from its descriptors.
  pb::DescriptorPool pool_;
  pb::DynamicMessageFactory factory_{&pool_};
  Bytes set_;
  ProtobufDecoder decoder_;
  std::map<std::string, std::uint16_t> ids_;
  std::map<std::string, std::unique_ptr<WireJsonWriter>> writers_;
};

TEST_F(WireWriterTest, WritesWhatTheWalkWrites) {
  const std::string S = "qv.test.Scalars", K = "qv.test.Known", N = "qv.p2.Node";
  const Bytes every_kind = built(S, [&](pb::Message& m, const pb::Reflection& r) {
    // A negative int32 goes out sign-extended to ten bytes, so the writer has to cut it back to 32
    // bits.
    r.SetInt32(&m, field(S, "b_field"), -1);
    r.SetInt32(&m, field(S, "a_field"), std::numeric_limits<std::int32_t>::min());
    r.SetInt64(&m, field(S, "i64"), std::numeric_limits<std::int64_t>::min());
    r.SetUInt64(&m, field(S, "u64"), std::numeric_limits<std::uint64_t>::max());
    r.SetInt64(&m, field(S, "s64"), std::numeric_limits<std::int64_t>::min());
    r.SetUInt64(&m, field(S, "f64"), std::numeric_limits<std::uint64_t>::max());
    r.SetInt64(&m, field(S, "sf64"), -1);
    r.SetUInt32(&m, field(S, "u32"), std::numeric_limits<std::uint32_t>::max());
    r.SetInt32(&m, field(S, "s32"), std::numeric_limits<std::int32_t>::min());
    r.SetUInt32(&m, field(S, "fx32"), std::numeric_limits<std::uint32_t>::max());
    r.SetInt32(&m, field(S, "sfx32"), std::numeric_limits<std::int32_t>::min());
    r.SetBool(&m, field(S, "flag"), true);
    // Covers a two-byte and a four-byte UTF-8 character, quotes, a newline and a bare control
    // byte, which need different treatment in JSON text.
    r.SetString(&m, field(S, "text"), "h\xC3\xA9 \"q\"\n\x01\xF0\x9F\x98\x80");
    // The length is given because the first byte is zero, which would end a plain C string.
    r.SetString(&m, field(S, "blob"), std::string("\0\xFF\x10", 3));
    r.SetFloat(&m, field(S, "real32"), 0.1f);
    r.SetDouble(&m, field(S, "real64"), 1e300);
    r.SetEnumValue(&m, field(S, "color"), 2);
    for (int v : {1, 5, 0}) r.AddEnumValue(&m, field(S, "colors"), v);
    r.SetInt32(&m, field(S, "maybe"), 0);
    r.SetString(&m, field(S, "renamed"), "r");
    for (double v : {0.5, -std::numeric_limits<double>::infinity(), 1e-7}) r.AddDouble(&m, field(S, "samples"), v);
    pb::Message* origin = r.MutableMessage(&m, field(S, "origin"));
    origin->GetReflection()->SetDouble(origin, origin->GetDescriptor()->FindFieldByName("x"), 1.5);
    // The first element stays empty, so the array must still show an object for it, before the one
    // with y set.
    r.AddMessage(&m, field(S, "path"));
    pb::Message* second = r.AddMessage(&m, field(S, "path"));
    second->GetReflection()->SetDouble(second, second->GetDescriptor()->FindFieldByName("y"), -2);
    r.SetInt32(&m, field(S, "number"), 0);
    for (const char* t : {"b", "", "a"}) r.AddString(&m, field(S, "tags"), t);
    r.SetDouble(&m, field(S, "nan_value"), std::nan(""));
  });
  const Bytes times = built(K, [&](pb::Message& m, const pb::Reflection& r) {
    auto sub = [&](const char* name) { return r.MutableMessage(&m, field(K, name)); };
    auto in = [](pb::Message* v, const char* name) { return v->GetDescriptor()->FindFieldByName(name); };
    pb::Message* v = sub("at");
    v->GetReflection()->SetInt64(v, in(v, "seconds"), 1700000000);
    v = sub("took");
    // The seconds stay zero, so the minus sign of this duration can come just from the nanos.
    v->GetReflection()->SetInt32(v, in(v, "nanos"), -1500);
    v = sub("ratio");
    v->GetReflection()->SetDouble(v, in(v, "value"), -0.0);
    v = sub("label");
    v->GetReflection()->SetString(v, in(v, "value"), "x\ty");
    v = sub("ok");
    v->GetReflection()->SetBool(v, in(v, "value"), true);
    v = sub("raw");
    v->GetReflection()->SetString(v, in(v, "value"), "\x01");
    v = sub("small");
    v->GetReflection()->SetUInt32(v, in(v, "value"), 7);
    v = sub("point");
    v->GetReflection()->SetDouble(v, in(v, "x"), 2);
    // Wrappers and Empty with nothing set.
    for (const char* name : {"big", "f", "nothing"}) sub(name);
  });
  const Bytes point_x1 = Wire().fixed64(1, bits(1)).b;
  // The innermost message has a count of 1, and each level wraps it in the child field. nest(3) is
  // within the writer's depth. nest(70) is beyond it but still under the decoder's limit of 100,
  // so the walk can give its JSON.
  auto nest = [](int levels) {
    Bytes b = Wire().field(3, 1).b;
    for (int i = 0; i < levels; ++i) b = Wire().field(4, b).b;
    return b;
  };
  struct Case {
    const char* what;
    // A reference to one of the three names at the top of the test, which outlive the array.
    const std::string& type;
    // Two cases worth tracing: 1ull << 32 in field 1 keeps its low 32 bits, which are 0, and so is
    // left out as a default. The bytes 0x88 0x00 decode to 8, the same tag as a plain 0x08, but
    // the writer accepts just the short form.
    Bytes data;
    // False covers two sorts of message: those the walk turns into JSON although the writer does
    // not take them, such as maps and groups, and those that fail in the walk too, such as
    // truncated bytes. A refusal is thus no verdict on the message, and the error text comes from
    // the walk.
    bool taken;
  } cases[] = {
      {"every kind of field, as the library writes it", S, every_kind, true},
      {"well-known types it writes in their own forms", K, times, true},
      {"defaults on the wire are left out", S,
       Wire().field(1, 0).field(13, "").field(17, 0).fixed64(16, 0).fixed32(15, 0).b, true},
      {"negative zero and not-a-number bits", S,
       Wire().fixed64(16, bits(-0.0)).fixed32(15, 0x80000000u).fixed64(31, 0x7FF8000000000001u).b, true},
      {"the last value of a field wins", S, Wire().field(1, 1).field(1, 2).field(13, "a").field(13, "b").b, true},
      {"packed and unpacked runs keep wire order among other fields", S,
       Wire()
           .field(21, Wire().fixed(bits(1), 8).fixed(bits(2), 8).b)
           .field(30, "x")
           .fixed64(21, bits(3))
           .field(18, Bytes{})
           .field(30, "y")
           .field(21, Wire().fixed(bits(4), 8).b)
           .field(18, 2)
           .b,
       true},
      {"an empty packed run is no value", S, Wire().field(21, Bytes{}).field(18, Bytes{}).b, true},
      {"the last member of a oneof wins", S, Wire().field(28, 5).field(27, "x").field(28, 0).b, true},
      {"unknown fields of every wire type are dropped", S,
       Wire().field(99, 1).fixed64(98, 2).field(97, "z").fixed32(96, 3).field(2, 3).b, true},
      {"wide varints are cut to the field's width", S,
       Wire()
           .field(2, static_cast<std::uint64_t>(-1))
           .field(1, 1ull << 32)
           .field(8, (1ull << 32) + 5)
           .field(12, 1ull << 32)
           .field(17, (1ull << 32) + 1)
           .b,
       true},
      {"nested, repeated and oneof messages", S,
       Wire().field(22, point_x1).field(23, Bytes{}).field(23, point_x1).field(29, Bytes{}).b, true},
      {"proto2: closed enums by name, defaults written when present", N,
       Wire()
           .field(1, 2)
           .field(2, Wire().varint(1).varint(100000).b)
           .field(2, 1)
           .field(3, 0)
           .field(4, nest(3))
           .field(1000, 3)
           .b,
       true},

      {"truncated bytes", S, Bytes{0x6A, 0x05, 'a'}, false},
      {"a wire type that is not the field's", S, Wire().fixed32(1, 4).b, false},
      {"a group among unknown fields", S, Wire().tag(99, 3).tag(99, 4).b, false},
      {"a tag in a longer form than it needs", S, Bytes{0x88, 0x00, 0x01}, false},
      {"a message field twice, which merges", S, Wire().field(22, point_x1).field(22, Wire().fixed64(2, bits(2)).b).b,
       false},
      {"a oneof message replaced", S, Wire().field(29, point_x1).field(28, 3).b, false},
      {"a map", S, Wire().field(24, Wire().field(1, "k").field(2, 1).b).b, false},
      {"text that is not UTF-8", S, Wire().field(13, "\xFF").b, false},
      {"an Any", K, Wire().field(13, Wire().field(1, "type.googleapis.com/qv.common.Point").b).b, false},
      {"a timestamp out of range", K, Wire().field(1, Wire().field(1, 253402300800u).b).b, false},
      {"proto2: a closed enum number without a name", N, Wire().field(1, 9).b, false},
      {"proto2: a group", N, Wire().tag(7, 3).field(1, 1).tag(7, 4).b, false},
      {"proto2: two fields of one key", N, Wire().field(5, "a").b, false},
      {"proto2: a message with required fields", N, Wire().field(8, Wire().field(1, 1).b).b, false},
      {"proto2: an extension", N, Wire().field(100, 5).b, false},
      {"messages nested deeper than the writer goes", N, nest(70), false},
  };
  for (const auto& c : cases) expect(c.what, c.type, c.data, c.taken);
}

}  // namespace
}  // namespace export_
