#include "export/json_export.h"

#include <fcntl.h>
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <system_error>
#include <thread>

#include "export/json_batches.h"
#include "export/json_sink.h"
#include "format/file.h"
#include "format/mcap_writer.h"
#include "support/command_harness.h"
#include "support/export_server.h"
#include "support/memory_file_system.h"

namespace export_ {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

class CountingWriter final : public cli::OutputWriter {
 public:
  std::string text;
  int writes = 0;
  bool whole_lines = true;             // every write ended a line
  std::optional<std::errc> fail_with;  // every write fails so
  int fail_after = -1;                 // from this many writes on
  qv::Result<void, std::error_code> write_all(std::string_view bytes) override {
    if (fail_after >= 0 && writes >= fail_after) fail_with = std::errc::no_space_on_device;
    if (fail_with) return qv::fail(std::make_error_code(*fail_with));
    ++writes;
    whole_lines = whole_lines && !bytes.empty() && bytes.back() == '\n';
    text.append(bytes);
    return {};
  }
  qv::Result<void, std::error_code> flush() override { return {}; }
};

// A descriptor set of one proto3 message `t.Reading` {int64 count = 1; string unit = 2;}.
Bytes reading_descriptor_set() {
  google::protobuf::FileDescriptorSet set;
  auto* file = set.add_file();
  file->set_name("reading.proto");
  file->set_package("t");
  file->set_syntax("proto3");
  auto* m = file->add_message_type();
  m->set_name("Reading");
  auto* count = m->add_field();
  count->set_name("count");
  count->set_number(1);
  count->set_type(google::protobuf::FieldDescriptorProto::TYPE_INT64);
  count->set_label(google::protobuf::FieldDescriptorProto::LABEL_OPTIONAL);
  count->set_json_name("count");
  auto* unit = m->add_field();
  unit->set_name("unit");
  unit->set_number(2);
  unit->set_type(google::protobuf::FieldDescriptorProto::TYPE_STRING);
  unit->set_label(google::protobuf::FieldDescriptorProto::LABEL_OPTIONAL);
  unit->set_json_name("unit");
  return bytes_of(set.SerializeAsString());
}

const format::Schema kRos1{1, "pkg/Pair", "ros1msg", bytes_of("int8 a\nstring s\n")};
const format::Schema kProto{2, "t.Reading", "protobuf", reading_descriptor_set()};
const format::Schema kOther{3, "thing", "jsonschema", bytes_of("{}")};

Bytes pair(std::int8_t a, std::string_view s) {
  Bytes b(5 + s.size());
  b[0] = static_cast<std::uint8_t>(a);
  const auto n = static_cast<std::uint32_t>(s.size());
  std::memcpy(b.data() + 1, &n, 4);
  std::copy(s.begin(), s.end(), b.begin() + 5);
  return b;
}

// An MCAP file written by our writer: records go in as they are listed.
struct Recording {
  std::vector<std::uint8_t> bytes;
  std::optional<format::McapWriter> writer;

