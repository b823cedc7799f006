// The record sink of the JSON lines export: one compact JSON object per message, with its topic,
// sequence, times and decoded data, decoded by the ROS 1 or the protobuf decoder as the schema's
// encoding says. Attachments and metadata never reach the output.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "cli/io.h"
#include "export/protobuf_json.h"
#include "format/mcap_records.h"
#include "format/ros1_json.h"

namespace export_ {

class JsonSink final : public format::RecordSink {
 public:
  explicit JsonSink(cli::OutputWriter& output) : output_(output) {}

  qv::Result<void, format::Error> schema(format::Schema schema) override;
  qv::Result<void, format::Error> channel(format::Channel channel) override;
  // Writes the message's line, all of it at once, only after its data has decoded.
  qv::Result<void, format::Error> message(const format::McapMessageView& message) override;
  // Appends the message's line to `out` instead of writing it; on failure `out` is left as it was.
  qv::Result<void, format::Error> render(const format::McapMessageView& message, format::JsonText& out);
  // The refusals `message` gives before decoding anything (an unknown channel or schema, a schema
  // JSON cannot render), without rendering.
  qv::Result<void, format::Error> check(const format::McapMessageView& message) const;
  qv::Result<void, format::Error> attachment(format::Attachment) override { return {}; }
  qv::Result<void, format::Error> metadata(std::string, format::StringMap) override { return {}; }

 private:
  // The message's channel and its schema, or the refusal.
  struct Target {
    const format::Channel* channel;
    const format::Schema* schema;
  };
  qv::Result<Target, format::Error> target_of(const format::McapMessageView& message) const;

  cli::OutputWriter& output_;
  std::unordered_map<std::uint16_t, format::Schema> schemas_;
  std::unordered_map<std::uint16_t, format::Channel> channels_;
  std::unordered_map<std::uint16_t, std::string> prefixes_;  // of each channel's lines
  format::Ros1DecoderCache ros1_;
  ProtobufDecoder protobuf_;
  format::JsonText line_;      // reused from message to message
  std::string protobuf_text_;  // likewise
};

}  // namespace export_
