// Protobuf messages to a JSON value tree in the protobuf JSON mapping: each schema's
// FileDescriptorSet becomes a descriptor pool of its own, built once per export; messages are
// decoded as dynamic messages and walked by reflection (64-bit integers as strings, enums by name,
// the well-known types in their own forms). Objects of the tree keep their keys in byte order.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>

#include "base/result.h"
#include "format/error.h"
#include "format/mcap_records.h"
#include "json/value.h"

namespace export_ {

class ProtobufDecoder {
 public:
  // Messages nest at most this deep, Any values included (each Any is decoded apart, so the
  // parser's own limit does not hold across them).
  static constexpr int kMaxDepth = 100;

  ProtobufDecoder();
  ~ProtobufDecoder();
  ProtobufDecoder(ProtobufDecoder&&) noexcept;
  ProtobufDecoder& operator=(ProtobufDecoder&&) noexcept;

  // The JSON value of one message of `schema` (its name: the full message name; its data: a
  // serialized FileDescriptorSet with every file it needs).
  qv::Result<json::Any, format::Error> decode_json(const format::Schema& schema, std::span<const std::uint8_t> data);
  // The same value's compact text (as json::Writer lays the tree out), appended to `out`; written
  // straight from the message, without the tree.
  qv::Result<void, format::Error> write_json(const format::Schema& schema, std::span<const std::uint8_t> data,
                                             std::string& out);

  struct Described;

 private:
  qv::Result<const Described*, format::Error> described(const format::Schema& schema);
  std::unordered_map<std::uint16_t, std::shared_ptr<const Described>> described_;
};

}  // namespace export_
