/*
 * Serves a recording as export downloads, and builds the recordings and encoded bytes that tests
 * compare against. A POST to the stream route stores its body and answers with a link carrying
 * that body's number; a GET of the link reads the stored body for format and time range and
 * encodes the recording anew. Faults are set by the same number: a refused POST, a shortened body
 * or a connection cut part way. One mutex guards the stored bodies, the fault tables and the
 * download count.
 */
#include "support/export_server.h"

#include <cstring>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <memory>

#include "format/bag_writer.h"
#include "format/file.h"

namespace qvtest {

// Each step adds one message per channel at the same log time, so 5 steps give 10 messages over 4
// seconds. The payload is filler bytes, not an encoding of the schemas.
Recording Recording::sample(std::size_t steps, std::size_t payload, std::uint64_t first) {
  Recording r;
  r.schemas = {{1, "std_msgs/String", "ros1msg", {'s', 't', 'r', 'i', 'n', 'g', ' ', 'd', 'a', 't', 'a', '\n'}},
               {2, "pkg/Pair", "ros1msg", {'u', 'i', 'n', 't', '3', '2', ' ', 'a', '\n'}}};
  r.channels = {{0, 1, "/chatter", "ros1", {{"callerid", "/talker"}}}, {3, 2, "/pairs", "ros1", {}}};
  // The fixed seed makes the bytes the same on every run, and it carries on from message to
  // message so that payloads differ.
  std::uint32_t seed = 12345;
  for (std::size_t i = 0; i < steps; ++i) {
    for (const auto& c : r.channels) {
      format::McapMessage m;
      m.channel_id = c.id;
      m.sequence = static_cast<std::uint32_t>(i);
      m.log_time = first + i * 1'000'000'000ull;
      m.publish_time = m.log_time - 5;
      m.data.resize(payload);
      for (auto& b : m.data) {
        seed = seed * 1103515245u + 12345u;
        // Takes bits 16 to 23, because the low bits of this kind of generator repeat after short
        // cycles. The unsigned product wraps by definition, so the sequence is the same
        // everywhere.
        b = static_cast<std::uint8_t>(seed >> 16);
      }
      r.messages.push_back(std::move(m));
    }
  }
  r.attachments = {{first, first - 1, "calibration.yaml", "text/yaml", {'k', ':', ' ', '1', '\n'}}};
  r.metadata = {{"device", {{"name", "robot-7"}, {"serial", "A12"}}}};
  return r;
}

namespace {

// Both bounds are inclusive and a missing one is open: 10 to 20 keeps messages at 10 and at 20.
bool in_range(std::uint64_t t, std::optional<std::uint64_t> start, std::optional<std::uint64_t> end) {
  return (!start || t >= *start) && (!end || t <= *end);
}

// The range filters messages only. Attachments, metadata, schemas and channels are written
// regardless, so a range that matches nothing still gives a complete file. Schemas go before
// channels and channels before messages, as MCAP requires of records that refer to one another.
std::string mcap_bytes(const Recording& rec, std::optional<std::uint64_t> start, std::optional<std::uint64_t> end,
                       format::McapCompression compression) {
  std::vector<std::uint8_t> out;
  {
    auto w = format::McapWriter::create(std::make_unique<format::MemoryOutput>(out), compression);
    for (const auto& a : rec.attachments) (void)w->attachment(a);
    for (const auto& [name, entries] : rec.metadata) (void)w->metadata(name, entries);
    for (const auto& s : rec.schemas) (void)w->schema(s);
    for (const auto& c : rec.channels) (void)w->channel(c);
    for (const auto& m : rec.messages) {
      if (in_range(m.log_time, start, end)) (void)w->message(m);
    }
    (void)w->finish();
  }
  return std::string(out.begin(), out.end());
}

std::string bag_bytes(const Recording& rec, std::optional<std::uint64_t> start, std::optional<std::uint64_t> end) {
  std::vector<std::uint8_t> out;
  {
    auto w = format::RosbagWriter::create(std::make_unique<format::MemoryOutput>(out));
    for (const auto& c : rec.channels) {
      format::RosbagConnection conn;
      // The channel id serves as the connection id, which lets the messages below pass their
      // channel_id unchanged.
      conn.conn = c.id;
      conn.topic = c.topic;
      for (const auto& s : rec.schemas) {
        if (s.id == c.schema_id) {
          conn.type = s.name;
          conn.message_definition.assign(s.data.begin(), s.data.end());
        }
      }
      // The sums of the definitions, as readers that check them compute them.
      conn.md5sum =
          conn.type == "std_msgs/String" ? "992ce8a1687cec8c8bd883ec73ca41d1" : "a5233fa4f3f6e00d1d85da1779d19d1e";
      (void)w->connection(std::move(conn));
    }
    for (const auto& m : rec.messages) {
      if (in_range(m.log_time, start, end)) {
        (void)w->message(
            format::RosbagMessage{m.channel_id, m.log_time, format::BagBytes(m.data.begin(), m.data.end())});
      }
    }
    (void)w->finish();
  }
  return std::string(out.begin(), out.end());
}

}  // namespace

// Message i is logged at i + 1 seconds and holds a ROS 1 string: "abc" becomes the length 3 in
// four bytes, then the three characters.
Recording Recording::strings(std::size_t n, const std::function<std::string(std::size_t)>& text) {
  Recording r;
  r.schemas = {{1, "std_msgs/String", "ros1msg", {'s', 't', 'r', 'i', 'n', 'g', ' ', 'd', 'a', 't', 'a', '\n'}}};
  r.channels = {{1, 1, "/chatter", "ros1", {}}};
  for (std::size_t i = 0; i < n; ++i) {
    const std::string t = text(i);
    format::McapMessage m{1, static_cast<std::uint32_t>(i), 1000000000ull * (i + 1), 1000000000ull * (i + 1), {}};
    const auto len = static_cast<std::uint32_t>(t.size());
    m.data.resize(4);
    std::memcpy(m.data.data(), &len, 4);
    m.data.insert(m.data.end(), t.begin(), t.end());
    r.messages.push_back(std::move(m));
  }
  return r;
}

// Gives the JSON lines that match strings() called with the same arguments, so `text` must return
// the same value for the same index. It is inserted without escaping and must hold no quotes,
// backslashes or control characters.
std::string Recording::string_lines(std::size_t n, const std::function<std::string(std::size_t)>& text) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string t = std::to_string(i + 1) + ".000000000";
    out += "{\"topic\":\"/chatter\",\"sequence\":" + std::to_string(i) + ",\"log_time\":" + t +
           ",\"publish_time\":" + t + ",\"data\":{\"data\":\"" + text(i) + "\"}}\n";
  }
  return out;
}

