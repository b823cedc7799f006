#include "commands/export/protobuf_json.h"

#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include "json/record.h"

namespace export_ {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(QV_PROTOBUF_FIXTURES) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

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
    while (v >= 0x80) {
      b.push_back(static_cast<std::uint8_t>(v | 0x80));
      v >>= 7;
    }
    b.push_back(static_cast<std::uint8_t>(v));
    return *this;
  }
  Wire& field(int number, std::uint64_t v) { return varint(static_cast<std::uint64_t>(number) << 3).varint(v); }
  Wire& field(int number, const Bytes& inner) {
    varint((static_cast<std::uint64_t>(number) << 3) | 2).varint(inner.size());
    b.insert(b.end(), inner.begin(), inner.end());
    return *this;
  }
  Wire& field(int number, std::string_view s) { return field(number, bytes_of(s)); }
};

TEST(ProtobufJson, ProtocMessagesGiveTheExpectedJson) {
  std::stringstream cases(fixture("cases.tsv"));
  std::map<std::string, Bytes> sets;
  ProtobufDecoder decoder;
  std::uint16_t id = 0;
  int n = 0;
  for (std::string line; std::getline(cases, line);) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    for (std::string piece; std::getline(ss, piece, '\t');) f.push_back(piece);
    ASSERT_EQ(f.size(), 5u) << line;
    if (!sets.count(f[1])) sets[f[1]] = shuffled_set(f[1]);
    // A fresh schema id for each case, so each builds its pool from the shuffled set.
    EXPECT_EQ(decoded(decoder, schema(++id, f[2], sets[f[1]]), unhex(f[3])), f[4]) << f[0];
    ++n;
  }
  EXPECT_GE(n, 20);
}

TEST(ProtobufJson, SchemaFailures) {
  ProtobufDecoder d;
  const std::string build = "error: failed to build file descriptor set: ";
  auto missing = decoded(d, schema(1, "qv.test.Scalars", shuffled_set("scalars.desc", "common.proto")), {});
  EXPECT_EQ(missing.rfind(build, 0), 0u) << missing;
  EXPECT_NE(missing.find("common.proto"), std::string::npos) << missing;

  auto garbage = decoded(d, schema(2, "qv.test.Scalars", {0xFF, 0xFF}), {});
  EXPECT_EQ(garbage.rfind(build, 0), 0u) << garbage;

  // Nothing is kept for a schema that fails: each message of it fails again.
  const auto unknown = schema(3, "qv.test.Nope", shuffled_set("scalars.desc"));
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
  EXPECT_EQ(decoded(d, legacy, {}), "error: failed to parse message: missing required fields: id");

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
  auto chain = [](int levels) {
    Bytes inner = Wire().field(1, "type.googleapis.com/qv.common.Point").b;
    for (int i = 1; i < levels; ++i) inner = Wire().field(1, "type.googleapis.com/google.protobuf.Any").field(2, inner).b;
    return Wire().field(13, inner).b;
  };
  EXPECT_EQ(decoded(d, known, chain(2)),
            "{\"packed\":{\"@type\":\"type.googleapis.com/google.protobuf.Any\","
            "\"value\":{\"@type\":\"type.googleapis.com/qv.common.Point\"}}}");
  EXPECT_EQ(decoded(d, known, chain(500)), "error: failed to marshal message: messages nest deeper than 100 levels");
}

TEST(ProtobufJson, FirstSchemaOfAnIdServesLaterOnes) {
  ProtobufDecoder d;
  EXPECT_EQ(decoded(d, schema(7, "qv.test.Scalars", shuffled_set("scalars.desc")), Wire().field(1, 1).b),
            "{\"bField\":1}");
  EXPECT_EQ(decoded(d, schema(7, "qv.legacy.Old", shuffled_set("legacy.desc")), Wire().field(1, 1).b),
            "{\"bField\":1}");
}

}  // namespace
}  // namespace export_