  explicit Recording(format::McapCompression c = format::McapCompression::Zstd) {
    writer.emplace(std::move(format::McapWriter::create(std::make_unique<format::MemoryOutput>(bytes), c).value()));
  }
  Recording& schema(const format::Schema& s) { return check(writer->schema(s)); }
  Recording& channel(std::uint16_t id, std::uint16_t schema, std::string topic) {
    return check(writer->channel({id, schema, std::move(topic), "any", {}}));
  }
  Recording& message(std::uint16_t channel, std::uint32_t seq, std::uint64_t log, std::uint64_t pub, Bytes data) {
    return check(writer->message({channel, seq, log, pub, std::move(data)}));
  }
  Recording& attachment() { return check(writer->attachment({1, 2, "a.txt", "text/plain", bytes_of("attached")})); }
  Recording& metadata() { return check(writer->metadata("meta", {{"k", "v"}})); }
  std::vector<std::uint8_t> finish() {
    EXPECT_TRUE(writer->finish().ok());
    writer.reset();
    return bytes;
  }
  Recording& check(const qv::Result<void, format::Error>& r) {
    EXPECT_TRUE(r.ok()) << r.error().text();
    return *this;
  }
};

// Hands out the bytes in chunks of `piece`, then ends, or fails at `fail_at` chunks.
struct Chunks {
  Bytes bytes;
  std::size_t piece = 7000;
  std::size_t handed = 0;
  int calls = 0;
  int fail_at = -1;
  api::ApiError fail_with = api::ApiError::cancelled();
  NextChunk next() {
    return [this]() -> qv::Result<std::optional<std::string>, api::ApiError> {
      if (calls++ == fail_at) return qv::fail(fail_with);
      if (handed == bytes.size()) return std::optional<std::string>();
      std::size_t n = std::min(piece, bytes.size() - handed);
      std::string chunk(reinterpret_cast<const char*>(bytes.data()) + handed, n);
      handed += n;
      return std::optional<std::string>(std::move(chunk));
    };
  }
};

struct Rendered {
  std::string text;
  std::string error;  // empty on success
  api::ApiError::Kind kind = api::ApiError::Kind::Other;
};

Rendered render(Chunks& chunks) {
  CountingWriter out;
  NoopProgress quiet;
  auto r = render_mcap_json_stream(chunks.next(), out, quiet);
  Rendered got{out.text, r ? "" : r.error().text()};
  if (!r) got.kind = r.error().kind();
  return got;
}

Rendered render(const Bytes& file, std::size_t piece = 7000) {
  Chunks chunks{file, piece};
  return render(chunks);
}

TEST(JsonExport, OneLinePerMessageInFileOrder) {
  Recording rec;
  rec.schema(kRos1).schema(kProto).channel(1, 1, "/ros").channel(2, 2, "/pb \"quoted\"\n");
  rec.message(1, 7, 5, 1500000000, pair(-3, "hi"));
  rec.attachment().metadata();
  Bytes reading{0x08, 0x05, 0x12, 0x02, 'm', 's'};
  rec.message(2, 0, 1700000000123456789ull, 1700000000000000000ull, reading);
  rec.message(1, 4294967295u, 18446744073709551615ull, 0, pair(0, ""));
  const Bytes file = rec.finish();
  const std::string expected =
      "{\"topic\":\"/ros\",\"sequence\":7,\"log_time\":0.000000005,\"publish_time\":1.500000000,"
      "\"data\":{\"a\":-3,\"s\":\"hi\"}}\n"
      "{\"topic\":\"/pb \\\"quoted\\\"\\n\",\"sequence\":0,\"log_time\":1700000000.123456789,"
      "\"publish_time\":1700000000.000000000,\"data\":{\"count\":\"5\",\"unit\":\"ms\"}}\n"
      "{\"topic\":\"/ros\",\"sequence\":4294967295,\"log_time\":18446744073.709551615,"
      "\"publish_time\":0.000000000,\"data\":{\"a\":0,\"s\":\"\"}}\n";
  for (std::size_t piece : {std::size_t{1}, std::size_t{13}, std::size_t{70000}, file.size()}) {
    Rendered got = render(file, piece);
    EXPECT_EQ(got.error, "") << piece;
    EXPECT_EQ(got.text, expected) << piece;
  }
}

TEST(JsonExport, StreamFailuresAfterEarlierLines) {
  const std::string first_line =
      "{\"topic\":\"/ros\",\"sequence\":1,\"log_time\":1.000000000,\"publish_time\":1.000000000,"
      "\"data\":{\"a\":1,\"s\":\"x\"}}\n";
  auto with_first = [](format::McapCompression c = format::McapCompression::Zstd) {
    Recording rec(c);
    rec.schema(kRos1).schema(kOther).channel(1, 1, "/ros").channel(2, 3, "/json").channel(3, 0, "/raw");
    rec.message(1, 1, 1000000000, 1000000000, pair(1, "x"));
    return rec;
  };
  const std::string unsupported =
      "JSON conversion error: JSON output supports only ros1msg and protobuf schemas, but topic ";
  const std::string hint = ". Use --topics to export only the other topics.";
  {
    Recording rec = with_first();
    rec.message(2, 2, 2, 2, bytes_of("{}"));
    Rendered got = render(rec.finish());
    EXPECT_EQ(got.text, first_line);
    EXPECT_EQ(got.error, unsupported + "/json has schema encoding jsonschema" + hint);
  }
  {
    Recording rec = with_first();
    rec.message(3, 2, 2, 2, bytes_of("raw"));
    Rendered got = render(rec.finish());
    EXPECT_EQ(got.text, first_line);
    EXPECT_EQ(got.error, unsupported + "/raw has no schema" + hint);
  }
  {
    Recording rec = with_first();
    rec.message(1, 2, 2, 2, pair(1, "x")).message(1, 3, 3, 3, Bytes{1, 9, 0, 0, 0});
    Rendered got = render(rec.finish());
    EXPECT_EQ(got.text.substr(0, first_line.size()), first_line);
    EXPECT_EQ(got.error,
              "JSON conversion error: failed to convert topic /ros (ros1msg) to JSON: unexpected end of file");
  }
  // Cut by the server inside the last chunk: the messages before the cut are written.
  {
    Recording rec = with_first(format::McapCompression::None);
    rec.message(1, 2, 2, 2, Bytes(5000, 0x00));
    Bytes file = rec.finish();
    Rendered whole = render(file);
    EXPECT_EQ(whole.error.rfind("JSON conversion error: failed to convert topic /ros", 0), 0u) << whole.error;
    Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(file.size() / 2));
    Rendered got = render(cut);
    EXPECT_EQ(got.text, first_line);
    EXPECT_EQ(got.error, "JSON conversion error: truncated mcap file");
    EXPECT_EQ(got.kind, api::ApiError::Kind::Other);
  }
}

