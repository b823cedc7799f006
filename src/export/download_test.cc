// The staged, resumable download against the fake platform serving exports it cuts off at chosen
// offsets: the destination must hold exactly what an uncut export holds, or stay as it was.
#include "export/partials.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "api/stream.h"
#include "export/progress.h"
#include "export/sinks.h"
#include "export/staging.h"
#include "format/bag_reader.h"
#include "format/file.h"
#include "format/mcap_read.h"
#include "format/mcap_summary.h"
#include "support/binary_driver.h"
#include "support/client_fixtures.h"
#include "support/export_server.h"
#include "support/fake_platform.h"
#include "support/memory_file_system.h"

namespace {

using qvtest::ExportServer;
using qvtest::Recording;
namespace fs = std::filesystem;

// The log-time origin the tests measure from, in nanoseconds since the Unix epoch: 1,700,000,000
// s, so kT0 + 150 * kSecond is the instant 150 s later.
constexpr std::uint64_t kT0 = 1'700'000'000'000'000'000ull;
constexpr std::uint64_t kSecond = 1'000'000'000ull;

// Turns binary data into text that can be compared and printed, two lower-case digits per byte
// with the high half first: the byte 0xAF becomes "af". With n == 0 the result is empty and p is
// not read.
std::string hex(const std::uint8_t* p, std::size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s(2 * n, '0');
  for (std::size_t i = 0; i < n; ++i) {
    s[2 * i] = kDigits[p[i] >> 4];
    s[2 * i + 1] = kDigits[p[i] & 15];
  }
  return s;
}

// What an export holds, independent of ids and chunking: messages in order by topic; schemas,
// channels, attachments and metadata as sets (a merge writes every partial's schemas again).
struct Content {
  // Order and repeats count here: a message lost at a cut, or kept twice because two partials both
  // hold it, makes two contents unequal.
  std::vector<std::string> messages;
  // A set, so a schema or channel written once per merged partial leaves a single entry.
  std::set<std::string> descriptors;
  // Kept as a list, so an attachment merged in twice shows up as a difference.
  std::vector<std::string> attachments;
  std::vector<std::string> metadata;
  bool operator==(const Content&) const = default;
};

// GoogleTest prints a failed comparison through this. Messages are cut to 60 characters because a
// payload's hex is twice as long as the payload; topic, sequence and the leading times still show
// where two contents part.
std::ostream& operator<<(std::ostream& os, const Content& c) {
  os << c.messages.size() << " messages";
  for (const auto& m : c.messages) os << "\n  " << m.substr(0, 60);
  for (const auto& d : c.descriptors) os << "\n  " << d;
  for (const auto& a : c.attachments) os << "\n  " << a;
  for (const auto& m : c.metadata) os << "\n  " << m;
  return os;
}

// Gathers a Content from either format. Ids serve just to look up names and never enter the texts,
// so a merge that renumbers schemas, channels or connections still compares equal to the uncut
// export.
class ContentSink final : public format::RecordSink, public format::RosbagSink {
 public:
  Content c;
  // Filled by channel() and connection() and read by the two message() overloads, so a channel or
  // connection has to arrive before its messages. The wide key fits both the MCAP channel ids and
  // the bag connection numbers.
  std::map<std::uint32_t, std::string> topics;
  std::map<std::uint16_t, std::string> schema_names;

