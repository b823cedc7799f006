/*
 * Answers sign-in, upload, catalogue and dataset requests from recordings held in memory. The
 * constructor registers the routes. An upload takes two steps: a POST announces a file name and
 * gets a numbered link, then a PUT to that link is read as MCAP and stored. The listing routes
 * build their JSON from the stored recordings on each request, so a new upload shows at once as a
 * recording, an episode and a dataset member. One mutex guards the names and the stored
 * recordings; handlers take it, and the JSON helpers rely on their caller holding it.
 */
#include "support/demo_platform.h"

#include <ctime>

#include <nlohmann/json.hpp>

#include "format/file.h"
#include "format/mcap_read.h"
#include "format/mcap_writer.h"

namespace qvtest {
namespace {

// The fixed projects and devices replies below spell this id out again, so a change here has to be
// made there too.
constexpr const char* kProject = "prj-1";
constexpr const char* kDataset = "ds-1";

// "2024-01-01T00:00:00Z", with the nanoseconds when there are any.
std::string rfc3339(std::uint64_t nanos) {
  const std::time_t secs = static_cast<std::time_t>(nanos / 1'000'000'000ull);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string out = text;
  // strftime has no field for fractions, so they are added by hand, padded to nine digits: 5
  // nanoseconds past the second gives ".000000005". A whole second gets no fraction.
  if (const auto frac = nanos % 1'000'000'000ull; frac != 0) {
    char digits[16];
    std::snprintf(digits, sizeof digits, ".%09llu", static_cast<unsigned long long>(frac));
    out += digits;
  }
  return out + "Z";
}

// Keeps every record of an uploaded MCAP file.
class Collect final : public format::RecordSink {
 public:
  // Holds a reference, so the Recording must outlive the sink.
  explicit Collect(Recording& into) : r_(into) {}
  qv::Result<void, format::Error> schema(format::Schema s) override {
    r_.schemas.push_back(std::move(s));
    return {};
  }
  qv::Result<void, format::Error> channel(format::Channel c) override {
    r_.channels.push_back(std::move(c));
    return {};
  }
  qv::Result<void, format::Error> message(const format::McapMessageView& m) override {
    r_.messages.push_back(format::McapMessage::of(m));
    return {};
  }
  qv::Result<void, format::Error> attachment(format::Attachment a) override {
    r_.attachments.push_back(std::move(a));
    return {};
  }
  qv::Result<void, format::Error> metadata(std::string name, format::StringMap entries) override {
    r_.metadata.emplace_back(std::move(name), std::move(entries));
    return {};
  }

 private:
  Recording& r_;
};

// A ROS 1 string is a four-byte little-endian length followed by the characters, with no
// terminator. "hello 0" becomes 07 00 00 00 and seven characters, 11 bytes in all.
std::vector<std::uint8_t> ros1_string(const std::string& s) {
  std::vector<std::uint8_t> out(4 + s.size());
  const auto n = static_cast<std::uint32_t>(s.size());
  for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n >> (8 * i));
  std::copy(s.begin(), s.end(), out.begin() + 4);
  return out;
}

}  // namespace

// The handlers capture `this`, so the object must stay alive and in place for as long as the
// platform can call them. The export server starts with an empty recording, which is what it
// streams until the first MCAP upload.
DemoPlatform::DemoPlatform(FakePlatform& platform) : platform_(platform), exports_(platform, Recording{}) {
  platform_.on("GET", "/v1/me",
               Reply::json(200, R"({"email":"demo@example.com","emailVerified":true,"orgId":"org-1",)"
                                R"("orgSlug":"demo","admin":false})"));
  // The device code is authorized at once.
  platform_.on("POST", "/v1/auth/device-code",
               Reply::json(200, R"({"deviceCode":"dev-1","userCode":"ABCD-EFGH",)"
                                R"("verificationUri":"https://example.com/activate",)"
                                R"("verificationUriComplete":"https://example.com/activate?code=ABCD-EFGH",)"
                                R"("expiresIn":600,"interval":1})"));
  // Neither this reply nor the sign-in reply looks at the request, so the first poll succeeds and
  // any id token gets the same session token.
  platform_.on("POST", "/v1/auth/token", Reply::json(200, R"({"idToken":"id-token-1"})"));
  platform_.on("POST", "/v1/signin", Reply::json(200, R"({"bearerToken":"demo-session-token"})"));
  platform_.on("GET", "/v1/projects", Reply::json(200, R"([{"id":"prj-1","name":"Demo project","orgMemberCount":1}])"));
  platform_.on("GET", "/v1/devices",
               Reply::json(200, R"([{"id":"dev-1","name":"robot-1","projectId":"prj-1",)"
                                R"("createdAt":"2024-01-01T00:00:00Z","updatedAt":"2024-01-01T00:00:00Z",)"
                                R"("properties":{}}])"));
  platform_.on("POST", "/v1/data/upload", [this](const RecordedRequest& req) { return upload_link(req); });

  // The query is ignored: limits, offsets and filters change nothing, and the list runs from the
  // oldest upload to the newest.
  platform_.on("GET", "/v1/recordings", [this](const RecordedRequest&) {
    std::lock_guard<std::mutex> g(mutex_);
    std::string body = "[";
    for (std::size_t i = 0; i < stored_.size(); ++i) body += (i ? "," : "") + recording_json(stored_[i]);
    return Reply::json(200, body + "]");
  });
  platform_.on("GET", "/v1/data/topics", [this](const RecordedRequest& req) {
    std::lock_guard<std::mutex> g(mutex_);
    nlohmann::json topics = nlohmann::json::array();
    for (const Stored& s : stored_) {
      if (req.query().find("recordingId=" + s.id) == std::string::npos) continue;
      for (const auto& c : s.recording.channels) {
        std::string schema_name, schema_encoding;
        // A channel names its schema by id. When none matches, both schema fields stay empty and
        // the topic is still listed.
        for (const auto& sc : s.recording.schemas) {
          if (sc.id == c.schema_id) {
            schema_name = sc.name;
            schema_encoding = sc.encoding;
          }
        }
        topics.push_back({{"topic", c.topic},
                          {"encoding", c.message_encoding},
                          {"schemaName", schema_name},
                          {"schemaEncoding", schema_encoding},
                          {"version", "1"}});
      }
    }
    return Reply::json(200, topics.dump());
  });

  platform_.on("GET", "/v1/episodes", [this](const RecordedRequest&) {
    std::lock_guard<std::mutex> g(mutex_);
    return Reply::json(200, R"({"episodes":)" + episodes_json() + "}");
  });
  // The one dataset, holding an episode per recording.
  auto dataset = [this] {
    // The lambda takes the lock itself, so a handler that calls it must not hold mutex_ already:
    // std::mutex cannot be locked twice by one thread.
    std::lock_guard<std::mutex> g(mutex_);
    return nlohmann::json{{"id", kDataset},
                          {"projectId", kProject},
                          {"name", "Demo dataset"},
                          {"episodeCount", stored_.size()},
                          {"createdAt", "2024-01-01T00:00:00Z"},
                          {"updatedAt", "2024-01-01T00:00:00Z"}};
  };
  platform_.on("GET", "/v1/datasets", [dataset](const RecordedRequest&) {
    // array() makes the one-element list explicit; with plain braces a single value can be taken
    // as a copy of itself instead of a list.
    return Reply::json(200, nlohmann::json::array({dataset()}).dump());
  });
  platform_.on("GET", std::string("/v1/datasets/") + kDataset,
               [dataset](const RecordedRequest&) { return Reply::json(200, dataset().dump()); });
  platform_.on("GET", std::string("/v1/datasets/") + kDataset + "/versions", [this](const RecordedRequest&) {
    std::lock_guard<std::mutex> g(mutex_);
    // Version 1 is the only one, and its episode count is the number of recordings stored now, so
    // it grows with uploads instead of staying as committed.
    return Reply::json(
        200,
        nlohmann::json{
            {"versions",
             {{{"versionNumber", 1}, {"committedAt", "2024-01-02T00:00:00Z"}, {"episodeCount", stored_.size()}}}}}
            .dump());
  });
  platform_.on("GET", std::string("/v1/datasets/") + kDataset + "/versions/1/episodes", [this](const RecordedRequest&) {
    std::lock_guard<std::mutex> g(mutex_);
    std::string members = "[";
    for (std::size_t i = 0; i < stored_.size(); ++i) {
      // episode_json returns finished text, so the member object is joined as strings; putting
      // that text into a json value would quote it as a string.
      members += std::string(i ? "," : "") +
                 R"({"addedAt":"2024-01-02T00:00:00Z","addedInVersion":1,"hasMissingRecordings":false,)" +
                 R"("episode":)" + episode_json(stored_[i]) + "}";
    }
    return Reply::json(200, R"({"episodes":)" + members + "]}");
  });
}

// Reserves the next upload number by appending the file name, then opens a PUT route for that
// number. The first upload gets /storage/upload/0 and the request id req-1. Names must only be
// appended, because each route keeps its index into them.
Reply DemoPlatform::upload_link(const RecordedRequest& req) {
  std::lock_guard<std::mutex> g(mutex_);
  const std::size_t n = pending_names_.size();
  std::string name = "upload.mcap";
  // With exceptions turned off, a malformed body parses to a discarded value that is not an
  // object, so the default name stays. The type checks come in this order because contains and the
  // lookup need an object.
  if (auto j = nlohmann::json::parse(req.body, nullptr, false);
      j.is_object() && j.contains("filename") && j["filename"].is_string()) {
    name = j["filename"].get<std::string>();
  }
  pending_names_.push_back(name);
  const std::string path = "/storage/upload/" + std::to_string(n);
  // The route must exist before the link goes out, since the client may use it at once. The query
  // is part of the link only, not of the registered path.
  platform_.on("PUT", path, [this, n](const RecordedRequest& put) { return receive(n, put); });
  return Reply::json(200, nlohmann::json{{"link", platform_.base_url() + path + "?sig=demo"},
                                         {"requestId", "req-" + std::to_string(n + 1)}}
                              .dump());
}

// Reads the body into a local Stored before taking the lock, so a failed read leaves the shared
// lists untouched. Such an upload still gets a 200, and the client sees success although nothing
// is listed.
Reply DemoPlatform::receive(std::size_t n, const RecordedRequest& req) {
  Stored s;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(req.body.data());
  format::MemoryInput in(std::span<const std::uint8_t>(bytes, req.body.size()));
  Collect sink(s.recording);
  // Only MCAP files are indexed here; anything else is kept out of the catalogue.
  if (auto read = format::read_mcap_inner(in, sink, false); !read) return Reply::empty(200);
  std::lock_guard<std::mutex> g(mutex_);
  // Ids follow the order in which PUTs are stored, names the order in which uploads were
  // announced. If upload 1 arrives before upload 0, it becomes rec-1 but keeps its own file name.
  s.id = "rec-" + std::to_string(stored_.size() + 1);
  s.path = pending_names_.at(n);
  s.size = req.body.size();
  // Messages need not be in time order, so the whole list is scanned. Both ends begin at the first
  // message because a start of 0 would win every comparison. Without messages both stay 0, shown
  // as 1970-01-01T00:00:00Z.
  if (!s.recording.messages.empty()) {
    s.start = s.recording.messages.front().log_time;
    s.end = s.recording.messages.front().log_time;
    for (const auto& m : s.recording.messages) {
      s.start = std::min(s.start, m.log_time);
      s.end = std::max(s.end, m.log_time);
    }
  }
  // The export streams serve the newest upload.
  exports_.recording() = s.recording;
  // The move comes last, after the export server has been given the recording, because it takes
  // the contents out of `s`.
  stored_.push_back(std::move(s));
  return Reply::empty(200);
}

std::size_t DemoPlatform::recording_count() const {
  std::lock_guard<std::mutex> g(mutex_);
  return stored_.size();
}

// Takes no lock; the caller holds mutex_. The device id and name match the single entry of the
// devices reply.
std::string DemoPlatform::recording_json(const Stored& s) const {
  return nlohmann::json{{"id", s.id},
                        {"path", s.path},
                        {"size", s.size},
                        {"createdAt", "2024-01-01T00:00:00Z"},
                        {"importedAt", "2024-01-01T00:00:01Z"},
                        {"start", rfc3339(s.start)},
                        {"end", rfc3339(s.end)},
                        {"importStatus", "complete"},
                        {"site", {{"name", "Demo site"}, {"id", "site-1"}}},
                        {"edgeSite", nullptr},
                        {"device", {{"name", "robot-1"}, {"id", "dev-1"}}},
                        {"key", ""},
                        {"sessionId", nullptr},
                        {"projectId", kProject}}
      .dump();
}

std::string DemoPlatform::episode_json(const Stored& s) const {
  // Drops the four characters of "rec-", so rec-3 gives ep-3. The prefix set when an upload is
  // stored must keep that length.
  return nlohmann::json{{"id", "ep-" + s.id.substr(4)},
                        {"version", 1},
                        {"latestVersion", 1},
                        {"properties", nlohmann::json::object()},
                        {"projectId", kProject},
                        {"startTime", rfc3339(s.start)},
                        {"endTime", rfc3339(s.end)},
                        {"recordings",
                         {{{"id", s.id},
                           {"path", s.path},
                           {"start", rfc3339(s.start)},
                           {"end", rfc3339(s.end)},
                           {"deviceId", "dev-1"},
                           {"available", true}}}},
                        {"hasMissingRecordings", false},
                        {"createdAt", "2024-01-02T00:00:00Z"}}
      .dump();
}

std::string DemoPlatform::episodes_json() const {
  std::string out = "[";
  for (std::size_t i = 0; i < stored_.size(); ++i) out += (i ? "," : "") + episode_json(stored_[i]);
  return out + "]";
}

// Writes two messages per step with the same time, so the default 20 steps give 40 messages
// spanning 19 seconds. With 0 steps the file still has its schemas, channels and metadata.
std::string DemoPlatform::sample_mcap(std::size_t steps) {
  std::vector<std::uint8_t> out;
  {
    // The writer fills `out` through a reference and lives in its own block, so it is finished and
    // destroyed before `out` is read.
    auto w = format::McapWriter::create(std::make_unique<format::MemoryOutput>(out), format::McapCompression::Zstd);
    const std::string chatter_def = "string data\n";
    const std::string pair_def = "uint32 a\n";
    (void)w->schema({1, "std_msgs/String", "ros1msg", {chatter_def.begin(), chatter_def.end()}});
    (void)w->schema({2, "demo_msgs/Counter", "ros1msg", {pair_def.begin(), pair_def.end()}});
    (void)w->channel({1, 1, "/chatter", "ros1", {{"callerid", "/talker"}}});
    (void)w->channel({2, 2, "/counter", "ros1", {}});
    const std::uint64_t first = 1'704'067'200'000'000'000ull;  // 2024-01-01T00:00:00Z
    for (std::size_t i = 0; i < steps; ++i) {
      const std::uint64_t t = first + i * 1'000'000'000ull;
      auto text = ros1_string("hello " + std::to_string(i));
      (void)w->message(format::McapMessageView{1, static_cast<std::uint32_t>(i), t, t, text});
      std::vector<std::uint8_t> count(4);
      // Encodes the uint32 low byte first, as ROS 1 does: step 258 gives 02 01 00 00.
      for (int b = 0; b < 4; ++b) count[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(i >> (8 * b));
      (void)w->message(format::McapMessageView{2, static_cast<std::uint32_t>(i), t, t, count});
    }
    (void)w->metadata("device", {{"name", "robot-1"}});
    (void)w->finish();
  }
  return std::string(out.begin(), out.end());
}

}  // namespace qvtest
