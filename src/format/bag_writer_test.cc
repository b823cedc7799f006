/*
 * Runs the bag writer against an in-memory file and checks the bytes it leaves behind. Each
 * fixture test adds connections and messages, calls finish, and gets the file back split into raw
 * records, whose order, headers, data and positions are then compared with values built by hand.
 * Chunks are walked a second time from offset 0 to reach the records inside them, so positions
 * found that way can be compared directly with index entries. The last test goes the other way and
 * feeds a finished bag to the reader.
 */
#include "format/bag_writer.h"

#include <gtest/gtest.h>

#include "support/format/bag_testing.h"

namespace format {
namespace {

using testing::Bytes;
using testing::RawRecord;

struct Written {
  Bytes bytes;
  std::vector<RawRecord> records;  // after the bag header record
  BagFields header;
};

// Splits a finished file into the bag header's fields and the records after it. The magic takes
// the first 13 bytes, so the header record starts there.
Written inspect(const Bytes& bytes) {
  Written w;
  w.bytes = bytes;
  EXPECT_GE(bytes.size(), kBagFirstRecordOffset);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 13), kBagMagic);
  // The span ends at the first-record offset, so this walk can see the header record only, and
  // exactly one must fill that space.
  auto head = testing::walk(std::span<const std::uint8_t>(bytes).first(kBagFirstRecordOffset), 13);
  EXPECT_EQ(head.size(), 1u);
  // The size check above does not stop the test, so the guard keeps an empty result from being
  // indexed.
  if (!head.empty()) w.header = head[0].fields;
  w.records = testing::walk(bytes, kBagFirstRecordOffset);
  return w;
}

// The two trailing empty optionals leave the caller id and latching unset, which tests rely on
// when they expect only four data fields.
RosbagConnection conn(std::uint32_t id, std::string topic = "/t") {
  return {id,           std::move(topic), "std_msgs/String", "992ce8a1687cec8c8bd883ec73ca41d1", "string data\n",
          std::nullopt, std::nullopt};
}

// The payload is a run of one repeated byte; tests here care about its length, not its content.
RosbagMessage message(std::uint32_t id, std::uint64_t time, std::size_t size) { return {id, time, Bytes(size, 0x5A)}; }

class WriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fd_ = testing::memory_file();
    auto w = RosbagWriter::create(PosixFile(fd_));
    ASSERT_TRUE(w.ok());
    // The writer has no default constructor, so it lives in an optional and is moved in once
    // creation has succeeded.
    writer_.emplace(std::move(*w));
  }
  // Reads the file back while the writer is still alive, because destroying the writer closes the
  // descriptor.
  Written finish() {
    EXPECT_TRUE(writer_->finish().ok());
    return inspect(testing::file_contents(fd_));
  }
  int fd_ = -1;  // owned by the writer
  std::optional<RosbagWriter> writer_;
};

std::uint32_t u32(const RawRecord& r, std::string_view name) { return *header_u32(r.fields, name); }

TEST_F(WriterTest, EmptyBag) {
  Written w = finish();
  // 13 bytes of magic plus the 4104-byte header record. With nothing after it, the index position
  // equals the file size.
  ASSERT_EQ(w.bytes.size(), 4117u);
  EXPECT_TRUE(w.records.empty());
  ASSERT_EQ(w.header.size(), 4u);
  EXPECT_EQ(*w.header.find("op"), "\x03");
  EXPECT_EQ(*header_u64(w.header, "index_pos"), 4117u);
  EXPECT_EQ(*header_u32(w.header, "conn_count"), 0u);
  EXPECT_EQ(*header_u32(w.header, "chunk_count"), 0u);
  // Header length 69, 4027 bytes of spaces as data.
  EXPECT_EQ(std::string(w.bytes.begin() + 13, w.bytes.begin() + 17), le_u32(69));
  // Offsets are those of the record shifted by the magic: header at 17, data length at 17 + 69 =
  // 86, padding from 90 to 4117.
  EXPECT_EQ(std::string(w.bytes.begin() + 86, w.bytes.begin() + 90), le_u32(4027));
  EXPECT_EQ(std::string(w.bytes.begin() + 90, w.bytes.end()), std::string(4027, ' '));
}