  // The name is remembered under its id for the channels that follow, and the whole definition
  // goes into the descriptor, so two schemas of one name but different data stay apart.
  qv::Result<void, format::Error> schema(format::Schema s) override {
    schema_names[s.id] = s.name;
    c.descriptors.insert("schema " + s.name + " " + s.encoding + " " + hex(s.data.data(), s.data.size()));
    return {};
  }
  qv::Result<void, format::Error> channel(format::Channel ch) override {
    topics[ch.id] = ch.topic;
    std::string meta;
    for (const auto& [k, v] : ch.metadata) meta += k + "=" + v + ",";
    // The schema enters by name, not by id. An id not seen before gives an empty name here, as for
    // a channel with schema id 0, which in MCAP means it has no schema.
    c.descriptors.insert("channel " + ch.topic + " " + ch.message_encoding + " " + schema_names[ch.schema_id] + " " +
                         meta);
    return {};
  }
  qv::Result<void, format::Error> message(const format::McapMessageView& m) override {
    c.messages.push_back(fmt::format("{} {} {} {} {}", topics[m.channel_id], m.sequence, m.log_time, m.publish_time,
                                     hex(m.data.data(), m.data.size())));
    return {};
  }
  qv::Result<void, format::Error> attachment(format::Attachment a) override {
    c.attachments.push_back(fmt::format("{} {} {} {} {}", a.name, a.media_type, a.log_time, a.create_time,
                                        hex(a.data.data(), a.data.size())));
    return {};
  }
  qv::Result<void, format::Error> metadata(std::string name, format::StringMap entries) override {
    std::string text = name;
    for (const auto& [k, v] : entries) text += " " + k + "=" + v;
    c.metadata.push_back(text);
    return {};
  }
  qv::Result<void, format::Error> connection(format::RosbagConnection conn) override {
    topics[conn.conn] = conn.topic;
    c.descriptors.insert("connection " + conn.topic + " " + conn.type + " " + conn.message_definition);
    return {};
  }
  // A bag message gives topic, time and data, without the sequence and publish time of the MCAP
  // text above, so contents are comparable within one format and not across the two.
  qv::Result<void, format::Error> message(format::RosbagMessage m) override {
    c.messages.push_back(fmt::format("{} {} {}", topics[m.conn], m.time, hex(m.data.data(), m.data.size())));
    return {};
  }
};

// Reads a whole export with our readers; a file that is not complete fails the test.
Content content_of(const std::string& bytes, const std::string& output_format) {
  ContentSink sink;
  format::MemoryInput in(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  if (output_format == "mcap") {
    // The last argument is false here, where the file must be complete, and true in read_prefix(),
    // which has to accept a file cut off mid-stream.
    auto r = format::read_mcap_inner(in, sink, false);
    EXPECT_TRUE(r.ok()) << r.error().text();
  } else {
    // The bag reader can succeed and still give false, for a bag that is not complete, so both the
    // result and its value are checked.
    auto r = format::read_rosbag_recover(in, sink, false);
    EXPECT_TRUE(r.ok() && *r) << (r.ok() ? "incomplete bag" : r.error().text());
  }
  return sink.c;
}

// A file that cannot be opened reads as an empty string, so a missing destination shows up as a
// content mismatch and not as an exception.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The messages of a bag as Debian's python3-rosbag reads them: "topic time length" lines.
std::vector<std::string> rosbag_messages(const fs::path& bag) {
  // The newline after the import is needed: Python accepts no "for" statement after a semicolon on
  // the same line. With raw=True the messages stay serialized and m[1] is their bytes. The path is
  // put between single quotes, so it must contain none.
  const std::string cmd =
      "/usr/bin/python3 -c 'import rosbag,sys\nfor t,m,ts in rosbag.Bag(sys.argv[1]).read_messages(raw=True):"
      " print(t, ts.to_nsec(), len(m[1]))' '" +
      bag.string() + "'";
  std::vector<std::string> lines;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return lines;
  char buf[512];
  // A line longer than the buffer would come back as two entries; topic, time and length stay far
  // below 512 characters.
  while (std::fgets(buf, sizeof buf, p) != nullptr) {
    std::string line(buf);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    lines.push_back(line);
  }
  // A Python that fails, for example for want of the rosbag module, is reported here with its
  // command, apart from the comparison the caller makes.
  EXPECT_EQ(::pclose(p), 0) << cmd;
  return lines;
}

// Members are built in declaration order, and that order matters: the server takes the platform,
// and the client takes the platform's address. Destruction runs the other way, so the client is
// gone before the server and platform it talks to.
class DownloadTest : public ::testing::Test {
 protected:
  explicit DownloadTest(Recording rec = Recording::sample(200, 512)) : server(platform, std::move(rec)) {
    request.recording_id = "rec-1";
    request.output_format = "mcap";
  }

  // Runs one whole download, follow-ups included, with the fixture's current settings. It may be
  // called repeatedly in one test; the server's request count and the progress then carry on from
  // the run before.
  qv::Result<void, api::ApiError> run(bool trust_end_magic = false) {
    return export_::resumable_download(request, client, destination, token, progress, trust_end_magic, *file_system,
                                       now);
  }
  // The JSON body of the stream request numbered n, counting from zero: body(0) is the initial
  // request, body(1) the first follow-up.
  nlohmann::json body(std::size_t n) const { return nlohmann::json::parse(server.stream_bodies().at(n)); }
  // Everything left in the destination's directory besides the destination itself.
  std::vector<std::string> leftovers() const {
    // The directory iterator lists names beginning with a dot too, so a staging directory left
    // behind is found here.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) {
      if (e.path() != destination) names.push_back(e.path().filename().string());
    }
    return names;
  }
  void expect_unchanged(const std::string& old) const {
    EXPECT_EQ(read_file(destination), old);
    EXPECT_TRUE(leftovers().empty());
  }

  qvtest::FakePlatform platform;
  ExportServer server;
  qvtest::ClientSetup setup;
  api::QuorvaneClient client = setup.make(platform.base_url());
  api::StreamRequest request;
  api::CancellationToken token;
  std::string progress_text;
  // The callback writes into progress_text, which is declared before this member and so outlives
  // it.
  export_::ExportProgress progress{"exporting", [this](std::string_view s) { progress_text += s; }};
  qvtest::TempDir dir;
  fs::path destination = fs::path(dir.path()) / "out.mcap";
  // Not owned. SeamDownloadTest points it at its in-memory file system before a test body runs.
  qv::FileSystem* file_system = &qv::real_file_system();
  // A fixed clock. 1,800,000,000 s is 2027-01-15T08:00:00Z, the end the follow-up test expects,
  // and it lies well after the recording's log times, so an end set from it excludes no message.
  std::function<std::chrono::system_clock::time_point()> now = [] {
    return std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000));
  };
};

// A cut at a share of the answer being sent, rounded down: 0.5 of 1001 bytes is 500. A follow-up's
// answer is its own whole here, so the same fraction falls at another place in the recording.
ExportServer::Cut frac(double f) {
  return [f](std::size_t full) { return static_cast<std::size_t>(static_cast<double>(full) * f); };
}
ExportServer::Cut bytes(std::size_t n) {
  return [n](std::size_t) { return n; };
}

