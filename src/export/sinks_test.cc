/*
 * Checks digests, merging, plain copying and reindexing on small records held in memory. The merge
 * tests feed a sink by hand, finish its writer and compare the file, read back as text lines in
 * order, so an extra, missing or renumbered record shows up. The reindex test instead builds MCAP
 * bytes record by record, because it needs files with definitions that the checks must refuse.
 * Each case there runs once as a whole file and once cut short, and both must give the same
 * verdict.
 */
#include "export/sinks.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "export/partials.h"
#include "format/file.h"
#include "format/mcap_codec.h"
#include "format/mcap_read.h"
#include "support/format/record_text.h"
#include "support/memory_file_system.h"

namespace {

using format::Attachment;
using format::Channel;
using format::McapMessage;
using format::Schema;

// The lengths reach the different paths of the hasher: 1 byte is only a tail, 8 are one full word
// with an empty tail, 17 are two words and a tail of one, and 64 are eight words.
TEST(DigestTest, SipHash13WithZeroKeys) {
  // Python's own string hash is SipHash-1-3; with PYTHONHASHSEED=0 its keys are 0.
  const std::pair<std::string, std::uint64_t> cases[] = {{"a", 4644417185603328019ull},
                                                         {"abcdefgh", 4574395652268504554ull},
                                                         {"abcdefghijklmnopq", 7044894726457044172ull}};
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(export_::siphash13(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), expected) << text;
  }
  std::string bytes;
  for (int i = 0; i < 64; ++i) bytes += static_cast<char>(i);
  EXPECT_EQ(export_::siphash13(reinterpret_cast<const std::uint8_t*>(bytes.data()), 64), 8493894268803903686ull);
}

TEST(DigestTest, EqualRecordsHaveEqualDigestsAndEachFieldCounts) {
  const Attachment a{1, 2, "n", "t", {1, 2}};
  EXPECT_EQ(export_::attachment_digest(a), export_::attachment_digest(Attachment(a)));
  // Each variant differs from `a` in one respect: either time, the border between the two strings,
  // or the data. The third joins "n" and "t" into "nt" and "", which only the separator tells
  // apart.
  for (Attachment b : {Attachment{9, 2, "n", "t", {1, 2}}, Attachment{1, 9, "n", "t", {1, 2}},
                       Attachment{1, 2, "nt", "", {1, 2}}, Attachment{1, 2, "n", "t", {1}}}) {
    EXPECT_NE(export_::attachment_digest(a), export_::attachment_digest(b));
  }
  // Key and value run together as "abc" in both, so the digests differ only through the separator
  // between them. The pair below differs just in the order written, which the map sorts away.
  EXPECT_NE(export_::metadata_digest("m", {{"ab", "c"}}), export_::metadata_digest("m", {{"a", "bc"}}));
  EXPECT_EQ(export_::metadata_digest("m", {{"a", "1"}, {"b", "2"}}),
            export_::metadata_digest("m", {{"b", "2"}, {"a", "1"}}));
}

// A merge into an in-memory MCAP, read back as text lines.
class McapMergeTest : public ::testing::Test {
 protected:
  McapMergeTest() : writer(*format::McapWriter::create(std::make_unique<format::MemoryOutput>(bytes))), sink(writer) {}
  // The writer must be finished before `bytes` is read as a complete file, so a test calls this
  // once, after its last partial.
  std::vector<std::string> finish() {
    EXPECT_TRUE(writer.finish().ok());
    format::testing::TextSink text;
    format::MemoryInput in(bytes);
    auto r = format::read_mcap_inner(in, text, false);
    EXPECT_TRUE(r.ok()) << r.error().text();
    return text.lines;
  }
  // One partial: schemas 1 and 2, channels 0 to 3 (channel 3 without schema), one message each.
  void partial(std::uint64_t cutoff, std::uint64_t time, const std::string& schema_1 = "a") {
    // No definitions are given, so ids are settled record by record as they arrive.
    sink.prepare(cutoff);
    ASSERT_TRUE(sink.schema(Schema{1, schema_1, "ros1msg", {}}).ok());
    ASSERT_TRUE(sink.schema(Schema{2, "b", "ros1msg", {}}).ok());
    for (std::uint16_t c = 0; c < 4; ++c) {
      // Channels 0 and 2 name schema 1, channel 1 names schema 2 and channel 3 names none.
      // Redefining schema 1 therefore touches exactly two of the four channels.
      ASSERT_TRUE(sink.channel(Channel{c, static_cast<std::uint16_t>(c == 3 ? 0 : 1 + c % 2), "/t", "ros1", {}}).ok());
      ASSERT_TRUE(sink.message(McapMessage{c, 0, time, time, {}}).ok());
    }
  }

