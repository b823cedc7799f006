// Test helper: a sink that writes each record as one line of text, in the form the fixture
// script writes its expectations.
#pragma once

#include <fmt/format.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "format/mcap_records.h"

namespace format::testing {

// Two lowercase digits a byte with nothing between them, so 0x0a 0xff gives "0aff". No bytes give
// "-", which keeps the field's place in a line split at spaces.
inline std::string hex(std::span<const uint8_t> b) {
  if (b.empty()) return "-";
  std::string s;
  for (uint8_t c : b) s += fmt::format("{:02x}", c);
  return s;
}

// Pairs come in the map's own order as "k=v" with commas between, such as "a=1,b=2". Nothing is
// escaped.
inline std::string map_text(const StringMap& m) {
  if (m.empty()) return "-";
  std::string s;
  for (const auto& [k, v] : m) s += (s.empty() ? "" : ",") + k + "=" + v;
  return s;
}

class TextSink : public RecordSink {
 public:
  std::vector<std::string> lines;
  // Accepted messages only; the size of this list is also the index of the next message call.
  std::vector<McapMessage> messages;
  // When set, the message call with this index (0-based) fails with `fail_with`.
  int fail_at_message = -1;
  Error fail_with = Error::message("sink refused the message");

  qv::Result<void, Error> schema(Schema s) override {
    lines.push_back(fmt::format("schema {} {} {} {}", s.id, s.name, s.encoding, hex(s.data)));
    return {};
  }
  qv::Result<void, Error> channel(Channel c) override {
    lines.push_back(
        fmt::format("channel {} {} {} {} {}", c.id, c.schema_id, c.topic, c.message_encoding, map_text(c.metadata)));
    return {};
  }
  qv::Result<void, Error> message(const McapMessageView& m) override {
    // The default of -1 matches no size, so nothing fails. A refused message adds neither a line
    // nor an entry, so the index stays and a repeated call fails again.
    if (static_cast<int>(messages.size()) == fail_at_message) return qv::fail(fail_with);
    lines.push_back(
        fmt::format("message {} {} {} {} {}", m.channel_id, m.sequence, m.log_time, m.publish_time, hex(m.data)));
    messages.push_back(McapMessage::of(m));
    return {};
  }
  qv::Result<void, Error> attachment(Attachment a) override {
    lines.push_back(
        fmt::format("attachment {} {} {} {} {}", a.log_time, a.create_time, a.name, a.media_type, hex(a.data)));
    return {};
  }
  qv::Result<void, Error> metadata(std::string name, StringMap entries) override {
    lines.push_back(fmt::format("metadata {} {}", name, map_text(entries)));
    return {};
  }
};

// Reads in binary mode, so bytes arrive unchanged. A path that cannot be opened gives an empty
// vector, as an empty file does.
inline std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace format::testing
