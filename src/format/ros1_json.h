// ROS 1 messages to JSON text: the message definition of a schema is parsed once, then every
// message is transcoded in one walk over its bytes, straight into the output text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "format/bag_record.h"
#include "format/error.h"
#include "format/json_text.h"
#include "format/mcap_records.h"

namespace format {

enum class RosArrayKind : std::uint8_t { None, Variable, Fixed };

// A type as a field declares it: the array brackets and the resolved type name.
struct RosType {
  RosArrayKind array = RosArrayKind::None;
  std::size_t count = 0;  // element count of a fixed-length array
  std::string name;       // a built-in name or package/Type
  bool operator==(const RosType&) const = default;
};

struct RosField {
  RosType type;
  std::string name;
  bool operator==(const RosField&) const = default;
};

// Appends the JSON form of a double: "NaN", "Infinity" and "-Infinity" as strings, any other value
// as the shortest digits that read back, positional, without ".0" for whole values.
void write_json_float(double value, JsonText& out);

// Appends a count of nanoseconds as whole seconds, ".", and exactly nine digits: 1.500000000.
void write_json_seconds(std::uint64_t total_ns, JsonText& out);

// Appends s as a JSON string, each ill-formed UTF-8 sequence replaced by U+FFFD.
void write_json_string(std::string_view s, JsonText& out);

class Ros1Decoder {
 public:
  // Structs nest at most this deep in one message (a definition may refer to itself).
  static constexpr int kMaxDepth = 100;

  // Parses the definition text (the main type, then "MSG: " sections). `package` qualifies the
  // bare type names of the main definition.
  static qv::Result<Ros1Decoder, Error> create(std::string_view package, std::span<const std::uint8_t> schema);

  Ros1Decoder(Ros1Decoder&&) noexcept;
  Ros1Decoder& operator=(Ros1Decoder&&) noexcept;
  ~Ros1Decoder();

  // The JSON text of one whole message.
  qv::Result<std::string, Error> transcode_json(std::span<const std::uint8_t> data) const;
  // The same, appended to `out`; on failure `out` is left as it was.
  qv::Result<void, Error> transcode_json_into(std::span<const std::uint8_t> data, JsonText& out) const;
  // Appends the JSON of one value of `type`, read at the cursor.
  qv::Result<void, Error> write_json_type(const RosType& type, ByteCursor& cursor, JsonText& out) const;

  // Every type of the definition, "__root__" for the main one, fields in definition order.
  const std::map<std::string, std::vector<RosField>>& types() const { return types_; }

 private:
  struct Plan;
  Ros1Decoder(std::map<std::string, std::vector<RosField>> types);

  std::map<std::string, std::vector<RosField>> types_;
  std::unique_ptr<const Plan> plan_;  // the types with every name resolved, walked per message
};

// One decoder per schema id for the length of one export.
class Ros1DecoderCache {
 public:
  qv::Result<std::string, Error> decode_json(const Schema& schema, std::span<const std::uint8_t> data);
  // The same, appended to `out`; on failure `out` is left as it was.
  qv::Result<void, Error> decode_json_into(const Schema& schema, std::span<const std::uint8_t> data, JsonText& out);

 private:
  std::unordered_map<std::uint16_t, Ros1Decoder> decoders_;
};

}  // namespace format