TEST(JsonExport, ReaderErrorsAreConversionErrors) {
  Recording rec;
  rec.schema(kRos1).channel(1, 1, "/ros").message(1, 1, 1, 1, pair(1, "x"));
  Bytes file = rec.finish();
  Bytes extra = file;
  extra.push_back(0);
  struct Case {
    const char* what;
    Bytes bytes;
    const char* error;
  } cases[] = {
      {"empty body", {}, "JSON conversion error: truncated mcap file"},
      {"not MCAP", bytes_of("#ROSBAG V2.0\nxxxxxxxx"),
       "JSON conversion error: magic bytes do not match bag or mcap format"},
      {"byte after the closing magic", extra, "JSON conversion error: file has more bytes after end magic"},
  };
  for (const auto& c : cases) EXPECT_EQ(render(c.bytes).error, c.error) << c.what;
}

TEST(JsonExport, DownloadFailuresComeBackAsTheyAre) {
  Recording rec(format::McapCompression::None);
  rec.schema(kRos1).channel(1, 1, "/ros");
  for (std::uint32_t i = 0; i < 50; ++i) rec.message(1, i, i, i, pair(1, std::string(100, 'x')));
  Chunks chunks{rec.finish(), 1000};
  chunks.fail_at = 3;
  Rendered got = render(chunks);
  EXPECT_EQ(got.kind, api::ApiError::Kind::Cancelled);
  EXPECT_EQ(got.error, "operation cancelled");
  // What arrived before the failure was rendered: two whole messages fit in the first 3000 bytes.
  EXPECT_GE(std::count(got.text.begin(), got.text.end(), '\n'), 2);
  EXPECT_EQ(chunks.calls, 4);
}

// The download runs only as far as the pipe lets it ahead of the reader, and no chunk is asked for
// once a rendering error has ended the export.
TEST(JsonExport, DownloadStaysWithinThePipe) {
  Recording rec(format::McapCompression::None);
  rec.schema(kRos1).channel(1, 1, "/ros").channel(2, 0, "/raw");
  for (std::uint32_t i = 0; i < 20; ++i) rec.message(1, i, i, i, pair(1, "x"));
  rec.message(2, 0, 0, 0, Bytes(10, 0));
  for (std::uint32_t i = 0; i < 2000; ++i) rec.message(1, i, i, i, pair(1, std::string(1000, 'y')));
  Chunks chunks{rec.finish(), 4096};
  Rendered got = render(chunks);
  EXPECT_NE(got.error.find("topic /raw has no schema"), std::string::npos) << got.error;
  EXPECT_EQ(std::count(got.text.begin(), got.text.end(), '\n'), 20);
  EXPECT_LE(chunks.handed, 4096u * 2 + kJsonPipeCapacity) << "of " << chunks.bytes.size();
}

// The download runs on its own thread: a rendering failure must not wait for a download that
// waits for bytes, and comes back rather than the stopped download's failure.
TEST(JsonExport, AFailedRenderingStopsADownloadWaitingForBytes) {
  Recording rec(format::McapCompression::None);
  rec.schema(kRos1).channel(1, 1, "/ros").channel(2, 0, "/raw");
  rec.message(1, 0, 0, 0, pair(1, "x"));
  rec.message(2, 0, 0, 0, Bytes(10, 0));
  const Bytes file = rec.finish();
  std::mutex m;
  std::condition_variable cv;
  bool stopped = false;
  int calls = 0;
  NextChunk next = [&]() -> qv::Result<std::optional<std::string>, api::ApiError> {
    if (calls++ == 0) return std::optional<std::string>(std::string(file.begin(), file.end() - 20));
    std::unique_lock<std::mutex> lock(m);
    cv.wait_for(lock, std::chrono::seconds(20), [&] { return stopped; });
    return qv::fail(api::ApiError::cancelled());
  };
  CountingWriter out;
  NoopProgress quiet;
  auto r = render_mcap_json_stream(next, out, quiet, [&] {
    std::lock_guard<std::mutex> lock(m);
    stopped = true;
    cv.notify_all();
  });
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().text().find("topic /raw has no schema"), std::string::npos) << r.error().text();
  EXPECT_TRUE(stopped);
  EXPECT_EQ(std::count(out.text.begin(), out.text.end(), '\n'), 1);
}