// Declared ahead of its definition because split_pair_cut() needs it before read_prefix() appears.
std::uint64_t message_count_of(const std::string& prefix);

// A cut of the sample export after the first of the two messages of one log time.
ExportServer::Cut split_pair_cut() {
  // This has to be the very export the server will send for the case using this cut, hence the
  // same 200 steps as CutCase's default; for other data the offset would not split a pair.
  const std::string full = qvtest::export_bytes(Recording::sample(200, 512), "mcap", std::nullopt, std::nullopt);
  // The search starts in the middle and moves on 97 bytes at a time until the prefix holds an odd
  // number of readable messages. Since messages come in pairs, an odd count means a split one: 101
  // messages are 50 pairs and the first half of the next.
  std::size_t at = full.size() / 2;
  while (message_count_of(full.substr(0, at)) % 2 == 0) at += 97;
  return bytes(at);
}

struct CutCase {
  // Becomes part of the GoogleTest name, so it may hold letters, digits and underscores but no
  // spaces or dashes.
  const char* name;
  std::string format;
  std::vector<ExportServer::Cut> cuts;  // of each attempt's answer: the bytes sent before the break
  // The requests expected in total: one for each cut and a last one that is answered whole.
  std::size_t attempts;
  std::size_t steps = 200;  // of the sample recording
};

// Gives failure messages the case's name; without it GoogleTest would dump the raw bytes of the
// struct, as the cut functions have no printed form.
void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class CutTest : public DownloadTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(CutTest, DestinationHoldsExactlyTheUncutExport) {
  const CutCase& c = GetParam();
  request.output_format = c.format;
  // Replaced before the run, so the server's answers and the uncut reference below come from the
  // same recording.
  server.recording() = Recording::sample(c.steps, 512);
  destination = fs::path(dir.path()) / ("out." + c.format);
  // Cut i applies to the answer of attempt i; attempts past the end of the list are sent whole,
  // which lets the download finish.
  for (std::size_t i = 0; i < c.cuts.size(); ++i) server.cut(i, c.cuts[i]);
  auto r = run();
  ASSERT_TRUE(r.ok()) << r.error().text();
  const std::string uncut = qvtest::export_bytes(server.recording(), c.format, std::nullopt, std::nullopt);
  const std::string got = read_file(destination);
  // Contents and not bytes are compared, because a merged file may chunk its messages and repeat
  // its schemas differently from the uncut one.
  EXPECT_EQ(content_of(got, c.format), content_of(uncut, c.format));
  // Fewer requests would mean a cut went unnoticed, more that a partial was wasted or a finished
  // export was asked for again.
  EXPECT_EQ(server.gets(), c.attempts);
  EXPECT_TRUE(leftovers().empty());
  if (c.format == "bag1") {
    // The independent reader sees the same messages, in time order.
    std::vector<std::string> expected;
    for (const auto& m : server.recording().messages) {
      const std::string topic = m.channel_id == 0 ? "/chatter" : "/pairs";
      expected.push_back(fmt::format("{} {} {}", topic, m.log_time, m.data.size()));
    }
    EXPECT_EQ(rosbag_messages(destination), expected);
  }
  if (c.cuts.empty() && c.format == "mcap") {
    EXPECT_EQ(got, uncut);  // a complete MCAP is kept as sent
  }
}

