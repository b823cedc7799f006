/*
 * Checks the digests and the sinks that write downloaded records to MCAP and bag files. The merge
 * tests feed several partials through one sink, calling prepare with a cutoff time before each,
 * then finish the writer and read the in-memory file back to compare what was really written. They
 * pin down how ids are renumbered, which messages the cutoff drops and which repeated records are
 * left out. The digest tests compare hashes directly, and the plain MCAP file sink is checked
 * through its own counters.
 */
#include "commands/export/sinks.h"

#include <gtest/gtest.h>

#include <memory>

#include "format/file.h"
#include "format/mcap_read.h"
#include "format/testing/record_text.h"

namespace {

using format::Attachment;
using format::Channel;
using format::McapMessage;
using format::Schema;

TEST(DigestTest, SipHash13WithZeroKeys) {
  // Python's own string hash is SipHash-1-3; with PYTHONHASHSEED=0 its keys are 0.
  const std::pair<std::string, std::uint64_t> cases[] = {
      {"a", 4644417185603328019ull}, {"abcdefgh", 4574395652268504554ull},
      {"abcdefghijklmnopq", 7044894726457044172ull}};
  // SipHash reads eight-byte words and packs the leftover bytes with the length into a last one.
  // The lengths 1, 8 and 17 give a leftover alone, one full word, and two words plus one byte.
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(export_::siphash13(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), expected) << text;
  }
  std::string bytes;
  for (int i = 0; i < 64; ++i) bytes += static_cast<char>(i);
  // Eight full words with nothing left over. The first byte is zero, so the length must be passed
  // and cannot come from a terminator.
  EXPECT_EQ(export_::siphash13(reinterpret_cast<const std::uint8_t*>(bytes.data()), 64), 8493894268803903686ull);
}

TEST(DigestTest, EqualRecordsHaveEqualDigestsAndEachFieldCounts) {
  const Attachment a{1, 2, "n", "t", {1, 2}};
  EXPECT_EQ(export_::attachment_digest(a), export_::attachment_digest(Attachment(a)));
  // Each variant changes one part of a. The third moves "t" from one string to the next, so the
  // joined text is still "nt" and the digest must also mark where a string ends.
  for (Attachment b : {Attachment{9, 2, "n", "t", {1, 2}}, Attachment{1, 9, "n", "t", {1, 2}},
                       Attachment{1, 2, "nt", "", {1, 2}}, Attachment{1, 2, "n", "t", {1}}}) {
    EXPECT_NE(export_::attachment_digest(a), export_::attachment_digest(b));
  }
  // Both pairs join to "abc", so the border between key and value has to count; the order in which
  // pairs are listed must not.
  EXPECT_NE(export_::metadata_digest("m", {{"ab", "c"}}), export_::metadata_digest("m", {{"a", "bc"}}));
  EXPECT_EQ(export_::metadata_digest("m", {{"a", "1"}, {"b", "2"}}), export_::metadata_digest("m", {{"b", "2"}, {"a", "1"}}));
}

// A merge into an in-memory MCAP, read back as text lines.
class McapMergeTest : public ::testing::Test {
 protected:
  McapMergeTest() : writer(*format::McapWriter::create(std::make_unique<format::MemoryOutput>(bytes))), sink(writer) {}
  // The writer has to be finished before bytes is read, since only then is the file complete. Call
  // it once, as the last step of a test.
  std::vector<std::string> finish() {
    EXPECT_TRUE(writer.finish().ok());
    format::testing::TextSink text;
    format::MemoryInput in(bytes);
    auto r = format::read_mcap_inner(in, text, false);
    EXPECT_TRUE(r.ok()) << r.error().text();
    return text.lines;
  }
  // One partial: schemas 1 and 2, channels 0 to 3 (channel 3 without schema), one message each.
  void partial(std::uint64_t cutoff, std::uint64_t time) {
    sink.prepare(cutoff);
    ASSERT_TRUE(sink.schema(Schema{1, "a", "ros1msg", {}}).ok());
    ASSERT_TRUE(sink.schema(Schema{2, "b", "ros1msg", {}}).ok());
    for (std::uint16_t c = 0; c < 4; ++c) {
      // Channels 0, 1 and 2 get schemas 1, 2 and 1. Channel 3 gets 0, the MCAP id for "no schema",
      // which the merge must leave at 0.
      ASSERT_TRUE(sink.channel(Channel{c, static_cast<std::uint16_t>(c == 3 ? 0 : 1 + c % 2), "/t", "ros1", {}}).ok());
      ASSERT_TRUE(sink.message(McapMessage{c, 0, time, time, {}}).ok());
    }
  }

  // Members are built in this order and destroyed in reverse: the writer's output refers to bytes,
  // and the sink refers to the writer, so moving one breaks the fixture.
  std::vector<std::uint8_t> bytes;
  format::McapWriter writer;
  export_::McapMergeSink sink;
};

TEST_F(McapMergeTest, RenumbersEachPartialAboveTheLastAndCutsOffLaterMessages) {
  partial(10, 10);  // at the cutoff: kept
  partial(10, 11);  // one nanosecond later: dropped
  // Channel 0 becomes 1 in the first partial and 5 in the second, one above the last id used, 4.
  // Schema 1 becomes 3 there, and the channels' schema references follow. Schemas and channels of
  // the second partial are written although its messages are all dropped.
  EXPECT_EQ(finish(), (std::vector<std::string>{
                          "schema 1 a ros1msg -", "schema 2 b ros1msg -", "channel 1 1 /t ros1 -",
                          "message 1 0 10 10 -", "channel 2 2 /t ros1 -", "message 2 0 10 10 -",
                          "channel 3 1 /t ros1 -", "message 3 0 10 10 -", "channel 4 0 /t ros1 -",
                          "message 4 0 10 10 -", "schema 3 a ros1msg -", "schema 4 b ros1msg -",
                          "channel 5 3 /t ros1 -", "channel 6 4 /t ros1 -", "channel 7 3 /t ros1 -",
                          "channel 8 0 /t ros1 -"}));
}