TEST(JsonSink, MessageFailures) {
  CountingWriter out;
  JsonSink sink(out);
  ASSERT_TRUE(sink.schema(kRos1).ok());
  ASSERT_TRUE(sink.channel({1, 1, "/ros", "ros1", {}}).ok());
  ASSERT_TRUE(sink.channel({2, 9, "/lost", "ros1", {}}).ok());
  ASSERT_TRUE(sink.channel({3, 2, "/pb", "protobuf", {}}).ok());
  ASSERT_TRUE(sink.schema({2, "t.Missing", "protobuf", reading_descriptor_set()}).ok());
  struct Case {
    format::McapMessage m;
    const char* error;
  } cases[] = {
      {{5, 0, 0, 0, {}}, "unknown MCAP channel: 5"},
      {{2, 0, 0, 0, {}}, "topic /lost refers to unknown MCAP schema 9"},
      {{1, 0, 0, 0, Bytes{1}}, "failed to convert topic /ros (ros1msg) to JSON: failed to fill whole buffer"},
      {{3, 0, 0, 0, {}}, "failed to convert topic /pb (protobuf) to JSON: failed to find descriptor: t.Missing"},
  };
  for (const auto& c : cases) {
    auto r = sink.message(c.m);
    ASSERT_FALSE(r.ok()) << c.error;
    EXPECT_EQ(r.error().text(), c.error);
  }
  EXPECT_EQ(out.writes, 0) << "a message that fails writes nothing";

  // A later schema or channel record of an id replaces the earlier one.
  ASSERT_TRUE(sink.channel({1, 1, "/renamed", "ros1", {}}).ok());
  ASSERT_TRUE(sink.message({1, 0, 0, 0, pair(2, "")}).ok());
  EXPECT_EQ(out.writes, 1) << "one write per line";
  EXPECT_EQ(out.text.substr(0, 21), "{\"topic\":\"/renamed\",\"");

  out.fail_with = std::errc::no_space_on_device;
  auto w = sink.message({1, 0, 0, 0, pair(2, "")});
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.error().kind(), format::Error::Kind::Io);
  EXPECT_EQ(w.error().io_code(), std::make_error_code(std::errc::no_space_on_device));
}

// ---- the rendering in batches on worker threads ----

// A stream of sink calls: a schema or channel (by value) or a message.
struct Call {
  std::optional<format::Schema> schema;
  std::optional<format::Channel> channel;
  format::McapMessage message;
};

// Thousands of messages over many batches: small and large ones, both encodings, a channel
// renamed and a schema replaced half way.
std::vector<Call> long_stream() {
  std::vector<Call> calls;
  auto schema = [&](format::Schema s) { calls.push_back({std::move(s), {}, {}}); };
  auto channel = [&](format::Channel c) { calls.push_back({{}, std::move(c), {}}); };
  auto message = [&](std::uint16_t ch, std::uint32_t seq, Bytes data) {
    calls.push_back({{}, {}, {ch, seq, seq * 10ull, seq * 11ull, std::move(data)}});
  };
  schema(kRos1);
  schema(kProto);
  channel({1, 1, "/ros", "ros1", {}});
  channel({2, 2, "/pb", "protobuf", {}});
  for (std::uint32_t i = 0; i < 4000; ++i) {
    if (i == 2000) {
      channel({1, 1, "/renamed", "ros1", {}});
      schema({3, "pkg/Pair", "ros1msg", bytes_of("int8 a\nstring s\n")});
      channel({3, 3, "/third", "ros1", {}});
    }
    const std::size_t size = i % 500 == 7 ? 100000 : i % 37;
    message(1, i, pair(static_cast<std::int8_t>(i), std::string(size, static_cast<char>('a' + i % 26))));
    if (i % 3 == 0) message(2, i, bytes_of(std::string("\x08") + static_cast<char>(i % 100) + "\x12\x01m"));
    if (i >= 2000 && i % 5 == 0) message(3, i, pair(-1, "third"));
  }
  return calls;
}