  // Members are built in this order: the writer's output needs `bytes`, and the sink keeps a
  // reference to the writer.
  std::vector<std::uint8_t> bytes;
  format::McapWriter writer;
  export_::McapMergeSink sink;
};

// Ids stay unless the merged file holds another record of the id: schema 1 redefined takes the
// next free id, and so do the channels that name it; the rest keep theirs.
TEST_F(McapMergeTest, IdsStayUnlessTakenByAnotherRecordAndLaterMessagesAreCutOff) {
  partial(10, 10);       // at the cutoff: kept
  partial(10, 11);       // one nanosecond later: dropped; its records are the same
  partial(20, 20, "z");  // schema 1 is another one now
  // The second partial leaves no line: its definitions are already there and its messages, at 11,
  // lie past the cutoff of 10. In the third, schema "z" takes 3, the id above 1 and 2, and
  // channels 0 and 2 that name it become 4 and 5, while 1 and 3 stay.
  EXPECT_EQ(finish(), (std::vector<std::string>{"schema 1 a ros1msg -", "schema 2 b ros1msg -", "channel 0 1 /t ros1 -",
                                                "message 0 0 10 10 -", "channel 1 2 /t ros1 -", "message 1 0 10 10 -",
                                                "channel 2 1 /t ros1 -", "message 2 0 10 10 -", "channel 3 0 /t ros1 -",
                                                "message 3 0 10 10 -", "schema 3 z ros1msg -", "channel 4 3 /t ros1 -",
                                                "message 4 0 20 20 -", "message 1 0 20 20 -", "channel 5 3 /t ros1 -",
                                                "message 5 0 20 20 -", "message 3 0 20 20 -"}));
}

TEST_F(McapMergeTest, GivenDefinitionsTellWhetherEveryIdStays) {
  // The sink keeps a pointer to the definitions it is given, so each set here is a named local
  // that outlives its use.
  export_::McapDefinitions first{{{1, Schema{1, "a", "ros1msg", {}}}}, {{0, Channel{0, 1, "/t", "ros1", {}}}}};
  sink.prepare(10, &first);
  EXPECT_TRUE(sink.keeps_ids()) << "nothing merged yet";
  // prepare() only compares; this call puts schema 1 and channel 0 into the merge, so the later
  // sets have something to clash with.
  ASSERT_TRUE(sink.define_all().ok());
  export_::McapDefinitions same_and_new = first;
  // Id 1 is not yet taken among the channels, and a new id cannot clash.
  same_and_new.channels[1] = Channel{1, 1, "/u", "ros1", {}};
  sink.prepare(20, &same_and_new);
  EXPECT_TRUE(sink.keeps_ids()) << "the same records and a new id";
  export_::McapDefinitions other_channel = first;
  other_channel.channels[0].topic = "/v";
  sink.prepare(30, &other_channel);
  EXPECT_FALSE(sink.keeps_ids()) << "channel 0 is another one";
  export_::McapDefinitions other_schema = first;
  // Channel 0 is unchanged here and would keep its id; one differing schema is enough to turn the
  // answer for the whole partial.
  other_schema.schemas[1].name = "b";
  sink.prepare(40, &other_schema);
  EXPECT_FALSE(sink.keeps_ids()) << "schema 1 is another one";
  sink.prepare(50);
  EXPECT_FALSE(sink.keeps_ids()) << "no definitions given";
}

TEST_F(McapMergeTest, AttachmentsAndMetadataOfEarlierPartialsAreWrittenOnce) {
  const Attachment a{1, 2, "cal", "text/plain", {7}};
  // A third round shows that the digests last: the second partial writes nothing, yet the third
  // must still recognise the records of the first.
  for (int p = 0; p < 3; ++p) {
    sink.prepare(100);
    ASSERT_TRUE(sink.attachment(a).ok());
    ASSERT_TRUE(sink.metadata("m", {{"k", "v"}}).ok());
    if (p == 0) {
      ASSERT_TRUE(sink.attachment(a).ok());  // twice within one partial: both kept
    }
  }
  // All three lines come from the first partial, in the order delivered, with its own repeat at
  // the end.
  EXPECT_EQ(finish(), (std::vector<std::string>{"attachment 1 2 cal text/plain 07", "metadata m k=v",
                                                "attachment 1 2 cal text/plain 07"}));
}