TEST_F(McapMergeTest, AttachmentsAndMetadataOfEarlierPartialsAreWrittenOnce) {
  const Attachment a{1, 2, "cal", "text/plain", {7}};
  for (int p = 0; p < 3; ++p) {
    sink.prepare(100);
    ASSERT_TRUE(sink.attachment(a).ok());
    ASSERT_TRUE(sink.metadata("m", {{"k", "v"}}).ok());
    if (p == 0) {
      ASSERT_TRUE(sink.attachment(a).ok());  // twice within one partial: both kept
    }
  }
  // Seven records go in and three come out: the first partial's, in the order given. Repeats are
  // judged against earlier partials, so prepare is what marks the border.
  EXPECT_EQ(finish(), (std::vector<std::string>{"attachment 1 2 cal text/plain 07", "metadata m k=v",
                                                "attachment 1 2 cal text/plain 07"}));
}

TEST_F(McapMergeTest, IdOverflowsAreRefused) {
  sink.prepare(0);
  // Channel ids start at 1 in the output, so 65535 would become 65536, which no longer fits in 16
  // bits.
  auto high = sink.channel(Channel{65535, 0, "/t", "ros1", {}});
  ASSERT_FALSE(high.ok());
  EXPECT_EQ(high.error().text(), "too many MCAP channels while merging");
  // Schema ids of the first partial are kept, so 65535 still fits; it leaves no room for the next
  // partial.
  ASSERT_TRUE(sink.schema(Schema{65535, "s", "e", {}}).ok());
  sink.prepare(0);
  auto schema = sink.schema(Schema{1, "s", "e", {}});
  ASSERT_FALSE(schema.ok());
  EXPECT_EQ(schema.error().text(), "too many MCAP schemas while merging");
  // The channel's own id would fit, but its schema reference, 1, would move to 65536, hence the
  // schema error.
  auto channel = sink.channel(Channel{0, 1, "/t", "ros1", {}});
  ASSERT_FALSE(channel.ok());
  EXPECT_EQ(channel.error().text(), "too many MCAP schemas while merging");
}

TEST(McapFileSinkTest, KeepsIdsAndReportsTheLargestLogTime) {
  std::vector<std::uint8_t> bytes;
  auto writer = format::McapWriter::create(std::make_unique<format::MemoryOutput>(bytes));
  export_::McapFileSink sink(*writer);
  ASSERT_TRUE(sink.schema(Schema{7, "s", "e", {}}).ok());
  ASSERT_TRUE(sink.channel(Channel{9, 7, "/t", "ros1", {}}).ok());
  // The largest time is in the middle, so a sink that kept the latest message's time would report
  // 20.
  for (std::uint64_t t : {5, 30, 20}) ASSERT_TRUE(sink.message(McapMessage{9, 0, t, t, {}}).ok());
  EXPECT_EQ(sink.last_log_time(), 30u);
  EXPECT_EQ(sink.message_count(), 3u);
}

// Connections built here differ in id alone, so two calls with the same id give equal records.
format::RosbagConnection conn(std::uint32_t id) {
  return {id, "/t", "std_msgs/String", "*", "string data\n", std::nullopt, std::nullopt};
}

TEST(BagSinksTest, RepeatedConnectionsAreDroppedAndMergedIdsStartAboveTheLast) {
  std::vector<std::uint8_t> bytes;
  auto writer = format::RosbagWriter::create(std::make_unique<format::MemoryOutput>(bytes));
  ASSERT_TRUE(writer.ok());
  export_::BagMergeSink sink(*writer);
  for (int p = 0; p < 2; ++p) {
    sink.prepare(50);
    for (int twice = 0; twice < 2; ++twice) ASSERT_TRUE(sink.connection(conn(0)).ok());  // chunk and index
    ASSERT_TRUE(sink.message({0, 50, {}}).ok());
    ASSERT_TRUE(sink.message({0, 51, {}}).ok());  // past the cutoff
  }
  ASSERT_TRUE(writer->finish().ok());
  // Notes each record in the order the reader delivers it, so repeats stay visible.
  struct Seen : format::RosbagSink {
    std::vector<std::string> lines;
    qv::Result<void, format::Error> connection(format::RosbagConnection c) override {
      lines.push_back("connection " + std::to_string(c.conn));
      return {};
    }
    qv::Result<void, format::Error> message(format::RosbagMessage m) override {
      lines.push_back("message " + std::to_string(m.conn) + " " + std::to_string(m.time));
      return {};
    }
  } seen;
  format::MemoryInput in(bytes);
  ASSERT_TRUE(format::read_rosbag_recover(in, seen, false).ok());
  // Connection 0 becomes 1, then 2, and the messages at 51 are gone. The two connections at the
  // end are the reader's second sight of them, from the index; the duplicates fed to the sink
  // would have added more lines.
  EXPECT_EQ(seen.lines, (std::vector<std::string>{"connection 1", "message 1 50", "connection 2", "message 2 50",
                                                  "connection 1", "connection 2"}));
}

}  // namespace