// Messages of no bytes that render 3 KB each (a thousand empty objects), so a batch of a few
// hundred of them renders far more text than a worker may hold.
std::vector<Call> deep_stream() {
  std::vector<Call> calls;
  calls.push_back({format::Schema{1, "p/H", "ros1msg", bytes_of("p/E[1000] a\nMSG: p/E\n")}, {}, {}});
  calls.push_back({{}, format::Channel{1, 1, "/deep", "ros1", {}}, {}});
  for (std::uint32_t i = 0; i < 3000; ++i) calls.push_back({{}, {}, {1, i, i, i, {}}});
  return calls;
}

// Small messages around two of many MiB, which render on the reading thread.
std::vector<Call> large_stream() {
  std::vector<Call> calls;
  calls.push_back({kRos1, {}, {}});
  calls.push_back({{}, format::Channel{1, 1, "/ros", "ros1", {}}, {}});
  for (std::uint32_t i = 0; i < 3000; ++i) {
    const std::size_t size = i == 1000 || i == 1001 ? (17u << 20) : i % 50;
    calls.push_back({{}, {}, {1, i, i, i, pair(static_cast<std::int8_t>(i), std::string(size, 'q'))}});
  }
  return calls;
}

// Feeds the calls until one fails, as the reader does; the first failure.
std::optional<std::string> feed(format::RecordSink& sink, const std::vector<Call>& calls) {
  for (const Call& c : calls) {
    qv::Result<void, format::Error> r;
    if (c.schema) {
      r = sink.schema(*c.schema);
    } else if (c.channel) {
      r = sink.channel(*c.channel);
    } else {
      r = sink.message(
          {c.message.channel_id, c.message.sequence, c.message.log_time, c.message.publish_time, c.message.data});
    }
    if (!r) return r.error().text();
  }
  return std::nullopt;
}

struct Batched {
  std::string text;
  int writes = 0;
  bool whole_lines = true;
  std::optional<std::string> error;
};

Batched render_batched(const std::vector<Call>& calls, std::size_t workers, const ThreadStarter& start = {},
                       JsonWrites writes = JsonWrites::Lines, int fail_after = -1) {
  CountingWriter out;
  out.fail_after = fail_after;
  Batched got;
  {
    BatchedJsonSink sink(out, workers, start, writes);
    std::optional<std::string> stopped = feed(sink, calls);
    auto finished = sink.finish();
    got.error = finished ? stopped : std::optional<std::string>(finished.error().text());
  }
  got.text = out.text;
  got.writes = out.writes;
  got.whole_lines = out.whole_lines;
  return got;
}

// Starts the first `n` workers asked for; then fails as a system out of threads does.
ThreadStarter starting_only(std::size_t n) {
  auto started = std::make_shared<std::size_t>(0);
  return [started, n](std::function<void()> body) {
    if ((*started)++ == n) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return std::thread(std::move(body));
  };
}

TEST(JsonBatches, RenderExactlyAsOneSinkWould) {
  for (const auto& calls : {long_stream(), deep_stream(), large_stream()}) {
    CountingWriter one;
    JsonSink sink(one);
    ASSERT_EQ(feed(sink, calls), std::nullopt);
    ASSERT_GE(one.writes, 3000);
    // The writing thread starts first, then the workers.
    struct Case {
      std::size_t workers;
      ThreadStarter start;
      const char* what;
    } cases[] = {{1, {}, "one worker"},
                 {3, {}, "three workers"},
                 {3, starting_only(2), "one of three workers started"},
                 {3, starting_only(1), "no worker started"},
                 {3, starting_only(0), "no thread started"}};
    for (const Case& c : cases) {
      Batched got = render_batched(calls, c.workers, c.start);
      EXPECT_EQ(got.error, std::nullopt) << c.what;
      EXPECT_EQ(got.writes, one.writes) << "one write per line, with " << c.what;
      EXPECT_TRUE(got.text == one.text) << "the lines differ with " << c.what;
      // In blocks: the same text in fewer writes, each of whole lines.
      Batched blocks = render_batched(calls, c.workers, c.start, JsonWrites::Blocks);
      EXPECT_EQ(blocks.error, std::nullopt) << c.what;
      EXPECT_TRUE(blocks.whole_lines) << c.what;
      EXPECT_LE(blocks.writes, one.writes) << c.what;
      EXPECT_TRUE(blocks.text == one.text) << "the blocks differ with " << c.what;
    }
  }
}