TEST_F(WriterTest, ConnectionWithoutMessages) {
  ASSERT_TRUE(writer_->connection(conn(3)).ok());
  Written w = finish();
  // A chunk, the repeated connection and the chunk summary. There is no index record, because no
  // message was written for the connection.
  ASSERT_EQ(w.records.size(), 3u);
  EXPECT_EQ(w.records[0].op(), kOpChunk);
  EXPECT_EQ(*w.records[0].fields.find("compression"), "none");
  // The chunk is stored uncompressed, so its declared size equals the length of its data.
  EXPECT_EQ(u32(w.records[0], "size"), w.records[0].data.size());
  auto inner = testing::walk(w.records[0].data, 0);
  ASSERT_EQ(inner.size(), 1u);
  EXPECT_EQ(inner[0].op(), kOpConnection);
  EXPECT_EQ(w.records[1].op(), kOpConnection);
  // The copy in the index section must carry the same bytes as the one inside the chunk.
  EXPECT_EQ(w.records[1].data, inner[0].data);
  EXPECT_EQ(w.records[2].op(), kOpChunkInfo);
  EXPECT_EQ(*header_u64(w.records[2].fields, "chunk_pos"), 4117u);
  // Without messages there is no time range, and both ends are written as eight zero bytes.
  EXPECT_EQ(*w.records[2].fields.find("start_time"), std::string(8, '\0'));
  EXPECT_EQ(*w.records[2].fields.find("end_time"), std::string(8, '\0'));
  EXPECT_EQ(u32(w.records[2], "count"), 0u);
  EXPECT_TRUE(w.records[2].data.empty());
  // The index section begins at the first record after the chunks, which here is the repeated
  // connection.
  EXPECT_EQ(*header_u64(w.header, "index_pos"), w.records[1].begin);
  EXPECT_EQ(*header_u32(w.header, "conn_count"), 1u);
  EXPECT_EQ(*header_u32(w.header, "chunk_count"), 1u);
}

TEST_F(WriterTest, ConnectionRecordFields) {
  // The three connections cover each state of latching: unset, false and true. False must be
  // written as "0", not dropped like an unset value.
  RosbagConnection latched_false = conn(1, "/l");
  latched_false.latching = false;
  latched_false.callerid = "/node";
  RosbagConnection latched_true = conn(2, "/m");
  latched_true.latching = true;
  ASSERT_TRUE(writer_->connection(conn(0)).ok());
  ASSERT_TRUE(writer_->connection(latched_false).ok());
  ASSERT_TRUE(writer_->connection(latched_true).ok());
  Written w = finish();
  auto inner = testing::walk(w.records[0].data, 0);
  ASSERT_EQ(inner.size(), 3u);
  // Connection data uses the same length-prefixed field encoding as a header, so the header parser
  // can read it.
  auto body = [&](int i) { return *parse_header_fields(inner[i].data); };
  std::string header = bag_header({{"op", "\x07"}, {"conn", le_u32(1)}, {"topic", "/l"}});
  EXPECT_EQ(std::string(inner[1].header.begin(), inner[1].header.end()), header);
  EXPECT_EQ(body(0).size(), 4u);
  EXPECT_EQ(body(0).find("callerid"), nullptr);
  EXPECT_EQ(body(0).find("latching"), nullptr);
  EXPECT_EQ(*body(1).find("latching"), "0");
  EXPECT_EQ(*body(1).find("callerid"), "/node");
  EXPECT_EQ(*body(2).find("latching"), "1");
  // The topic is stored twice, in the record header and in its data, and the two must agree.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(*field_string(inner[i].fields, "topic"), *body(i).find("topic"));
  // Data fields in the written order: topic, type, md5sum, message_definition, callerid, latching.
  std::string expected = bag_header({{"topic", "/l"},
                                     {"type", "std_msgs/String"},
                                     {"md5sum", "992ce8a1687cec8c8bd883ec73ca41d1"},
                                     {"message_definition", "string data\n"},
                                     {"callerid", "/node"},
                                     {"latching", "0"}});
  EXPECT_EQ(std::string(inner[1].data.begin(), inner[1].data.end()), expected);
  auto parsed = parse_rosbag_connection(inner[1].fields, inner[1].data);
  ASSERT_TRUE(parsed.ok());
  // Reading the record back must restore the whole connection, including a latching value of false
  // as opposed to none.
  EXPECT_EQ(*parsed, latched_false);
}