// The sample's messages fill one chunk (about 200 KiB), so every cut past the first records is
// inside a chunk; messages come in pairs sharing a log time, so a cut can fall between them.
INSTANTIATE_TEST_SUITE_P(
    Exports, CutTest,
    ::testing::Values(CutCase{"mcap_uncut", "mcap", {}, 1}, CutCase{"mcap_one_cut", "mcap", {frac(0.5)}, 2},
                      CutCase{"mcap_three_cuts", "mcap", {frac(0.3), bytes(30000), frac(0.6)}, 4},
                      CutCase{"mcap_cut_between_two_messages_of_one_time", "mcap", {split_pair_cut()}, 2},
                      // Inside the magic: no data, so the retry asks for the same again.
                      CutCase{"mcap_cut_in_first_bytes", "mcap", {bytes(6)}, 2},
                      CutCase{"mcap_cuts_in_first_bytes_then_mid", "mcap", {bytes(3), frac(0.5)}, 3},
                      // A bag chunk is only read whole: 2 MiB of messages make three chunks.
                      CutCase{"bag_uncut", "bag1", {}, 1, 2000}, CutCase{"bag_one_cut", "bag1", {frac(0.5)}, 2, 2000},
                      CutCase{"bag_three_cuts", "bag1", {frac(0.45), frac(0.6), frac(0.9)}, 4, 2000},
                      CutCase{"bag_cut_inside_its_only_chunk", "bag1", {frac(0.5)}, 2},
                      CutCase{"bag_cut_in_bag_header", "bag1", {bytes(100)}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// The chunk records of a complete MCAP, as its chunk indexes place them.
std::vector<std::string> chunks_of(const std::string& bytes, format::McapSummary& summary) {
  // Fills `summary` for the caller as well as giving the chunks, so the later checks work on the
  // same reading of the file.
  format::MemoryInput in(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  auto read = format::read_mcap_summary(in);
  EXPECT_TRUE(read.ok()) << read.error().text();
  // EXPECT does not end the function, and a failed result has no value to move out, so this
  // returns before touching it. The caller then sees no chunks.
  if (!read.ok()) return {};
  summary = std::move(read).value();
  std::vector<std::string> chunks;
  // The offset and length cover the chunk's whole record, opcode and length field included, so two
  // equal strings mean a record copied byte for byte.
  for (const auto& ci : summary.chunk_indexes) chunks.push_back(bytes.substr(ci.chunk_start_offset, ci.chunk_length));
  return chunks;
}

// Index entries per channel, read from the message index records the chunk indexes point at.
std::map<std::uint16_t, std::uint64_t> indexed_messages(const std::string& bytes, const format::McapSummary& summary) {
  std::map<std::uint16_t, std::uint64_t> counts;
  for (const auto& ci : summary.chunk_indexes) {
    for (const auto& [channel, offset] : ci.message_index_offsets) {
      // The offset must land on the opcode itself; an offset left over from before a chunk was
      // moved would most likely miss it.
      EXPECT_EQ(static_cast<std::uint8_t>(bytes.at(offset)), format::op::kMessageIndex);
      std::uint16_t id = 0;
      std::uint32_t len = 0;
      // A message index record is one byte of opcode, eight of record length, two of channel id
      // (at 9) and four giving the byte size of its entries (at 11). An entry is a log time and an
      // offset, eight bytes each, so a size of 480 means 30 messages. The fields are unaligned,
      // hence memcpy, which reads them right on a little-endian machine.
      std::memcpy(&id, bytes.data() + offset + 9, 2);
      std::memcpy(&len, bytes.data() + offset + 11, 4);
      EXPECT_EQ(id, channel);
      counts[channel] += len / 16;
    }
  }
  return counts;
}

// Cut twice, in exports of several chunks: the chunks wholly before a cut are copied as they stand
// (the first answer's are those of the uncut export), the one a cut falls in is read and written
// anew, and the merged file holds what the uncut one holds, with a summary that counts it all.
TEST_F(DownloadTest, WholeChunksBeforeACutAreCopiedAndTheCutOneIsRewritten) {
  server.recording() = Recording::sample(5000, 512);
  const std::string uncut = qvtest::export_bytes(server.recording(), "mcap", std::nullopt, std::nullopt);
  format::McapSummary uncut_summary;
  const std::vector<std::string> uncut_chunks = chunks_of(uncut, uncut_summary);
  // With fewer chunks a cut in the middle might leave no whole chunk before it, and the test would
  // show nothing about copying.
  ASSERT_GE(uncut_chunks.size(), 4u);
  const std::size_t cut = uncut.size() / 2;
  // An exact offset, because the checks below work out from it which chunks arrived whole. The
  // second cut needs no such check, so a fraction will do.
  server.cut_at(0, cut);
  server.cut_fraction(1, 0.5);
  auto r = run();
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(server.gets(), 3u);
  const std::string got = read_file(destination);
  EXPECT_EQ(content_of(got, "mcap"), content_of(uncut, "mcap"));

  format::McapSummary summary;
  const std::vector<std::string> chunks = chunks_of(got, summary);
  const std::set<std::string> original(uncut_chunks.begin(), uncut_chunks.end());
  std::size_t copied = 0;
  // Adds one for a chunk that also stands, byte for byte, in the uncut export, and nothing for one
  // written anew.
  for (const auto& c : chunks) copied += original.count(c);
  std::size_t whole_before_cut = 0;
  for (const auto& ci : uncut_summary.chunk_indexes) {
    // A chunk ending exactly at the cut is whole. One at 1000 of length 500 is whole for a cut at
    // 1500; for a cut at 1499 it is the straddling one, tested next.
    if (ci.chunk_start_offset + ci.chunk_length <= cut) ++whole_before_cut;
    if (ci.chunk_start_offset < cut && cut < ci.chunk_start_offset + ci.chunk_length) {
      const std::string straddling = uncut.substr(ci.chunk_start_offset, ci.chunk_length);
      EXPECT_EQ(std::count(chunks.begin(), chunks.end(), straddling), 0) << "the chunk the cut fell in was copied";
    }
  }
  // Without this the equality below could hold as 0 == 0.
  EXPECT_GE(whole_before_cut, 1u);
  // Fails both ways: a smaller number means a whole chunk was rewritten without need, a larger one
  // that a chunk was counted which the cut should have left incomplete.
  EXPECT_EQ(copied, whole_before_cut);

  ASSERT_TRUE(summary.statistics.has_value());
  ASSERT_TRUE(uncut_summary.statistics.has_value());
  // A follow-up starts at the largest log time already received, so messages of that time can
  // arrive twice; counting them twice would show here.
  EXPECT_EQ(summary.statistics->message_count, server.recording().messages.size());
  EXPECT_EQ(summary.statistics->channel_message_counts, uncut_summary.statistics->channel_message_counts);
  EXPECT_EQ(summary.statistics->message_start_time, uncut_summary.statistics->message_start_time);
  EXPECT_EQ(summary.statistics->message_end_time, uncut_summary.statistics->message_end_time);
  EXPECT_EQ(summary.statistics->chunk_count, chunks.size());
  // Counts the index entries themselves, so a copied or rewritten chunk whose message indexes were
  // lost is caught even when the statistics are right.
  EXPECT_EQ(indexed_messages(got, summary), uncut_summary.statistics->channel_message_counts);

  // The first answer's records up to its last whole chunk before the cut stay where they arrived,
  // its attachment and metadata record among them, each indexed once.
  std::uint64_t kept_end = 0;
  for (const auto& ci : uncut_summary.chunk_indexes) {
    // The message index records follow their chunk directly and belong to it, so the kept part
    // ends after them and not after the chunk.
    const std::uint64_t end = ci.chunk_start_offset + ci.chunk_length + ci.message_index_length;
    // Nine bytes are the opcode and length that open an MCAP record: a chunk counts as kept when
    // the header of the record after its indexes arrived too. For an end at 1000, a cut at 1009
    // keeps it and one at 1008 does not.
    if (end + 9 <= cut) kept_end = std::max(kept_end, end);
  }
  // With kept_end at 0 the next check would compare two empty strings and pass.
  ASSERT_GT(kept_end, 0u);
  EXPECT_EQ(got.substr(0, kept_end), uncut.substr(0, kept_end));
  // One entry each although three answers were merged. These assert, and do not just expect,
  // because element 0 is read right after.
  ASSERT_EQ(summary.attachment_indexes.size(), 1u);
  ASSERT_EQ(summary.metadata_indexes.size(), 1u);
  // The same offset as in the uncut file shows that the attachment was left in place and not
  // written again further on.
  EXPECT_EQ(summary.attachment_indexes[0].offset, uncut_summary.attachment_indexes[0].offset);
  EXPECT_EQ(summary.attachment_indexes[0].length, uncut_summary.attachment_indexes[0].length);
  EXPECT_EQ(summary.metadata_indexes[0].offset, uncut_summary.metadata_indexes[0].offset);
  EXPECT_EQ(summary.statistics->attachment_count, 1u);
  EXPECT_EQ(summary.statistics->metadata_count, 1u);
}

// The first field holds local seconds, so the offset is added to it: at(kT0 + 150 * kSecond, 3600)
// gives 1,700,003,750 s with an offset of 3600, still the instant 1,700,000,150 s.
api::OffsetDateTime at(std::uint64_t nanos, std::int32_t offset_seconds = 0) {
  const auto secs = static_cast<std::int64_t>(nanos / kSecond);
  return api::OffsetDateTime{secs + offset_seconds, static_cast<std::uint32_t>(nanos % kSecond), offset_seconds};
}

// Reads a cut-off export as far as it goes, through the counting sink of export/partials.h. A cut
// is no failure here, because the last argument lets the reader stop at it.
export_::McapCountSink read_prefix(const std::string& prefix) {
  export_::McapCountSink sink;
  format::MemoryInput in(std::span(reinterpret_cast<const std::uint8_t*>(prefix.data()), prefix.size()));
  EXPECT_TRUE(format::read_mcap_inner(in, sink, true).ok());
  return sink;
}

std::uint64_t last_log_time_of(const std::string& prefix) { return read_prefix(prefix).last_log_time; }
std::uint64_t message_count_of(const std::string& prefix) { return read_prefix(prefix).message_count; }

// Checks the requests themselves: what a follow-up changes (start, end, replay) and what it must
// carry over unchanged (recording, compression).
TEST_F(DownloadTest, FollowUpsAskFromTheLargestLogTimeUntilTheMomentOfTheFirstBreak) {
  request.replay_policy = "lastPerChannel";
  request.replay_lookback_seconds = 2.5;
  request.compression_format = "zstd";
  server.cut(0, frac(0.5));
  server.cut(1, frac(0.5));
  ASSERT_TRUE(run().ok());
  ASSERT_EQ(server.stream_bodies().size(), 3u);
  EXPECT_FALSE(body(0).contains("start"));
  EXPECT_FALSE(body(0).contains("end"));
  EXPECT_EQ(body(0)["replayPolicy"], "lastPerChannel");

  const std::string uncut = qvtest::export_bytes(server.recording(), "mcap", std::nullopt, std::nullopt);
  // The integer division rounds down just as frac(0.5) does, so this prefix is exactly what the
  // first attempt received.
  const std::uint64_t last = last_log_time_of(uncut.substr(0, uncut.size() / 2));
  ASSERT_GT(last, kT0);
  const nlohmann::json next = body(1);
  // The start is the last log time itself, not a nanosecond later: another message of that same
  // time may have been lost in the cut.
  EXPECT_EQ(qvtest::rfc3339_nanos(next["start"]), last);
  EXPECT_EQ(next["end"], "2027-01-15T08:00:00Z");  // the seam's clock at the first break
  EXPECT_FALSE(next.contains("replayPolicy"));     // no initial start: no replay asked again
  EXPECT_FALSE(next.contains("replayLookbackSeconds"));
  EXPECT_EQ(next["compressionFormat"], "zstd");
  EXPECT_EQ(next["recordingId"], "rec-1");
  // The second follow-up goes by what the first one brought, so its start must have moved on.
  EXPECT_GT(*qvtest::rfc3339_nanos(body(2)["start"]), last);
  EXPECT_EQ(body(2)["end"], next["end"]);
}

// Two cuts, one on either side of the initial start. The first resumption lies before it and must
// repeat the replay settings; the second lies past it and must drop them.
TEST_F(DownloadTest, ReplayIsKeptOnlyWhileResumingBeforeTheInitialStart) {
  // From 150 s into the recording with 150 s of lookback: the answer begins at the first message.
  request.start = at(kT0 + 150 * kSecond, 3600);  // the same instant written at +01:00
  request.replay_policy = "lastPerChannel";
  request.replay_lookback_seconds = 150;
  request.episode_id = "ep-1";
  server.cut(0, frac(0.2));   // the largest log time received is still before the start
  server.cut(1, frac(0.95));  // now it is past it
  ASSERT_TRUE(run().ok());
  ASSERT_EQ(server.stream_bodies().size(), 3u);
  EXPECT_EQ(body(1)["replayPolicy"], "lastPerChannel");
  // The lookback goes out as first given, although the start beside it has moved.
  EXPECT_EQ(body(1)["replayLookbackSeconds"], 150);
  EXPECT_LT(*qvtest::rfc3339_nanos(body(1)["start"]), kT0 + 150 * kSecond);
  EXPECT_FALSE(body(1).contains("end"));  // an episode export gets no end
  EXPECT_FALSE(body(2).contains("replayPolicy"));
  EXPECT_FALSE(body(2).contains("replayLookbackSeconds"));
}

TEST_F(DownloadTest, TrustedEndMagicTakesTheFileUnread) {
  ASSERT_TRUE(run(true).ok());
  const std::string sent = qvtest::export_bytes(server.recording(), "mcap", std::nullopt, std::nullopt);
  EXPECT_EQ(read_file(destination), sent);
  EXPECT_EQ(progress.bytes(), sent.size());
}

// Trust reaches no further than the magic: an answer that ends without a transport error but lacks
// it is read and resumed like a cut one.
TEST_F(DownloadTest, TrustedEndMagicMissingAtTheEndIsReadAndResumed) {
  const std::string sent = qvtest::export_bytes(server.recording(), "mcap", std::nullopt, std::nullopt);
  server.shorten(0, sent.size() / 2);  // ends cleanly, but without the closing magic
  ASSERT_TRUE(run(true).ok());
  EXPECT_EQ(server.gets(), 2u);
  EXPECT_EQ(content_of(read_file(destination), "mcap"), content_of(sent, "mcap"));
}

TEST_F(DownloadTest, ProgressCountsEveryAttemptAndIsNotEnded) {
  server.cut(0, bytes(40000));
  ASSERT_TRUE(run().ok());
  // The first attempt alone brought 40000 bytes, so a larger count shows that the follow-up was
  // added and the counter not started anew.
  EXPECT_GT(progress.bytes(), 40000u);
  EXPECT_EQ(progress_text.find('\n'), std::string::npos);
}

struct StopCase {
  const char* name;
  // Applied to the server before the run: which answers to cut and where, which request to refuse,
  // or how to change the recording.
  std::function<void(ExportServer&)> plan;
  std::string error;  // empty: the transport's own failure
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StopTest : public DownloadTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopTest, FailsAndLeavesTheDestinationAsItWas) {
  // The stream is a temporary, closed at the end of this statement, so the old content is on disk
  // before the download starts.
  std::ofstream(destination) << "old export";
  GetParam().plan(server);
  auto r = run();
  ASSERT_FALSE(r.ok());
  if (GetParam().error.empty()) {
    EXPECT_EQ(r.error().kind(), api::ApiError::Kind::RequestError) << r.error().text();
  } else {
    EXPECT_EQ(r.error().text(), GetParam().error);
  }
  expect_unchanged("old export");
}

// Must match the text of incomplete_download() word for word.
const std::string kStopped = "the download stopped making progress; the destination was not changed";

// The second half of the recording at one log time, so a follow-up from there holds only it.
void pile_up(ExportServer& s) {
  // Changes the log times alone; with 400 messages, those from index 200 on get the one time. A
  // cut in that half then leaves a largest log time that no follow-up can pass.
  auto& messages = s.recording().messages;
  for (std::size_t i = messages.size() / 2; i < messages.size(); ++i) messages[i].log_time = kT0 + 1000 * kSecond;
}

INSTANTIATE_TEST_SUITE_P(
    Stops, StopTest,
    ::testing::Values(
        // Cut inside the header every time: two partials without messages in a row.
        StopCase{"two_empty_partials", [](ExportServer& s) { s.cut(0, bytes(20)), s.cut(1, bytes(20)); }, kStopped},
        StopCase{"data_then_two_empty_partials",
                 [](ExportServer& s) { s.cut(0, frac(0.5)), s.cut(1, bytes(20)), s.cut(2, bytes(20)); }, kStopped},
        StopCase{"two_partials_ending_at_their_start",
                 [](ExportServer& s) {
                   // The first cut falls in the piled-up half, so the follow-up starts at the
                   // shared time. Cut again, it ends at the time it started from, which is no
                   // progress; the second such partial in a row ends the download.
                   pile_up(s);
                   s.cut(0, frac(0.75));
                   s.cut(1, frac(0.5));
                   s.cut(2, frac(0.5));
                 },
                 kStopped},
        StopCase{"break_before_any_byte", [](ExportServer& s) { s.cut(0, bytes(0)); }, ""},
        StopCase{"break_before_any_byte_of_a_follow_up",
                 [](ExportServer& s) { s.cut(0, frac(0.5)), s.cut(1, bytes(0)); }, ""},
        StopCase{"follow_up_refused",
                 [](ExportServer& s) {
                   // The refusal of a follow-up comes out as the platform's error and is not
                   // retried, even though a partial with data is already there.
                   s.cut(0, frac(0.5));
                   s.refuse(1, qvtest::Reply::json(403, ""));
                 },
                 "forbidden"}),
    [](const auto& info) { return std::string(info.param.name); });

// The counterpart of the stop case above with one cut fewer: a single partial without progress is
// allowed, and the same start is asked for again. The messages of the shared time that arrive
// repeatedly must still appear once.
TEST_F(DownloadTest, OnePartialEndingAtItsStartIsRetriedOnce) {
  pile_up(server);
  server.cut(0, frac(0.75));
  server.cut(1, frac(0.5));
  ASSERT_TRUE(run().ok());
  ASSERT_EQ(server.stream_bodies().size(), 3u);
  EXPECT_EQ(body(2)["start"], body(1)["start"]);
  EXPECT_EQ(content_of(read_file(destination), "mcap"),
            content_of(qvtest::export_bytes(server.recording(), "mcap", std::nullopt, std::nullopt), "mcap"));
}

using Op = qvtest::MemoryFileSystem::Op;

TEST(StagingTest, TakesTheFirstFreeNameBesideTheDestination) {
  qvtest::MemoryFileSystem files;
  files.make_directories("/data/.quorvane-export-4242-0");
  auto dir = export_::create_export_staging("/data/out.mcap", files);
  ASSERT_TRUE(dir.ok());
  EXPECT_EQ(dir->string(), "/data/.quorvane-export-4242-1");
  // Readable by the owner alone, since the partials hold the exported data before it reaches the
  // destination.
  EXPECT_EQ(files.stat(*dir)->mode, 0700);
  // A bare file name has no directory part, so the staging goes into "./". Numbering starts at 0
  // again because the taken name was in another directory.
  auto here = export_::create_export_staging("out.mcap", files);
  ASSERT_TRUE(here.ok());
  EXPECT_EQ(here->string(), "./.quorvane-export-4242-0");
}

TEST(StagingTest, HundredTakenNamesOrAnotherFailureCreateNothing) {
  qvtest::MemoryFileSystem files;
  // Takes the names 0 to 99, as many as are tried before giving up.
  for (int i = 0; i < 100; ++i) files.make_directories(fmt::format("/d/.quorvane-export-4242-{}", i));
  const auto before = files.entries();
  auto full = export_::create_export_staging("/d/out.mcap", files);
  ASSERT_FALSE(full.ok());
  EXPECT_EQ(full.error().text(), "could not create export staging directory");
  EXPECT_EQ(files.entries(), before);
  files.fail(Op::create_directory, "", std::errc::permission_denied);
  // A failure other than a taken name is reported with the system's own text and not hidden behind
  // the "could not create" message.
  auto refused = export_::create_export_staging("/e/out.mcap", files);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), "Permission denied (os error 13)");
}

// A complete MCAP has the eight-byte magic at both ends, so 8 + 8 = 16 bytes is the least it can
// be. In 15 bytes the two would overlap. The leading x's show that the check looks at the end
// alone.
TEST(MagicTest, SixteenBytesEndingInTheMagicPassFifteenNever) {
  qvtest::MemoryFileSystem files;
  const std::string magic(reinterpret_cast<const char*>(format::kMcapMagic), 8);
  files.put("16", std::string(8, 'x') + magic);
  files.put("15", std::string(7, 'x') + magic);
  files.put("other", std::string(16, 'x'));
  EXPECT_TRUE(*export_::ends_with_mcap_magic("16", files));
  EXPECT_FALSE(*export_::ends_with_mcap_magic("15", files));
  EXPECT_FALSE(*export_::ends_with_mcap_magic("other", files));
  // A file that cannot be opened is a failure, distinct from the answer "no magic".
  EXPECT_FALSE(export_::ends_with_mcap_magic("missing", files).ok());
}

// The download against the in-memory file system, whose steps can be made to fail.
class SeamDownloadTest : public DownloadTest {
 protected:
  // The `files` member is already built when this body runs, so its address can be handed to the
  // base fixture, replacing the real file system.
  SeamDownloadTest() {
    file_system = &files;
    destination = "/exports/out.mcap";
    files.put(destination, "old export");
  }
  // The exact list of entries is compared, so a leftover staging directory or partial fails the
  // check as surely as a changed destination.
  void expect_only_the_old_destination() const {
    EXPECT_EQ(files.content(destination), "old export");
    EXPECT_EQ(files.entries(), (std::vector<std::string>{"/exports", "/exports/out.mcap"}));
  }
  qvtest::MemoryFileSystem files;
};

TEST_F(SeamDownloadTest, EveryFailingStepLeavesTheDestinationAndNoStaging) {
  // The cases follow the download's order: creating and writing the first partial, reading it
  // back, creating the merged file, and the final rename. Reading back and merging put their own
  // prefix before the system's text; the others give it bare.
  const struct {
    Op op;
    const char* name;
    std::errc err;
    std::string text;
  } cases[] = {
      {Op::create_new, "export-0", std::errc::read_only_file_system, "Read-only file system (os error 30)"},
      {Op::write, "export-0", std::errc::no_space_on_device, "No space left on device (os error 28)"},
      {Op::open_read, "export-0", std::errc::permission_denied,
       "failed to reindex partial export: Permission denied (os error 13)"},
      {Op::create_new, "complete", std::errc::no_space_on_device,
       "failed to merge partial exports: No space left on device (os error 28)"},
      {Op::rename, "complete -> /exports/out.mcap", std::errc::permission_denied, "Permission denied (os error 13)"},
  };
  for (const auto& c : cases) {
    // The cases share one file system, so the previous case's failure has to be removed or it
    // would strike first.
    files.clear_failures();
    files.fail(c.op, c.name, c.err, c.op == Op::write ? 1000 : 0);
    server.cut(server.gets(), frac(0.5));  // so that a merge is needed
    auto r = run();
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().text(), c.text) << c.name;
    expect_only_the_old_destination();
  }
}

// A cut export of several chunks, merged into its first answer where that lies; what the merge
// still reads of that answer goes into a file of its own first.
TEST_F(SeamDownloadTest, AMergeIntoTheFirstAnswerThatFailsLeavesTheDestination) {
  // Several chunks are needed for the first answer to hold whole ones before the cut. With the
  // small sample of the test above, the merge writes the file "complete" instead.
  server.recording() = Recording::sample(5000, 512);
  const struct {
    Op op;
    const char* name;
    std::errc err;
    std::string text;
  } cases[] = {
      {Op::create_new, "export-0.rest", std::errc::no_space_on_device,
       "failed to merge partial exports: No space left on device (os error 28)"},
      {Op::write, "export-0.rest", std::errc::no_space_on_device,
       "failed to merge partial exports: No space left on device (os error 28)"},
      {Op::truncate, "export-0", std::errc::io_error,
       "failed to merge partial exports: Input/output error (os error 5)"},
      {Op::rename, "export-0 -> ", std::errc::permission_denied,
       "failed to merge partial exports: Permission denied (os error 13)"},
  };
  for (const auto& c : cases) {
    files.clear_failures();
    files.fail(c.op, c.name, c.err);
    // gets() is the number of requests so far over the cases already run, which makes it the index
    // of the next run's first request.
    server.cut_fraction(server.gets(), 0.5);
    auto r = run();
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().text(), c.text);
    expect_only_the_old_destination();
  }
}

