// Fuzzes the protobuf decoder: message bytes against a descriptor set whose message uses every
// kind of field and the well-known types, and arbitrary bytes as the descriptor set itself. The
// wire writer must give the walk's text for every message it takes, and the decoder's text must
// be the walk's whether or not the writer takes it.
#include <google/protobuf/any.pb.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/duration.pb.h>
#include <google/protobuf/field_mask.pb.h>
#include <google/protobuf/struct.pb.h>
#include <google/protobuf/timestamp.pb.h>
#include <google/protobuf/wrappers.pb.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "export/protobuf_json.h"
#include "export/protobuf_json_wire.h"
#include "json/record.h"
#include "support/protobuf_fields.h"

namespace {

namespace pb = google::protobuf;
using F = pb::FieldDescriptorProto;

using qvtest::add_field;

// Serializes a descriptor set holding the files of the well-known types followed by fuzz.proto.
// The order matters: the pool below is filled file by file, and BuildFile refuses a file whose
// imports are not in the pool yet.
std::vector<uint8_t> descriptor_set() {
  pb::FileDescriptorSet set;
  for (const pb::FileDescriptor* f :
       {pb::Any::descriptor()->file(), pb::Duration::descriptor()->file(), pb::FieldMask::descriptor()->file(),
        pb::Struct::descriptor()->file(), pb::Timestamp::descriptor()->file(), pb::Int64Value::descriptor()->file()}) {
    f->CopyTo(set.add_file());
  }
  auto* file = set.add_file();
  file->set_name("fuzz.proto");
  file->set_package("fz");
  file->set_syntax("proto3");
  for (const char* dep :
       {"google/protobuf/any.proto", "google/protobuf/duration.proto", "google/protobuf/field_mask.proto",
        "google/protobuf/struct.proto", "google/protobuf/timestamp.proto", "google/protobuf/wrappers.proto"}) {
    file->add_dependency(dep);
  }
  auto* e = file->add_enum_type();
  e->set_name("Kind");
  e->add_value()->set_name("KIND_ZERO");
  auto* one = e->add_value();
  one->set_name("KIND_ONE");
  one->set_number(1);
  auto* m = file->add_message_type();
  m->set_name("All");
  const F::Type scalars[] = {F::TYPE_DOUBLE,  F::TYPE_FLOAT,    F::TYPE_INT64,    F::TYPE_UINT64, F::TYPE_INT32,
                             F::TYPE_FIXED64, F::TYPE_FIXED32,  F::TYPE_BOOL,     F::TYPE_STRING, F::TYPE_BYTES,
                             F::TYPE_UINT32,  F::TYPE_SFIXED32, F::TYPE_SFIXED64, F::TYPE_SINT32, F::TYPE_SINT64};
  // Runs through the whole message so that no field number repeats. The fifteen scalar types take
  // 1 to 30 in pairs (s1 and r2 are double, s3 and r4 float), the enum and child fields 31 to 34,
  // the well-known types 35 to 43 and the map 44.
  int number = 1;
  for (F::Type t : scalars) {
    add_field(m, ("s" + std::to_string(number)).c_str(), number, t);
    ++number;
    add_field(m, ("r" + std::to_string(number)).c_str(), number, t, F::LABEL_REPEATED);
    ++number;
  }
  add_field(m, "kind", number++, F::TYPE_ENUM, F::LABEL_OPTIONAL, ".fz.Kind");
  add_field(m, "kinds", number++, F::TYPE_ENUM, F::LABEL_REPEATED, ".fz.Kind");
  // The message refers to itself here and in the map's value, so input can nest to a depth of its
  // own choosing.
  add_field(m, "child", number++, F::TYPE_MESSAGE, F::LABEL_OPTIONAL, ".fz.All");
  add_field(m, "children", number++, F::TYPE_MESSAGE, F::LABEL_REPEATED, ".fz.All");
  const char* known[] = {".google.protobuf.Any",       ".google.protobuf.Duration",   ".google.protobuf.FieldMask",
                         ".google.protobuf.Struct",    ".google.protobuf.Value",      ".google.protobuf.ListValue",
                         ".google.protobuf.Timestamp", ".google.protobuf.Int64Value", ".google.protobuf.BytesValue"};
  for (const char* k : known) {
    add_field(m, ("k" + std::to_string(number)).c_str(), number, F::TYPE_MESSAGE, F::LABEL_OPTIONAL, k);
    ++number;
  }
  // A map on the wire is a repeated message with key 1 and value 2. The pool accepts the map_entry
  // option only if the nested type is named after its field, here map and MapEntry.
  auto* entry = m->add_nested_type();
  entry->set_name("MapEntry");
  entry->mutable_options()->set_map_entry(true);
  add_field(entry, "key", 1, F::TYPE_SINT64);
  add_field(entry, "value", 2, F::TYPE_MESSAGE, F::LABEL_OPTIONAL, ".fz.All");
  add_field(m, "map", number++, F::TYPE_MESSAGE, F::LABEL_REPEATED, ".fz.All.MapEntry");
  std::string bytes = set.SerializeAsString();
  return {bytes.begin(), bytes.end()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const format::Schema kSchema{1, "fz.All", "protobuf", descriptor_set()};
  static export_::ProtobufDecoder decoder;  // its pool is built once, by the first message
  if (size == 0) return 0;
  // First bytes 0 to 15 send the rest in as a descriptor set, 16 to 255 as a message. Schema id
  // and name equal the fixed ones, so a fresh decoder keeps this set away from the shared
  // decoder's pool.
  if (data[0] < 16) {
    export_::ProtobufDecoder fresh;
    format::Schema schema{1, "fz.All", "protobuf", std::vector<uint8_t>(data + 1, data + size)};
    (void)fresh.decode_json(schema, {});
    return 0;
  }
  // The pool is never deleted, so the message type handed to the static writer stays valid until
  // the process ends.
  static const pb::DescriptorPool* pool = [] {
    auto* p = new pb::DescriptorPool;
    pb::FileDescriptorSet set;
    set.ParseFromArray(kSchema.data.data(), static_cast<int>(kSchema.data.size()));
    for (const auto& file : set.file()) p->BuildFile(file);
    return p;
  }();
  static export_::WireJsonWriter writer(pool->FindMessageTypeByName("fz.All"));
  const std::span<const uint8_t> message{data + 1, size - 1};
  auto tree = decoder.decode_json(kSchema, message);
  std::string walked;
  if (tree) json::Writer(walked).any(*tree);
  // The prefix shows whether the writer only appends: if the walk gives {}, a taken message must
  // leave held{}, and a declined one plain held. Declining is allowed even where the walk
  // succeeds.
  std::string fast = "held";
  const bool taken = writer.write(message, fast);
  if (taken ? !tree || fast != "held" + walked : fast != "held") {
    std::fprintf(stderr, "wire writer %s: %s\nwalk: %s\n", taken ? "wrote" : "declined but changed the output",
                 fast.c_str(), tree ? walked.c_str() : tree.error().text().c_str());
    std::abort();
  }
  std::string written;
  auto w = decoder.write_json(kSchema, message, written);
  // Both paths must succeed with the same text or fail with the same error text; what a failed
  // write leaves in the output is not compared.
  if (static_cast<bool>(w) != static_cast<bool>(tree) ||
      (w ? written != walked : w.error().text() != tree.error().text())) {
    std::fprintf(stderr, "decoder wrote: %s\nwalk: %s\n", w ? written.c_str() : w.error().text().c_str(),
                 tree ? walked.c_str() : tree.error().text().c_str());
    std::abort();
  }
  return 0;
}