TEST_F(McapMergeTest, IdOverflowsAreRefused) {
  sink.prepare(0);
  // The highest 16-bit id is kept as it is, since nothing is merged yet. From then on no id above
  // it exists, although nearly all lower ones are free.
  ASSERT_TRUE(sink.channel(Channel{65535, 0, "/t", "ros1", {}}).ok());
  ASSERT_TRUE(sink.schema(Schema{65535, "s", "e", {}}).ok());
  // Starts a new partial, which forgets the id maps. Without it 65535 would count as a repeat
  // within the same partial and be given its old id instead of the refusal.
  sink.prepare(0);
  auto schema = sink.schema(Schema{65535, "other", "e", {}});
  ASSERT_FALSE(schema.ok());
  EXPECT_EQ(schema.error().text(), "too many MCAP schemas while merging");
  auto channel = sink.channel(Channel{65535, 0, "/other", "ros1", {}});
  ASSERT_FALSE(channel.ok());
  EXPECT_EQ(channel.error().text(), "too many MCAP channels while merging");
}

TEST(McapFileSinkTest, KeepsIdsAndReportsTheLargestLogTime) {
  std::vector<std::uint8_t> bytes;
  auto writer = format::McapWriter::create(std::make_unique<format::MemoryOutput>(bytes));
  export_::McapFileSink sink(*writer);
  ASSERT_TRUE(sink.schema(Schema{7, "s", "e", {}}).ok());
  ASSERT_TRUE(sink.channel(Channel{9, 7, "/t", "ros1", {}}).ok());
  // The largest time stands in the middle, so neither the first nor the last message would give
  // 30.
  for (std::uint64_t t : {5, 30, 20}) ASSERT_TRUE(sink.message(McapMessage{9, 0, t, t, {}}).ok());
  EXPECT_EQ(sink.last_log_time(), 30u);
  EXPECT_EQ(sink.message_count(), 3u);
}

// Connections differ in their number alone, so a test can tell them apart only by the id the sink
// assigns.
format::RosbagConnection conn(std::uint32_t id) {
  return {id, "/t", "std_msgs/String", "*", "string data\n", std::nullopt, std::nullopt};
}

TEST(BagSinksTest, RepeatedConnectionsAreDroppedAndMergedIdsStartAboveTheLast) {
  std::vector<std::uint8_t> bytes;
  auto writer = format::RosbagWriter::create(std::make_unique<format::MemoryOutput>(bytes));
  ASSERT_TRUE(writer.ok());
  export_::BagMergeSink sink(*writer);
  // Both partials use connection 0. The first is shifted by 1, and as the highest id is then 1,
  // the second is shifted by 2.
  for (int p = 0; p < 2; ++p) {
    sink.prepare(50);
    for (int twice = 0; twice < 2; ++twice) ASSERT_TRUE(sink.connection(conn(0)).ok());  // chunk and index
    ASSERT_TRUE(sink.message({0, 50, {}}).ok());
    ASSERT_TRUE(sink.message({0, 51, {}}).ok());  // past the cutoff
  }
  ASSERT_TRUE(writer->finish().ok());
  // Notes whatever the reader delivers without dropping repeats, so the copies in the index
  // section become visible as well.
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
  // Each message follows its own renumbered connection, and those at 51 are gone. The closing
  // "connection 1" and "connection 2" are the index section's copies; had the sink passed on the
  // second delivery, more lines would appear.
  EXPECT_EQ(seen.lines, (std::vector<std::string>{"connection 1", "message 1 50", "connection 2", "message 2 50",
                                                  "connection 1", "connection 2"}));
}

}  // namespace

