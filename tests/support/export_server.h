// The platform's export streams, served by a FakePlatform: POST /v1/data/stream records the request
// and links to /signed/export/N; the GET of link N answers with the export of a fixed recording
// limited to the request's start and end (both inclusive, as the platform cuts them), in the
// request's output format, and, when the test planned it, cut off after some bytes. A request with
// a replay policy and lookback gets the messages of the lookback before its start too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "format/mcap_records.h"
#include "format/mcap_writer.h"
#include "support/fake_platform.h"

namespace qvtest {

struct Recording {
  std::vector<format::Schema> schemas;
  std::vector<format::Channel> channels;
  std::vector<format::McapMessage> messages;  // in log-time order
  std::vector<format::Attachment> attachments;
  std::vector<std::pair<std::string, format::StringMap>> metadata;

  // Two topics on two schemas; at each of `steps` log times (1 s apart from `first`) one message
  // per topic, so every time is shared by two messages; `payload` bytes each, pseudo-random; one
  // attachment and one metadata record.
  static Recording sample(std::size_t steps, std::size_t payload = 64,
                          std::uint64_t first = 1'700'000'000'000'000'000ull);

  // `n` ROS 1 std_msgs/String messages on "/chatter", the i-th (0-based) at i + 1 s with the text
  // `text(i)`; and the JSON lines they render into.
  static Recording strings(std::size_t n, const std::function<std::string(std::size_t)>& text);
  static std::string string_lines(std::size_t n, const std::function<std::string(std::size_t)>& text);
};

// The export of `rec` as the platform would send it: "mcap" (lz4 chunks, attachments and metadata
// with every export) or "bag1" (a connection per channel, messages only).
std::string export_bytes(const Recording& rec, const std::string& output_format, std::optional<std::uint64_t> start,
                         std::optional<std::uint64_t> end,
                         format::McapCompression compression = format::McapCompression::Lz4);

// A member of a dataset version's episode list whose window lies inside the sample recording's
// default times.
std::string dataset_member_json(const std::string& id);

// Nanoseconds since the epoch of the RFC 3339 texts the client sends ("...T12:00:00.5Z").
std::optional<std::uint64_t> rfc3339_nanos(const std::string& text);

class ExportServer {
 public:
  ExportServer(FakePlatform& platform, Recording rec);

  // Body bytes the n-th GET (0-based) sends before its connection closes: a function of the full
  // length of that answer.
  using Cut = std::function<std::size_t(std::size_t full)>;
  void cut(std::size_t attempt, Cut at);
  void cut_at(std::size_t attempt, std::size_t bytes) {
    cut(attempt, [bytes](std::size_t) { return bytes; });
  }
  void cut_fraction(std::size_t attempt, double f) {
    cut(attempt, [f](std::size_t full) { return static_cast<std::size_t>(static_cast<double>(full) * f); });
  }
  // The n-th GET sends only a prefix, but ends its body cleanly (a damaged export).
  void shorten(std::size_t attempt, std::size_t bytes);
  // Answers the n-th POST with this reply instead of a link.
  void refuse(std::size_t attempt, Reply reply);

  const Recording& recording() const { return rec_; }
  Recording& recording() { return rec_; }
  std::vector<std::string> stream_bodies() const;  // the POST bodies, in order
  std::size_t gets() const;

 private:
  Reply answer_get(std::size_t n);

  FakePlatform& platform_;
  Recording rec_;
  mutable std::mutex mutex_;
  std::vector<std::string> bodies_;
  std::map<std::size_t, Cut> cuts_;
  std::map<std::size_t, std::size_t> shortened_;
  std::map<std::size_t, Reply> refusals_;
  std::size_t gets_ = 0;
};

}  // namespace qvtest