// A write that fails ends the rendering with its error: what was written before it stays, in
// whole lines from the first, and nothing is written after it.
TEST(JsonBatches, AFailedWriteEndsTheLines) {
  const std::vector<Call> calls = long_stream();
  CountingWriter one;
  JsonSink sink(one);
  ASSERT_EQ(feed(sink, calls), std::nullopt);
  const std::string full = format::Error::io(std::make_error_code(std::errc::no_space_on_device)).text();
  for (JsonWrites writes : {JsonWrites::Lines, JsonWrites::Blocks}) {
    for (int after : {0, 1, 8}) {
      for (std::size_t started : {4u, 0u}) {
        const std::string what = std::string(writes == JsonWrites::Lines ? "lines" : "blocks") + ", failing after " +
                                 std::to_string(after) + " writes, " + std::to_string(started) + " threads";
        Batched got = render_batched(calls, 3, starting_only(started), writes, after);
        EXPECT_EQ(got.error, std::optional<std::string>(full)) << what;
        EXPECT_EQ(got.writes, after) << what;
        EXPECT_TRUE(got.whole_lines) << what;
        EXPECT_EQ(one.text.compare(0, got.text.size(), got.text), 0) << what;
        EXPECT_LT(got.text.size(), one.text.size()) << what;
      }
    }
  }
}

// The lines before the first failure in stream order are written, nothing after it, whichever
// worker meets it and whether it needs decoding (a short message) or not (an unknown channel).
TEST(JsonBatches, TheFirstFailureInStreamOrderEndsTheLines) {
  const std::vector<Call> good = long_stream();
  auto lines_before = [&](std::size_t at) {
    CountingWriter one;
    JsonSink sink(one);
    EXPECT_EQ(feed(sink, std::vector<Call>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(at))),
              std::nullopt);
    return one.text;
  };
  Call short_message{{}, {}, {1, 0, 0, 0, Bytes{1}}};
  Call unknown_channel{{}, {}, {9, 0, 0, 0, {}}};
  const char* short_text = "failed to convert topic /ros (ros1msg) to JSON: failed to fill whole buffer";
  struct Case {
    const char* what;
    std::vector<std::pair<std::size_t, Call>> inserted;  // at places in the good stream
    std::size_t first;
    const char* error;
  } cases[] = {
      {"a message that does not decode", {{1500, short_message}}, 1500, short_text},
      {"an unknown channel", {{3500, unknown_channel}}, 3500, "unknown MCAP channel: 9"},
      {"a decoding failure before a refusal", {{1500, short_message}, {1510, unknown_channel}}, 1500, short_text},
  };
  for (const auto& c : cases) {
    std::vector<Call> calls = good;
    for (auto it = c.inserted.rbegin(); it != c.inserted.rend(); ++it) {
      calls.insert(calls.begin() + static_cast<std::ptrdiff_t>(it->first), it->second);
    }
    for (std::size_t started : {2u, 4u, 0u}) {
      for (JsonWrites writes : {JsonWrites::Lines, JsonWrites::Blocks}) {
        Batched got = render_batched(calls, 3, starting_only(started), writes);
        EXPECT_EQ(got.error, std::optional<std::string>(c.error)) << c.what << ", " << started << " threads";
        EXPECT_TRUE(got.text == lines_before(c.first)) << c.what << ", " << started << " threads";
      }
    }
  }
}

// ---- the export command's JSON ways, in-process against the fake platform ----

// Two decodable topics, with an attachment and a metadata record that give no line.
qvtest::Recording json_recording() {
  qvtest::Recording r;
  r.schemas = {kRos1, kProto};
  r.channels = {{1, 1, "/pair", "ros1", {}}, {2, 2, "/reading", "protobuf", {}}};
  const std::uint64_t t0 = 1700000000000000000ull;
  r.messages = {{1, 0, t0, t0 - 5, pair(-3, "hi")},
                {2, 1, t0 + 500000000, t0, Bytes{0x08, 0x05, 0x12, 0x02, 'm', 's'}},
                {1, 2, t0 + 1000000000, t0 + 1000000000, pair(4, "")}};
  r.attachments = {{t0, t0, "calibration.yaml", "text/yaml", bytes_of("k: 1\n")}};
  r.metadata = {{"device", {{"name", "robot-7"}}}};
  return r;
}

const std::string kJsonLines =
    "{\"topic\":\"/pair\",\"sequence\":0,\"log_time\":1700000000.000000000,\"publish_time\":1699999999.999999995,"
    "\"data\":{\"a\":-3,\"s\":\"hi\"}}\n"
    "{\"topic\":\"/reading\",\"sequence\":1,\"log_time\":1700000000.500000000,\"publish_time\":1700000000.000000000,"
    "\"data\":{\"count\":\"5\",\"unit\":\"ms\"}}\n"
    "{\"topic\":\"/pair\",\"sequence\":2,\"log_time\":1700000001.000000000,\"publish_time\":1700000001.000000000,"
    "\"data\":{\"a\":4,\"s\":\"\"}}\n";