namespace {

using format::mcap::Builder;

// Written with the Builder rather than the McapWriter, so that a case can hold definitions which
// the checks refuse, such as id 0. The calls must follow the field order of the MCAP format.
void put_schema(Builder& b, std::uint16_t id, std::string_view name, std::string_view data) {
  const size_t at = b.begin_record(0x03);
  b.u16(id);
  b.string(name);
  b.string("ros1msg");
  b.string(data);
  b.end_record(at);
}
// The schema id is written as given, whether or not such a schema exists; 0 stands for none.
void put_channel(Builder& b, std::uint16_t id, std::uint16_t schema_id, std::string_view topic) {
  const size_t at = b.begin_record(0x04);
  b.u16(id);
  b.u16(schema_id);
  b.string(topic);
  b.string("ros1");
  b.string_map({});
  b.end_record(at);
}
// The sequence number also serves as both times. The payload is the rest of the record, so its one
// byte needs no length in front.
void put_message(Builder& b, std::uint16_t channel, std::uint32_t sequence) {
  const size_t at = b.begin_record(0x05);
  b.u16(channel);
  b.u32(sequence);
  b.u64(sequence);
  b.u64(sequence);
  b.raw("x", 1);
  b.end_record(at);
}

// A complete file around the given data records.
std::string mcap_file(const std::function<void(Builder&)>& records) {
  // MCAP opens and closes with the same 8 magic bytes; the closing ones are what the cut variant
  // loses.
  std::vector<std::uint8_t> out(format::kMcapMagic, format::kMcapMagic + 8);
  Builder b(out);
  size_t at = b.begin_record(0x01);
  b.string("");
  b.string("test");
  b.end_record(at);
  records(b);
  at = b.begin_record(0x0F);
  b.u32(0);
  b.end_record(at);
  // A footer of zeros says that there is no summary section, so definitions can be found only
  // among the data records.
  at = b.begin_record(0x02);
  b.u64(0);
  b.u64(0);
  b.u32(0);
  b.end_record(at);
  b.raw(format::kMcapMagic, 8);
  return std::string(out.begin(), out.end());
}

// A refused case must fail with the same text whether the file ended cleanly or was cut, so the
// outcome does not depend on how a download stopped.
TEST(ReindexTest, AnAnswerThatEndedCleanlyGetsTheReferenceChecksOfACutOne) {
  const struct {
    const char* name;
    std::function<void(Builder&)> records;
    std::string error;  // empty: accepted
  } cases[] = {
      {"valid, definitions repeated alike",
       [](Builder& b) {
         // Schema 1 and channel 1 come twice with equal content, which must pass, and channel 2
         // has no schema. The two messages are the count expected below.
         put_schema(b, 1, "p/S", "int8 a");
         put_channel(b, 1, 1, "/a");
         put_channel(b, 2, 0, "/schemaless");
         put_schema(b, 1, "p/S", "int8 a");
         put_channel(b, 1, 1, "/a");
         put_message(b, 1, 1);
         put_message(b, 2, 2);
       },
       ""},
      {"message on a channel never defined",
       [](Builder& b) {
         // Channel 1 is defined so that the refusal comes from the id 5 itself, not from a file
         // without channels.
         put_channel(b, 1, 0, "/a");
         put_message(b, 5, 10);
       },
       "Message 10 referenced unknown channel 5"},
      {"channel naming an unknown schema", [](Builder& b) { put_channel(b, 1, 3, "/a"); },
       "Channel `/a` referenced unknown schema 3"},
      {"schema id 0", [](Builder& b) { put_schema(b, 0, "p/S", "int8 a"); }, "Schema has an ID of 0"},
      {"schema redefined differently",
       [](Builder& b) {
         // Id and name agree and only the definition text differs, so comparing names would not
         // notice.
         put_schema(b, 1, "p/S", "int8 a");
         put_schema(b, 1, "p/S", "int16 a");
       },
       "Schema `p/S` has multiple records that don't match."},
      {"channel redefined differently",
       [](Builder& b) {
         // The error names the topic of the second record, the one refused, and not that of the
         // record already held.
         put_channel(b, 1, 0, "/a");
         put_channel(b, 1, 0, "/b");
       },
       "Channel `/b` has multiple records that don't match."},
  };
  for (const auto& c : cases) {
    const std::string whole = mcap_file(c.records);
    // Cut 8 bytes short, the answer is read as a partial to resume from.
    for (bool clean : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (clean ? ", ended cleanly" : ", cut"));
      // Each run gets its own file system, so nothing left by one run can reach the next.
      qvtest::MemoryFileSystem files;
      // The 8 bytes taken off are exactly the closing magic. All data records remain, so the cut
      // file has the same 2 messages or the same flaw as the whole one.
      files.put("/x/export-0", clean ? whole : whole.substr(0, whole.size() - 8));
      auto r = export_::reindex_partial("/x/export-0", "mcap", clean, files);
      if (c.error.empty()) {
        ASSERT_TRUE(r.ok()) << r.error().text();
        // Only the completeness may differ between the two runs of an accepted case.
        EXPECT_EQ(r->complete, clean);
        EXPECT_EQ(r->info.message_count, 2u);
      } else {
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().text(), c.error);
      }
    }
  }
}

}  // namespace
