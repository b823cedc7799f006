// Protobuf wire bytes straight to the JSON text the reflection walk of protobuf_json.h writes, by
// plans compiled once per message type from its descriptors: no message objects and, once warm,
// no allocation per message. It takes only what is plainly simple and declines the rest
// (malformed bytes, merges, maps, required fields, ...), which the walk then writes or refuses
// with its own texts.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace google::protobuf {
class Descriptor;
}

namespace export_ {

class WireJsonWriter {
 public:
  // The type's descriptors must outlive the writer.
  explicit WireJsonWriter(const google::protobuf::Descriptor* type);
  ~WireJsonWriter();
  WireJsonWriter(const WireJsonWriter&) = delete;
  WireJsonWriter& operator=(const WireJsonWriter&) = delete;

  // Appends the JSON text of one serialized message of the type and returns true; returns false,
  // with `out` as it was, when it leaves the message to the walk.
  bool write(std::span<const std::uint8_t> data, std::string& out);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace export_