// When the first answer cannot be opened for the merge, the merged file is written anew.
TEST_F(SeamDownloadTest, AFirstAnswerThatCannotBeReopenedIsMergedIntoANewFile) {
  server.recording() = Recording::sample(5000, 512);
  // Unlike the steps in the test before, this one is not fatal: the merge gives up working in
  // place, and the download must still succeed with the same content.
  files.fail(Op::open_update, "export-0", std::errc::permission_denied);
  server.cut_fraction(0, 0.5);
  auto r = run();
  ASSERT_TRUE(r.ok()) << r.error().text();
  const std::string uncut = qvtest::export_bytes(server.recording(), "mcap", std::nullopt, std::nullopt);
  const auto got = files.content(destination);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(content_of(*got, "mcap"), content_of(uncut, "mcap"));
  EXPECT_EQ(files.entries(), (std::vector<std::string>{"/exports", "/exports/out.mcap"}));
}

TEST_F(SeamDownloadTest, WithoutMessagesAnywhereTheLastCompletePartialIsKeptWhole) {
  server.recording().messages.clear();
  // Four bytes end inside the magic, so the first partial holds nothing and the second answer is
  // the complete one.
  server.cut(0, bytes(4));
  ASSERT_TRUE(run().ok());
  const std::string sent = qvtest::export_bytes(server.recording(), "mcap", std::nullopt, std::nullopt);
  EXPECT_EQ(files.content(destination), sent);
  // Makes sure the case means something: the message-free export does carry an attachment, which
  // would be lost if the file were treated as empty.
  EXPECT_EQ(content_of(sent, "mcap").attachments.size(), 1u);
}

TEST_F(SeamDownloadTest, RewrittenAndMergedFilesKeepTheRequestedChunkCompression) {
  // Pairs of the compression asked for and the one the chunks must have; a request that names none
  // gets lz4.
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, "lz4"}, {"zstd", "zstd"}, {"lz4", "lz4"}, {"", ""}};
  for (const auto& [asked, written] : cases) {
    request.compression_format = asked;
    // The cut forces a rewrite and a merge, so the chunks checked below include ones written on
    // this side and not just those the server compressed.
    server.cut(server.gets(), frac(0.5));
    ASSERT_TRUE(run().ok());
    format::SeamFile file(std::move(files.open_read(destination)).value());
    auto summary = format::read_mcap_summary(file);
    ASSERT_TRUE(summary.ok());
    // Without a chunk the loop below would check nothing and pass.
    ASSERT_FALSE(summary->chunk_indexes.empty());
    for (const auto& chunk : summary->chunk_indexes) EXPECT_EQ(chunk.compression, written) << written;
  }
}

}  // namespace
