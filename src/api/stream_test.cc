/*
 * Checks which StreamRequests pass validation, how one reads as JSON and as debug text, and which
 * links check_signed_link accepts. The validation cases start from by_recording, a request that
 * passes, and change a few fields so that one rule decides the outcome. Times come from at, which
 * keeps the wall-clock reading and the offset apart, so a comparison of instants can be told from
 * one of local readings.
 */
#include "api/stream.h"

#include <gtest/gtest.h>

#include <date/date.h>

#include <chrono>
#include <functional>

#include "api/url.h"

namespace api {
namespace {

using namespace std::chrono;

// The time of day is the wall-clock reading at the offset and is stored unshifted: at(day, 12h,
// 7200) reads 12:00 and means 10:00 UTC. floor rounds towards the past, so even a negative time
// leaves a nanosecond part of 0 to 999999999: -1ns gives second -1 and 999999999.
OffsetDateTime at(date::sys_days day, nanoseconds tod, int offset_seconds = 0) {
  auto secs = floor<seconds>(tod);
  return OffsetDateTime{(sys_seconds(day) + secs).time_since_epoch().count(),
                        static_cast<std::uint32_t>((tod - secs).count()), offset_seconds};
}

// The smallest request these tests treat as valid. The output is mcap because compression and
// attachments are refused for bag1, so a case about those starts from a format that allows them.
StreamRequest by_recording() {
  StreamRequest r;
  r.recording_id = std::string("rec");
  r.output_format = std::string("mcap");
  return r;
}

TEST(StreamRequestTest, ValidateReportsTheFirstBrokenRule) {
  using date::literals::operator""_y;
  const auto day = date::sys_days(2024_y / 3 / 1);
  struct Case {
    std::string name;
    std::function<void(StreamRequest&)> edit;
    std::optional<std::string> error;
  };
  const std::vector<Case> cases = {
      {"no selector", [](StreamRequest& r) { r.recording_id.clear(); },
       "either recording-id/key, session-id/session-key, episode-id, or device-id/device-name with "
       "start/end are required"},
      {"recording key only",
       [](StreamRequest& r) {
         r.recording_id.clear();
         r.recording_key = std::string("k");
       },
       std::nullopt},
      {"session key without project, recording given", [](StreamRequest& r) { r.session_key = std::string("s"); },
       "project-id is required when using session-key"},
      {"device name with start only",
       [&](StreamRequest& r) {
         // A start without an end selects no range. Since a device is named, the message is about
         // the missing time rather than the general one about selectors.
         r.recording_id.clear();
         r.device_name = std::string("d");
         r.start = at(day, 0h);
       },
       "start/end are required if device is supplied without recording or session"},
      {"device name with start and an episode",
       [&](StreamRequest& r) {
         // The same half-given range as in the case before, made acceptable by the episode id.
         r.recording_id.clear();
         r.device_name = std::string("d");
         r.start = at(day, 0h);
         r.episode_id = std::string("e");
       },
       std::nullopt},
      {"start equals end",
       [&](StreamRequest& r) {
         r.start = at(day, 1h);
         r.end = at(day, 1h);
       },
       std::nullopt},
      {"end a nanosecond early",
       [&](StreamRequest& r) {
         // 1h - 1ns is second 3599 with nanosecond 999999999, against second 3600 with 0, so the
         // seconds must be compared before the nanoseconds.
         r.start = at(day, 1h);
         r.end = at(day, 1h - 1ns);
       },
       "end must be after or equal to start"},
      {"offsets compared as instants",
       [&](StreamRequest& r) {
         // 12:00 at +02:00 is 10:00 UTC, half an hour before the end. A comparison of
         // local_seconds alone would see 12:00 after 10:30 and refuse the request.
         r.start = at(day, 12h, 2 * 3600);
         r.end = at(day, 10h + 30min);
       },
       std::nullopt},
      {"zstd with bag1",
       [](StreamRequest& r) {
         r.output_format = std::string("bag1");
         r.compression_format = std::string("zstd");
       },
       "compression format is only valid for mcap output"},
      {"empty compression with bag1",
       [](StreamRequest& r) {
         // Setting the option is what counts: an empty text is refused with bag1 just as zstd is.
         r.output_format = std::string("bag1");
         r.compression_format = std::string("");
       },
       "compression format is only valid for mcap output"},
      {"upper-case zstd", [](StreamRequest& r) { r.compression_format = std::string("ZSTD"); },
       "invalid compression format \"ZSTD\": supply \"\", zstd, or lz4"},
      {"quoted with escapes", [](StreamRequest& r) { r.compression_format = std::string("a\"b\\"); },
       "invalid compression format \"a\\\"b\\\\\": supply \"\", zstd, or lz4"},
      {"lz4 with mcap", [](StreamRequest& r) { r.compression_format = std::string("lz4"); }, std::nullopt},
      {"attachments with bag1",
       [](StreamRequest& r) {
         r.output_format = std::string("bag1");
         r.include_attachments = true;
       },
       "include-attachments is only valid for mcap output"},
      {"bad replay policy", [](StreamRequest& r) { r.replay_policy = std::string("all"); },
       "invalid replay policy \"all\": supply \"\" or lastPerChannel"},
      {"negative look-back", [](StreamRequest& r) { r.replay_lookback_seconds = -1; },
       "replay-lookback-seconds must be >= 0"},
      {"zero look-back", [](StreamRequest& r) { r.replay_lookback_seconds = 0; }, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh request for each case, so that no edit leaks into the next.
    StreamRequest r = by_recording();
    c.edit(r);
    auto v = r.validate();
    if (c.error) {
      ASSERT_FALSE(v.ok());
      EXPECT_EQ(v.error(), *c.error);
    } else {
      EXPECT_TRUE(v.ok()) << (v.ok() ? "" : v.error());
    }
  }
}

TEST(StreamRequestTest, JsonKeysInOrderUnderTheirConditions) {
  StreamRequest r;
  r.recording_key = std::string("k");
  r.output_format = std::string("mcap");
  // topics has no omit flag, so an empty list is still written, while the unset recording id,
  // version, times and compression vanish. encode_json ends the text with a newline.
  EXPECT_EQ(*encode_json(r), "{\"recordingKey\":\"k\",\"outputFormat\":\"mcap\",\"topics\":[]}\n");

  using date::literals::operator""_y;
  const auto day = date::sys_days(2024_y / 3 / 1);
  StreamRequest full;
  full.recording_id = std::string("r");
  full.recording_key = std::string("k");
  full.episode_id = std::string("e");
  full.episode_version = 3;
  full.project_id = std::string("p");
  full.device_id = std::string("d");
  full.device_name = std::string("n");
  full.start = at(day, 10h);
  // 30s + 1500ms is 31.5 s, printed as 10:00:31.5. The offset is appended and does not shift the
  // reading.
  full.end = at(day, 10h + 30s + 1500ms, -5 * 3600);
  full.output_format = std::string("mcap");
  // Present but empty must come out as an empty text, because this field is dropped only when the
  // option is absent.
  full.compression_format = std::string("");
  full.include_attachments = true;
  full.replay_policy = std::string("lastPerChannel");
  full.replay_lookback_seconds = 30;
  full.topics = {"/a", "/b"};
  full.session_id = std::string("s");
  full.session_key = std::string("sk");
  EXPECT_EQ(*encode_json(full),
            "{\"recordingId\":\"r\",\"recordingKey\":\"k\",\"episodeId\":\"e\",\"episodeVersion\":3,"
            "\"projectId\":\"p\",\"deviceId\":\"d\",\"deviceName\":\"n\",\"start\":\"2024-03-01T10:00:00Z\","
            "\"end\":\"2024-03-01T10:00:31.5-05:00\",\"outputFormat\":\"mcap\",\"compressionFormat\":\"\","
            "\"includeAttachments\":true,\"replayPolicy\":\"lastPerChannel\",\"replayLookbackSeconds\":30.0,"
            "\"topics\":[\"/a\",\"/b\"],\"sessionId\":\"s\",\"sessionKey\":\"sk\"}\n");

  full.replay_lookback_seconds = 2.5;
  EXPECT_NE(encode_json(full)->find("\"replayLookbackSeconds\":2.5,"), std::string::npos);
}

TEST(StreamRequestTest, TimesRfc3339CannotCarryAreTheJsonCase) {
  using date::literals::operator""_y;
  StreamRequest r = by_recording();
  r.start = at(date::sys_days(date::year(10000) / 1 / 1), 0h);
  auto e = encode_json(r);
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error().kind(), ApiError::Kind::Json);
  // A whole day of offset; the largest one tried that still fits is 23:59, below.
  r.start = at(date::sys_days(2024_y / 1 / 1), 0h, 24 * 3600);
  EXPECT_FALSE(encode_json(r).ok());
  // One hour and 30 seconds: the text has room for hours and minutes only.
  r.start = at(date::sys_days(2024_y / 1 / 1), 0h, 3600 + 30);
  EXPECT_FALSE(encode_json(r).ok());
  r.start = at(date::sys_days(2024_y / 1 / 1), 123456789ns, -(23 * 3600 + 59 * 60));
  EXPECT_NE(encode_json(r)->find("\"start\":\"2024-01-01T00:00:00.123456789-23:59\""), std::string::npos);
}

TEST(StreamRequestTest, DebugText) {
  using date::literals::operator""_y;
  StreamRequest r = by_recording();
  r.episode_version = 7;
  // The offset is -19800 s, printed as -05:30:00. This form shows seconds in the offset and an
  // unpadded hour, unlike the JSON one.
  r.start = at(date::sys_days(2024_y / 3 / 1), 9h + 5min + 7s, -(5 * 3600 + 30 * 60));
  r.compression_format = std::string("zstd");
  r.topics = {"/imu", "q\"t"};
  // Unlike the JSON body, this form lists empty texts and absent options too, the latter as None.
  EXPECT_EQ(r.debug_text(),
            "StreamRequest {\n"
            "    recording_id: \"rec\",\n"
            "    recording_key: \"\",\n"
            "    episode_id: \"\",\n"
            "    episode_version: Some(\n"
            "        7,\n"
            "    ),\n"
            "    project_id: \"\",\n"
            "    device_id: \"\",\n"
            "    device_name: \"\",\n"
            "    start: Some(\n"
            "        2024-03-01 9:05:07.0 -05:30:00,\n"
            "    ),\n"
            "    end: None,\n"
            "    output_format: \"mcap\",\n"
            "    compression_format: Some(\n"
            "        \"zstd\",\n"
            "    ),\n"
            "    include_attachments: false,\n"
            "    replay_policy: \"\",\n"
            "    replay_lookback_seconds: 0.0,\n"
            "    topics: [\n"
            "        \"/imu\",\n"
            "        \"q\\\"t\",\n"
            "    ],\n"
            "    session_id: \"\",\n"
            "    session_key: \"\",\n"
            "}");
}

TEST(StreamRequestTest, SignedLinksMustBeHttpsOrLoopbackHttp) {
  EXPECT_TRUE(check_signed_link("https://storage.example/x?sig=1").ok());
  EXPECT_TRUE(check_signed_link("http://127.0.0.1:9000/x").ok());
  EXPECT_TRUE(check_signed_link("http://[::1]/x").ok());
  EXPECT_EQ(check_signed_link("http://storage.example/x").error(), "the scheme must be https");
  EXPECT_EQ(check_signed_link("ftp://storage.example/x").error(), "the scheme must be https");
  EXPECT_EQ(check_signed_link("file:///etc/passwd").error(), "the scheme must be https");
  // Without a scheme the link does not get as far as the https rule, and the parser's own text
  // comes back.
  EXPECT_EQ(check_signed_link("storage.example/x").error(), "relative URL without a base");
}

}  // namespace
}  // namespace api