class JsonCommandTest : public ::testing::Test {
 protected:
  JsonCommandTest() : server(h.platform, json_recording()) {}

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(h.home.path()))
      out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  qvtest::CommandRun to_file(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"export", "--recording-id", "r", "--output-format", "json", "-o", dest};
    args.insert(args.end(), extra.begin(), extra.end());
    return h.run(args);
  }

  qvtest::CommandHarness h;
  qvtest::ExportServer server;
  std::string dest = h.home.file("out.jsonl");
};

TEST_F(JsonCommandTest, ToAFileReplacesTheDestinationWhenAllRendered) {
  h.home.write("out.jsonl", "old");
  auto run = to_file({"--topics", "/pair,/reading"});
  ASSERT_EQ(run.outcome.exit_code, 0) << run.outcome.stderr_text;
  EXPECT_EQ(run.outcome.stderr_text, "");
  EXPECT_EQ(run.streamed_err, "") << "no progress line for a JSON file";
  EXPECT_EQ(run.streamed_out, "");
  EXPECT_EQ(h.home.read("out.jsonl"), kJsonLines);
  EXPECT_EQ(names(), std::vector<std::string>{"out.jsonl"});
  // The platform is asked for MCAP.
  EXPECT_EQ(server.stream_bodies().at(0), R"({"recordingId":"r","outputFormat":"mcap","topics":["/pair","/reading"]})"
                                          "\n");
}

TEST_F(JsonCommandTest, AFailedRenderingKeepsTheDestination) {
  h.home.write("out.jsonl", "old");
  server.recording().schemas.push_back(kOther);
  server.recording().channels.push_back({3, 3, "/json", "json", {}});
  server.recording().messages.push_back({3, 3, 1700000002000000000ull, 0, bytes_of("{}")});
  auto unsupported = to_file();
  EXPECT_EQ(unsupported.outcome.exit_code, 1);
  EXPECT_EQ(unsupported.outcome.stderr_text,
            "Export failed: JSON conversion error: JSON output supports only ros1msg and protobuf schemas, but topic "
            "/json has schema encoding jsonschema. Use --topics to export only the other topics.\n");

  // A body that ends inside the MCAP stream; and a connection closed before the body's end, which
  // is the download's own failure. Neither is resumed.
  server.recording() = json_recording();
  const std::string whole = qvtest::export_bytes(server.recording(), "mcap", std::nullopt, std::nullopt);
  qvtest::Reply short_body;
  short_body.content_type = "application/octet-stream";
  short_body.body = whole.substr(0, whole.size() * 6 / 10);
  h.platform.on("GET", "/signed/export/1", short_body);
  auto truncated = to_file();
  EXPECT_EQ(truncated.outcome.stderr_text, "Export failed: JSON conversion error: truncated mcap file\n");
  server.cut_fraction(2, 0.6);
  auto cut = to_file();
  EXPECT_EQ(cut.outcome.stderr_text.rfind("Export failed: request failed", 0), 0u) << cut.outcome.stderr_text;
  EXPECT_EQ(h.platform.count("GET", "/signed/export/3"), 0u) << "a JSON export is not resumed";

  server.refuse(3, qvtest::Reply::empty(404));
  auto refused = to_file();
  EXPECT_EQ(refused.outcome.stderr_text, "Export failed: not found\n");

  EXPECT_EQ(h.home.read("out.jsonl"), "old");
  EXPECT_EQ(names(), std::vector<std::string>{"out.jsonl"});
}

TEST_F(JsonCommandTest, FileSystemFailuresLeaveNothingBehind) {
  qvtest::MemoryFileSystem files;
  h.fs = &files;
  dest = "out.jsonl";
  using Op = qvtest::MemoryFileSystem::Op;
  struct Case {
    Op op;
    const char* name;
    std::errc err;
    std::uint64_t after;
  } cases[] = {
      {Op::create_new, "complete", std::errc::permission_denied, 0},
      {Op::write, "complete", std::errc::no_space_on_device, 100},
      {Op::rename, "complete", std::errc::permission_denied, 0},
  };
  for (const auto& c : cases) {
    files.clear_failures();
    files.fail(c.op, c.name, c.err, c.after);
    auto run = to_file();
    EXPECT_EQ(run.outcome.exit_code, 1);
    EXPECT_EQ(run.outcome.stderr_text.rfind("Export failed: ", 0), 0u) << run.outcome.stderr_text;
    EXPECT_NE(run.outcome.stderr_text.find(std::make_error_code(c.err).message()), std::string::npos)
        << run.outcome.stderr_text;
    EXPECT_EQ(files.entries(), std::vector<std::string>{}) << run.outcome.stderr_text;
  }
  files.clear_failures();
  auto ok = to_file();
  ASSERT_EQ(ok.outcome.exit_code, 0) << ok.outcome.stderr_text;
  EXPECT_EQ(files.content("out.jsonl"), kJsonLines);
  EXPECT_EQ(files.entries(), std::vector<std::string>{"out.jsonl"});
}