// Any format other than "bag1" gives MCAP. The compression applies to MCAP only.
std::string export_bytes(const Recording& rec, const std::string& output_format, std::optional<std::uint64_t> start,
                         std::optional<std::uint64_t> end, format::McapCompression compression) {
  if (output_format == "bag1") return bag_bytes(rec, start, end);
  return mcap_bytes(rec, start, end, compression);
}

std::string dataset_member_json(const std::string& id) {
  const nlohmann::json episode = {{"id", id},
                                  {"version", 1},
                                  {"latestVersion", 1},
                                  {"projectId", "p"},
                                  {"startTime", "2023-11-14T22:13:20Z"},
                                  {"endTime", "2023-11-14T22:13:25Z"},
                                  {"createdAt", "c"}};
  return nlohmann::json{{"addedAt", "a"}, {"addedInVersion", 1}, {"episode", episode}}.dump();
}

// Accepts UTC times ending in "Z" and returns nullopt for an offset such as "+01:00" or trailing
// text. The %n stores how far the scan got and does not count towards the six fields.
std::optional<std::uint64_t> rfc3339_nanos(const std::string& text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0, used = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &sec, &used) != 6)
    return std::nullopt;
  std::uint64_t nanos = 0;
  std::size_t i = static_cast<std::size_t>(used);
  if (i < text.size() && text[i] == '.') {
    std::uint64_t scale = 100'000'000;
    // Each digit is worth a tenth of the one before: ".25" adds 200,000,000 and 50,000,000. After
    // nine digits the scale is 0, so further digits add nothing.
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, scale /= 10) nanos += (text[i] - '0') * scale;
  }
  if (text.substr(i) != "Z") return std::nullopt;
  using namespace std::chrono;
  const sys_days day{year{y} / month{static_cast<unsigned>(mo)} / static_cast<unsigned>(d)};
  const auto t = day + hours(h) + minutes(mi) + seconds(sec);
  return static_cast<std::uint64_t>(duration_cast<nanoseconds>(t.time_since_epoch()).count()) + nanos;
}

