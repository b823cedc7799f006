// Renders long MCAP streams into JSON lines in a child process under an address-space limit: the
// rendering holds the pipe, one download chunk and the record at hand, never the recording, so a
// 1 GiB stream fits in the same few megabytes as a 16 MiB one. Built without AddressSanitizer,
// which cannot run under such a limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "export/json_export.h"
#include "limited_child.h"

namespace {

using qvtest::run_limited;

void put_u16(std::string& s, std::uint16_t v) { s.append(reinterpret_cast<const char*>(&v), 2); }
void put_u32(std::string& s, std::uint32_t v) { s.append(reinterpret_cast<const char*>(&v), 4); }
void put_u64(std::string& s, std::uint64_t v) { s.append(reinterpret_cast<const char*>(&v), 8); }
void put_text(std::string& s, std::string_view t) {
  put_u32(s, static_cast<std::uint32_t>(t.size()));
  s.append(t);
}
std::string record(std::uint8_t op, const std::string& body) {
  std::string r(1, static_cast<char>(op));
  put_u64(r, body.size());
  return r + body;
}

// An MCAP stream made while it is downloaded: `messages` ROS 1 messages of `size` bytes each (a
// uint8[] of size - 4), handed out one 1 MiB chunk at a time, never held whole.
class Generated {
 public:
  Generated(std::uint64_t messages, std::uint32_t size) : messages_(messages), size_(size) {
    pending_ = "\x89MCAP0\r\n";
    std::string header;
    put_text(header, "");
    put_text(header, "generated");
    pending_ += record(0x01, header);
    std::string schema;
    put_u16(schema, 1);
    put_text(schema, "pkg/Blob");
    put_text(schema, "ros1msg");
    put_text(schema, "uint8[] data\n");
    pending_ += record(0x03, schema);
    std::string channel;
    put_u16(channel, 1);
    put_u16(channel, 1);
    put_text(channel, "/blob");
    put_text(channel, "ros1");
    put_u32(channel, 0);
    pending_ += record(0x04, channel);
  }

  export_::NextChunk next() {
    return [this]() -> qv::Result<std::optional<std::string>, api::ApiError> {
      while (pending_.size() < (1u << 20) && !ended_) more();
      if (pending_.empty()) return std::optional<std::string>();
      const std::size_t n = std::min<std::size_t>(pending_.size(), 1u << 20);
      std::string chunk = pending_.substr(0, n);
      pending_.erase(0, n);
      return std::optional<std::string>(std::move(chunk));
    };
  }

 private:
  void more() {
    if (sent_ == messages_) {
      pending_ += record(0x0F, std::string(4, '\0'));  // data end, its CRC not given
      pending_ += record(0x02, std::string(20, '\0'));  // footer without a summary
      pending_ += "\x89MCAP0\r\n";
      ended_ = true;
      return;
    }
    std::string body;
    put_u16(body, 1);
    put_u32(body, static_cast<std::uint32_t>(sent_));
    put_u64(body, sent_);
    put_u64(body, sent_);
    put_u32(body, size_ - 4);
    body.append(size_ - 4, static_cast<char>(sent_));
    pending_ += record(0x05, body);
    ++sent_;
  }

  std::uint64_t messages_;
  std::uint32_t size_;
  std::uint64_t sent_ = 0;
  bool ended_ = false;
  std::string pending_;
};

class Discard final : public cli::OutputWriter {
 public:
  std::uint64_t bytes = 0;
  std::uint64_t lines = 0;
  qv::Result<void, std::error_code> write_all(std::string_view b) override {
    bytes += b.size();
    lines += static_cast<std::uint64_t>(std::count(b.begin(), b.end(), '\n'));
    return {};
  }
  qv::Result<void, std::error_code> flush() override { return {}; }
};

int render(std::uint64_t messages, std::uint32_t size) {
  Generated stream(messages, size);
  Discard out;
  export_::NoopProgress quiet;
  auto r = export_::render_mcap_json_stream(stream.next(), out, quiet);
  if (!r) {
    std::fprintf(stderr, "%s\n", r.error().text().c_str());
    return 2;
  }
  if (out.lines != messages) return 3;
  // Each line holds the Base64 of its bytes.
  if (out.bytes < messages * ((size - 4) / 3 * 4)) return 4;
  return 0;
}

TEST(JsonExportMemoryLimit, LongStreamsFitInTheSameMemory) {
  run_limited([] { return render(16, 1 << 20); });     // 16 MiB
  run_limited([] { return render(1024, 1 << 20); });   // 1 GiB of 1 MiB messages
  run_limited([] { return render(1 << 20, 256); });    // 256 MiB of small ones
}

}  // namespace