TEST_F(JsonCommandTest, ToStandardOutputCountsTheJsonBytes) {
  auto run = h.run({"export", "--recording-id", "r", "--output-format", "json"});
  ASSERT_EQ(run.outcome.exit_code, 0) << run.outcome.stderr_text;
  EXPECT_EQ(run.streamed_out, kJsonLines);
  EXPECT_EQ(run.streamed_err, "\rexporting: " + std::to_string(kJsonLines.size()) + " bytes\n");
  EXPECT_EQ(run.outcome.stderr_text, "");

  // On a terminal the lines come without a progress line between them.
  h.stdout_terminal = true;
  auto terminal = h.run({"export", "--recording-id", "r", "--output-format", "json", "--output-file="});
  ASSERT_EQ(terminal.outcome.exit_code, 0) << terminal.outcome.stderr_text;
  EXPECT_EQ(terminal.streamed_out, kJsonLines);
  EXPECT_EQ(terminal.streamed_err, "");
}

// Into a full device the lines fail alike whichever write meets it: the last flush (the few lines
// fit the writer's buffer) or one mid-stream (3,000 lines more do not); and as nothing reached the
// device, nothing is counted.
TEST_F(JsonCommandTest, AFailedWriteReadsAlikeWhereverItComes) {
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  for (const std::uint32_t more : {0u, 3000u}) {
    SCOPED_TRACE(more);
    auto& messages = server.recording().messages;
    for (std::uint32_t i = 0; i < more; ++i) {
      const std::uint64_t t = messages.back().log_time + 1;
      messages.push_back({1, i, t, t, pair(1, "more")});
    }
    cli::FdWriter out(full);
    h.stdout_writer = &out;
    auto run = h.run({"export", "--recording-id", "r", "--output-format", "json"});
    EXPECT_EQ(run.outcome.exit_code, 1);
    EXPECT_EQ(run.outcome.stderr_text, "Export failed: JSON conversion error: No space left on device (os error 28)\n");
    EXPECT_EQ(run.streamed_err, "");
  }
  ::close(full);
}

TEST_F(JsonCommandTest, CtrlCEndsWith130AndKeepsTheDestination) {
  // The first half of a real export, then a pause that only the cancellation ends.
  const std::string whole = qvtest::export_bytes(server.recording(), "mcap", std::nullopt, std::nullopt);
  qvtest::Reply slow;
  slow.content_type = "application/octet-stream";
  slow.chunks = {whole.substr(0, whole.size() / 2), whole.substr(whole.size() / 2)};
  slow.chunk_delay = std::chrono::milliseconds(20000);
  h.platform.on("GET", "/signed/export/0", slow);
  h.home.write("out.jsonl", "old");
  std::thread cancel([this] {
    while (h.platform.count("GET", "/signed/export/0") == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    h.ctrl_c.cancel();
  });
  const auto began = std::chrono::steady_clock::now();
  auto run = to_file();
  cancel.join();
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
  EXPECT_EQ(run.outcome.exit_code, 130);
  EXPECT_EQ(run.outcome.stderr_text, "");
  EXPECT_EQ(h.home.read("out.jsonl"), "old");
  EXPECT_EQ(names(), std::vector<std::string>{"out.jsonl"});
}

TEST(JsonExport, ProgressCountsWhatTheOutputAccepted) {
  Recording rec;
  rec.schema(kRos1).channel(1, 1, "/ros");
  for (std::uint32_t i = 0; i < 30; ++i) rec.message(1, i, i, i, pair(1, "x"));
  Chunks chunks{rec.finish()};
  struct Sum final : DownloadProgress {
    std::uint64_t bytes = 0;
    void advance(std::uint64_t n) override { bytes += n; }
  } sum;
  CountingWriter out;
  ASSERT_TRUE(render_mcap_json_stream(chunks.next(), out, sum).ok());
  EXPECT_EQ(sum.bytes, out.text.size());
  EXPECT_EQ(out.writes, 30);
}

}  // namespace
}  // namespace export_