ExportServer::ExportServer(FakePlatform& platform, Recording rec) : platform_(platform), rec_(std::move(rec)) {
  platform_.on("POST", "/v1/data/stream", [this](const RecordedRequest& req) {
    std::lock_guard<std::mutex> g(mutex_);
    const std::size_t n = bodies_.size();
    // The body is stored before the refusal check, so a refused attempt uses up its number: after
    // refusing attempt 0, the next link ends in 1.
    bodies_.push_back(req.body);
    if (auto r = refusals_.find(n); r != refusals_.end()) return r->second;
    return Reply::json(
        200, R"({"link":")" + platform_.base_url() + "/signed/export/" + std::to_string(n) + "?sig=secret\"}");
  });
  // Download routes are registered up front for attempts 0 to 63; a later attempt would get a link
  // without a route.
  for (std::size_t n = 0; n < 64; ++n) {
    platform_.on("GET", "/signed/export/" + std::to_string(n),
                 [this, n](const RecordedRequest&) { return answer_get(n); });
  }
}

Reply ExportServer::answer_get(std::size_t n) {
  std::string body;
  std::optional<Cut> cut;
  {
    std::lock_guard<std::mutex> g(mutex_);
    ++gets_;
    auto j = nlohmann::json::parse(bodies_.at(n));
    std::optional<std::uint64_t> start, end;
    if (j.contains("start")) start = rfc3339_nanos(j["start"].get<std::string>());
    if (j.contains("end")) end = rfc3339_nanos(j["end"].get<std::string>());
    if (start && j.contains("replayPolicy") && j.contains("replayLookbackSeconds")) {
      // Replay moves the start back: 100 seconds with a lookback of 30 starts at 70. A lookback
      // longer than the start gives 0, since the unsigned subtraction would wrap.
      const auto lookback = static_cast<std::uint64_t>(j["replayLookbackSeconds"].get<double>() * 1e9);
      *start = *start > lookback ? *start - lookback : 0;
    }
    body = export_bytes(rec_, j.value("outputFormat", "mcap"), start, end);
    if (auto c = cuts_.find(n); c != cuts_.end()) cut = c->second;
    // A shortened body goes out as a normal, complete reply, unlike a cut. It is applied first, so
    // a cut is given the shortened size.
    if (auto s = shortened_.find(n); s != shortened_.end()) body.resize(std::min(body.size(), s->second));
  }
  Reply r;
  r.content_type = "application/octet-stream";
  if (!cut) {
    r.body = std::move(body);
    return r;
  }
  // The cut function gets the body size and returns how many bytes to send, limited to that size.
  // 40,000 bytes go out as pieces of 16,384, 16,384 and 7,232.
  body.resize(std::min(body.size(), (*cut)(body.size())));
  // Sent in pieces, then the connection closes without the body's end.
  for (std::size_t at = 0; at < body.size(); at += 16384) r.chunks.push_back(body.substr(at, 16384));
  r.cut = true;
  return r;
}

// The cut stays in place for its attempt, so every GET of that link is cut, not just the first.
void ExportServer::cut(std::size_t attempt, Cut at) {
  std::lock_guard<std::mutex> g(mutex_);
  cuts_[attempt] = std::move(at);
}

void ExportServer::shorten(std::size_t attempt, std::size_t bytes) {
  std::lock_guard<std::mutex> g(mutex_);
  shortened_[attempt] = bytes;
}

// Must be set before the POST with that number arrives, because the refusal is looked up only
// then.
void ExportServer::refuse(std::size_t attempt, Reply reply) {
  std::lock_guard<std::mutex> g(mutex_);
  refusals_[attempt] = std::move(reply);
}

std::vector<std::string> ExportServer::stream_bodies() const {
  std::lock_guard<std::mutex> g(mutex_);
  return bodies_;
}

std::size_t ExportServer::gets() const {
  std::lock_guard<std::mutex> g(mutex_);
  return gets_;
}

}  // namespace qvtest