TEST_F(WriterTest, InterleavedMessagesAreIndexedPerConnection) {
  ASSERT_TRUE(writer_->connection(conn(7, "/b")).ok());
  ASSERT_TRUE(writer_->connection(conn(2, "/a")).ok());
  ASSERT_TRUE(writer_->message(message(7, 5'000'000'001, 3)).ok());
  ASSERT_TRUE(writer_->message(message(2, 4'000'000'000, 4)).ok());
  ASSERT_TRUE(writer_->message(message(7, 6'000'000'000, 5)).ok());
  Written w = finish();
  // chunk, index(2), index(7), conn, conn, chunk info
  ASSERT_EQ(w.records.size(), 6u);
  // Inside the chunk, records 0 and 1 are the connections and 2, 3 and 4 are the messages in the
  // order sent. The index checks below use these numbers.
  auto inner = testing::walk(w.records[0].data, 0);
  ASSERT_EQ(inner.size(), 5u);
  auto check_index = [&](const RawRecord& r, std::uint32_t id,
                         std::vector<std::pair<std::uint64_t, std::size_t>> want) {
    EXPECT_EQ(r.op(), kOpIndexData);
    EXPECT_EQ(u32(r, "ver"), 1u);
    EXPECT_EQ(u32(r, "conn"), id);
    EXPECT_EQ(u32(r, "count"), want.size());
    std::string expect;
    // The walk started at 0 on the chunk's data, so a record's begin is the offset that an index
    // entry must hold.
    for (auto [t, i] : want) expect += *bag_time(t) + le_u32(static_cast<std::uint32_t>(inner[i].begin));
    EXPECT_EQ(std::string(r.data.begin(), r.data.end()), expect);
  };
  // Index records are ordered by connection id, 2 before 7, although 7 was added first.
  check_index(w.records[1], 2, {{4'000'000'000, 3}});
  check_index(w.records[2], 7, {{5'000'000'001, 2}, {6'000'000'000, 4}});
  // The index section keeps the order in which connections were added, so here 7 comes before 2.
  EXPECT_EQ(u32(w.records[3], "conn"), 7u);
  EXPECT_EQ(u32(w.records[4], "conn"), 2u);
  const RawRecord& info = w.records[5];
  // The start is the smallest time, not the first one written: the message at 4 seconds came after
  // the one at 5.
  EXPECT_EQ(*info.fields.find("start_time"), *bag_time(4'000'000'000));
  EXPECT_EQ(*info.fields.find("end_time"), *bag_time(6'000'000'000));
  EXPECT_EQ(u32(info, "count"), 2u);
  // Id and count pairs in ascending id order: one message for connection 2, two for connection 7.
  EXPECT_EQ(std::string(info.data.begin(), info.data.end()), le_u32(2) + le_u32(1) + le_u32(7) + le_u32(2));
  // Message record header: op, conn, time.
  EXPECT_EQ(std::string(inner[2].header.begin(), inner[2].header.end()),
            bag_header({{"op", "\x02"}, {"conn", le_u32(7)}, {"time", *bag_time(5'000'000'001)}}));
  // Index data header: op, ver, conn, count; chunk header: op, compression, size.
  EXPECT_EQ(std::string(w.records[1].header.begin(), w.records[1].header.end()),
            bag_header({{"op", "\x04"}, {"ver", le_u32(1)}, {"conn", le_u32(2)}, {"count", le_u32(1)}}));
  EXPECT_EQ(std::string(w.records[0].header.begin(), w.records[0].header.end()),
            bag_header({{"op", "\x05"},
                        {"compression", "none"},
                        {"size", le_u32(static_cast<std::uint32_t>(w.records[0].data.size()))}}));
  EXPECT_EQ(std::string(info.header.begin(), info.header.end()), bag_header({{"op", "\x06"},
                                                                             {"ver", le_u32(1)},
                                                                             {"chunk_pos", le_u64(4117)},
                                                                             {"start_time", *bag_time(4'000'000'000)},
                                                                             {"end_time", *bag_time(6'000'000'000)},
                                                                             {"count", le_u32(2)}}));
}

TEST_F(WriterTest, IndexEntriesAreSortedByTimeWhileMessagesStayAsWritten) {
  ASSERT_TRUE(writer_->connection(conn(1)).ok());
  const std::uint64_t s = 1'000'000'000;
  for (std::uint64_t t : {50 * s, 10 * s, 40 * s, 20 * s, 10 * s, 30 * s}) {
    ASSERT_TRUE(writer_->message(message(1, t, 3)).ok());
  }
  Written w = finish();
  auto inner = testing::walk(w.records[0].data, 0);
  // Record 0 is the connection, so message number k is found at index k.
  ASSERT_EQ(inner.size(), 7u);  // connection, then the messages in the order written
  EXPECT_EQ(*inner[1].fields.find("time"), *bag_time(50 * s));
  EXPECT_EQ(*inner[6].fields.find("time"), *bag_time(30 * s));
  std::string expect;
  // Equal times keep the order they were added in (messages 2 and 5).
  for (auto [t, i] : std::vector<std::pair<std::uint64_t, std::size_t>>{
           {10 * s, 2}, {10 * s, 5}, {20 * s, 4}, {30 * s, 6}, {40 * s, 3}, {50 * s, 1}}) {
    expect += *bag_time(t) + le_u32(static_cast<std::uint32_t>(inner[i].begin));
  }
  // Sorting touches the index only: the entries run from 10 to 50 seconds while their offsets jump
  // back and forth in the chunk.
  EXPECT_EQ(std::string(w.records[1].data.begin(), w.records[1].data.end()), expect);
}

// The fields take 8 + 13 + 17 bytes: each has a 4-byte length, then "op=" with 1 byte, "conn="
// with 4 and "time=" with 8.
constexpr std::size_t kMessageOverhead = 8 + 38;  // framing + "op", "conn", "time" fields

// Works out the size independently of the writer, for connections without caller id or latching.
// For conn(1) it is 8 of framing, 33 of header and 114 of data, 155 in all.
std::size_t connection_record_len(const RosbagConnection& c) {
  return 8 + bag_header({{"op", "\x07"}, {"conn", le_u32(c.conn)}, {"topic", c.topic}}).size() + 53 + c.topic.size() +
         c.type.size() + c.md5sum.size() + c.message_definition.size();
}

TEST_F(WriterTest, ChunkOfExactlyTheThresholdStaysWhole) {
  ASSERT_TRUE(writer_->connection(conn(1)).ok());
  std::size_t first = 100000;
  // Fills what is left after the connection, the first message and the second message's own
  // overhead: 786432 - 155 - 46 - 100000 - 46 = 686185 bytes.
  std::size_t fill =
      RosbagWriter::kChunkThreshold - connection_record_len(conn(1)) - kMessageOverhead - first - kMessageOverhead;
  ASSERT_TRUE(writer_->message(message(1, 1, first)).ok());
  ASSERT_TRUE(writer_->message(message(1, 2, fill)).ok());
  // Even an empty message takes 46 bytes, which no longer fit, so it opens the second chunk.
  ASSERT_TRUE(writer_->message(message(1, 3, 0)).ok());
  Written w = finish();
  // chunk, index, chunk, index, conn, info, info
  ASSERT_EQ(w.records.size(), 7u);
  ASSERT_EQ(w.records[0].data.size(), RosbagWriter::kChunkThreshold);
  EXPECT_EQ(testing::walk(w.records[0].data, 0).size(), 3u);
  EXPECT_EQ(w.records[2].op(), kOpChunk);
  // The second chunk must start right where the first chunk's index record ends.
  EXPECT_EQ(w.records[2].begin, w.records[1].end);
  EXPECT_EQ(*header_u64(w.records[5].fields, "chunk_pos"), w.records[0].begin);
  EXPECT_EQ(*header_u64(w.records[6].fields, "chunk_pos"), w.records[2].begin);
  EXPECT_EQ(*header_u32(w.header, "chunk_count"), 2u);
}

TEST_F(WriterTest, OneByteOverTheThresholdFlushes) {
  ASSERT_TRUE(writer_->connection(conn(1)).ok());
  // The payload is 786232 bytes, which would bring the chunk to 786433, one past the limit.
  std::size_t fill = RosbagWriter::kChunkThreshold - connection_record_len(conn(1)) - kMessageOverhead + 1;
  ASSERT_TRUE(writer_->message(message(1, 1, fill)).ok());
  Written w = finish();
  // chunk(connection), chunk(message), index, connection, info, info
  ASSERT_EQ(w.records.size(), 6u);
  EXPECT_EQ(w.records[0].op(), kOpChunk);
  // The connection is flushed alone. Its chunk has no index record, so the next record is already
  // the second chunk.
  EXPECT_EQ(w.records[0].data.size(), connection_record_len(conn(1)));
  EXPECT_EQ(w.records[1].op(), kOpChunk);
  EXPECT_EQ(w.records[2].op(), kOpIndexData);
}

TEST_F(WriterTest, LargeRecordStandsAlone) {
  ASSERT_TRUE(writer_->connection(conn(1)).ok());
  ASSERT_TRUE(writer_->message(message(1, 1, 10)).ok());
  // The payload alone exceeds the threshold. The pending chunk is flushed first, then the message
  // enters an empty chunk, and the next message forces that one out.
  ASSERT_TRUE(writer_->message(message(1, 2, 1'000'000)).ok());
  ASSERT_TRUE(writer_->message(message(1, 3, 10)).ok());
  Written w = finish();
  std::vector<std::size_t> chunk_messages;
  for (const auto& r : w.records) {
    if (r.op() == kOpChunk) chunk_messages.push_back(testing::walk(r.data, 0).size());
  }
  // conn + small, the large one alone, then the last small one.
  EXPECT_EQ(chunk_messages, (std::vector<std::size_t>{2, 1, 1}));
  EXPECT_EQ(*header_u32(w.header, "chunk_count"), 3u);
}

TEST_F(WriterTest, RefusalsLeaveTheWriterUsable) {
  ASSERT_TRUE(writer_->connection(conn(1)).ok());
  // The id alone decides: a different topic does not make a repeated id acceptable.
  auto dup = writer_->connection(conn(1, "/other"));
  ASSERT_FALSE(dup.ok());
  EXPECT_EQ(dup.error().text(), "duplicate rosbag connection: 1");
  auto unknown = writer_->message(message(9, 1, 1));
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().text(), "unknown rosbag connection: 9");
  // The largest time that fits, 4294967295 seconds and 999999999 nanoseconds. The refused one
  // below is a single nanosecond later.
  ASSERT_TRUE(writer_->message(message(1, 4'294'967'295'999'999'999ull, 1)).ok());
  auto late = writer_->message(message(1, 4'294'967'296'000'000'000ull, 1));
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().text(), "rosbag timestamp exceeds u32 seconds");
  Written w = finish();
  EXPECT_EQ(*header_u32(w.header, "conn_count"), 1u);
  // Same bytes as a writer that was never given the refused records.
  int fd = testing::memory_file();
  auto clean = RosbagWriter::create(PosixFile(fd));
  ASSERT_TRUE(clean.ok());
  ASSERT_TRUE(clean->connection(conn(1)).ok());
  ASSERT_TRUE(clean->message(message(1, 4'294'967'295'999'999'999ull, 1)).ok());
  ASSERT_TRUE(clean->finish().ok());
  // Equal bytes prove that the refused calls changed no offset, count or time range.
  EXPECT_EQ(testing::file_contents(fd), w.bytes);
  auto inner = testing::walk(w.records[0].data, 0);
  EXPECT_EQ(*inner[1].fields.find("time"), le_u32(0xFFFFFFFF) + le_u32(999'999'999));
}

TEST_F(WriterTest, FinishedBagReadsCompleteWithEverything) {
  std::vector<RosbagMessage> sent;
  ASSERT_TRUE(writer_->connection(conn(0, "/a")).ok());
  ASSERT_TRUE(writer_->connection(conn(1, "/b")).ok());
  for (int i = 0; i < 40; ++i) {
    // Times fall from 40 seconds to 1 while messages are written, so a reader that sorted by time
    // would return them reversed. At about 50 kB each they fill three chunks, of 15, 15 and 10
    // messages.
    sent.push_back(message(i % 2, 1'000'000'000ull * (40 - i), 50000 + i));
    ASSERT_TRUE(writer_->message(sent.back()).ok());
  }
  Written w = finish();
  // The outcome must be the same for both values of the reader's flag: a positive verdict and the
  // messages in the order sent.
  for (bool assume : {false, true}) {
    auto r = testing::read_bytes(w.bytes, assume);
    ASSERT_EQ(r.verdict, std::optional<bool>(true)) << r.error;
    std::vector<RosbagMessage> got;
    std::size_t conns = 0;
    for (auto& d : r.got) {
      if (auto* m = std::get_if<RosbagMessage>(&d))
        got.push_back(*m);
      else
        ++conns;
    }
    EXPECT_EQ(got, sent);
    EXPECT_EQ(conns, 4u);  // inside the first chunk and again in the index section
  }
}

}  // namespace
}  // namespace format
