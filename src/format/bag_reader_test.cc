/*
 * Checks the bag reader on bags built from strings and on bags written by RosbagWriter. The string
 * helpers nest: f makes a field, rec wraps fields and data into a record, chunk wraps records into
 * a chunk record, and bag puts the magic and header in front. read_str then runs the reader and
 * returns what was delivered with a verdict or, when the read failed, an error and no verdict. The
 * last tests cut a written bag at many offsets and compare each result with expected_at, which
 * works out the deliveries from a separate walk over the records.
 */
#include "format/bag_reader.h"

#include <gtest/gtest.h>
#include <lz4frame.h>

#include "format/bag_writer.h"
#include "support/format/bag_testing.h"

namespace format {
namespace {

using testing::Bytes;
using testing::Delivered;
using testing::read_bytes;

// One header field: a 4-byte length, then name=value. For conn with a 4-byte value the length is 9
// and the field takes 13 bytes; the value may hold zero bytes.
std::string f(std::string_view name, std::string_view value) {
  std::string body = std::string(name) + "=" + std::string(value);
  return le_u32(static_cast<std::uint32_t>(body.size())) + body;
}

// Header and data each get a matching length, so a test can pass broken contents and still have a
// well-framed record.
std::string rec(std::string_view header, std::string_view data) {
  return le_u32(static_cast<std::uint32_t>(header.size())) + std::string(header) +
         le_u32(static_cast<std::uint32_t>(data.size())) + std::string(data);
}

std::string op(std::uint8_t code) { return f("op", std::string(1, char(code))); }

std::string time_bytes(std::uint32_t secs, std::uint32_t nsecs) { return le_u32(secs) + le_u32(nsecs); }

std::string msg(std::uint32_t conn, std::uint32_t secs, std::string_view data, std::uint32_t nsecs = 0) {
  return rec(op(kOpMessageData) + f("conn", le_u32(conn)) + f("time", time_bytes(secs, nsecs)), data);
}

// The topic stands in both header and body, and the reader takes the header's. extra is appended
// to the body as further fields, such as latching.
std::string conn_rec(std::uint32_t conn, std::string_view topic, std::string extra = "") {
  return rec(op(kOpConnection) + f("conn", le_u32(conn)) + f("topic", topic),
             f("topic", topic) + f("type", "std_msgs/String") + f("md5sum", "992ce8a1687cec8c8bd883ec73ca41d1") +
                 f("message_definition", "string data\n") + extra);
}

// By default a valid uncompressed chunk of inner. Passing size or data makes the size field or the
// stored bytes differ from inner, and a null compression leaves that field out.
std::string chunk(std::string_view inner, std::optional<std::string_view> compression = "none",
                  std::optional<std::uint32_t> size = std::nullopt, std::optional<std::string> data = std::nullopt) {
  std::string h = op(kOpChunk);
  if (compression) h += f("compression", *compression);
  h += f("size", le_u32(size.value_or(static_cast<std::uint32_t>(inner.size()))));
  return rec(h, data.value_or(std::string(inner)));
}

// A count of 0 and empty data are enough, since the reader looks only at conn.
std::string index_rec(std::uint32_t conn) {
  return rec(op(kOpIndexData) + f("ver", le_u32(1)) + f("conn", le_u32(conn)) + f("count", le_u32(0)), "");
}

// The reader only counts these records, so one field besides op will do.
std::string info_rec() { return rec(op(kOpChunkInfo) + f("ver", le_u32(1)), ""); }

std::string bag(std::uint64_t index_pos, std::uint32_t conns, std::uint32_t chunks, std::string_view body) {
  std::string h = op(kOpBagHeader) + f("index_pos", le_u64(index_pos)) + f("conn_count", le_u32(conns)) +
                  f("chunk_count", le_u32(chunks));
  // The padding brings header fields and data to 4096 bytes together, so with its two lengths the
  // record takes 4104 bytes whatever values are passed.
  return std::string(kBagMagic) + rec(h, std::string(4096 - h.size(), ' ')) + std::string(body);
}

testing::ReadResult read_str(const std::string& s, bool assume_complete = false) {
  Bytes b(s.begin(), s.end());
  return read_bytes(b, assume_complete);
}

std::string lz4(std::string_view raw) {
  std::string out(LZ4F_compressFrameBound(raw.size(), nullptr), '\0');
  std::size_t n = LZ4F_compressFrame(out.data(), out.size(), raw.data(), raw.size(), nullptr);
  EXPECT_FALSE(LZ4F_isError(n));
  out.resize(n);
  return out;
}

std::vector<std::uint64_t> message_times(const std::vector<Delivered>& got) {
  std::vector<std::uint64_t> out;
  for (const auto& d : got) {
    if (auto* m = std::get_if<RosbagMessage>(&d)) out.push_back(m->time);
  }
  return out;
}

std::size_t connection_count(const std::vector<Delivered>& got) {
  std::size_t n = 0;
  for (const auto& d : got) n += std::holds_alternative<RosbagConnection>(d);
  return n;
}

TEST(BagReader, StartOfFile) {
  // Magic alone is a clean end and gives false; only 12 bytes of it fail with an end-of-file
  // error.
  auto magic_only = read_str(std::string(kBagMagic));
  EXPECT_EQ(magic_only.verdict, std::optional<bool>(false));
  EXPECT_TRUE(magic_only.got.empty());

  auto short_file = read_str(std::string(kBagMagic.substr(0, 12)));
  EXPECT_FALSE(short_file.verdict);
  EXPECT_TRUE(short_file.eof_error);

  auto old_version = read_str("#ROSBAG V1.2\n" + std::string(5000, ' '));
  EXPECT_EQ(old_version.error, "magic bytes do not match bag or mcap format");

  auto no_header = read_str(std::string(kBagMagic) + conn_rec(1, "/a"));
  EXPECT_EQ(no_header.error, "rosbag stream is missing bag header");

  std::string no_count = op(kOpBagHeader) + f("index_pos", le_u64(0)) + f("conn_count", le_u32(0));
  EXPECT_EQ(read_str(std::string(kBagMagic) + rec(no_count, "")).error, "rosbag record is missing chunk_count field");
  std::string short_pos =
      op(kOpBagHeader) + f("index_pos", le_u32(0)) + f("conn_count", le_u32(0)) + f("chunk_count", le_u32(0));
  EXPECT_EQ(read_str(std::string(kBagMagic) + rec(short_pos, "")).error, "rosbag index_pos field has invalid size");
}

TEST(BagReader, IndexedBagOrderAndVerdict) {
  // Two connections and three messages in the chunk plus two connections in the index section make
  // the 7 deliveries; got[1] is the first message and got[5] the first connection after the chunk.
  std::string inner = conn_rec(0, "/a") + msg(0, 1, "m1") + conn_rec(1, "/b") + msg(1, 2, "m2") + msg(0, 3, "m3");
  std::string body = chunk(inner) + index_rec(0) + index_rec(1) + conn_rec(0, "/a") + conn_rec(1, "/b") + info_rec();
  // index_pos is not 0, so assume must make no difference.
  for (bool assume : {false, true}) {
    auto r = read_str(bag(1, 2, 1, body), assume);
    ASSERT_EQ(r.verdict, std::optional<bool>(true)) << r.error;
    ASSERT_EQ(r.got.size(), 7u);
    EXPECT_EQ(message_times(r.got), (std::vector<std::uint64_t>{1'000'000'000, 2'000'000'000, 3'000'000'000}));
    EXPECT_EQ(connection_count(r.got), 4u);
    EXPECT_EQ(std::get<RosbagMessage>(r.got[1]).data, testing::bytes_of("m1"));
    EXPECT_EQ(std::get<RosbagConnection>(r.got[5]).topic, "/a");
  }
  // Counts that disagree with what was read give false, quietly.
  EXPECT_EQ(read_str(bag(1, 3, 1, body)).verdict, std::optional<bool>(false));
  EXPECT_EQ(read_str(bag(1, 2, 2, body)).verdict, std::optional<bool>(false));
  EXPECT_EQ(read_str(bag(1, 2, 1, body + info_rec())).verdict, std::optional<bool>(false));
}

TEST(BagReader, UnindexedBagTakesTheCallersVerdict) {
  std::string inner = conn_rec(0, "/a") + msg(0, 1, "m1") + conn_rec(1, "/b") + msg(1, 2, "m2");
  std::string whole = bag(0, 0, 0, chunk(inner) + index_rec(0) + index_rec(1));
  for (bool assume : {false, true}) {
    EXPECT_EQ(read_str(whole, assume).verdict, std::optional<bool>(assume));
    // Without index_rec(1) connection 1 stays pending, so even assume true gives false. Both
    // messages went out before the index data was reached.
    auto cut = read_str(bag(0, 0, 0, chunk(inner) + index_rec(0)), assume);
    EXPECT_EQ(cut.verdict, std::optional<bool>(false));
    EXPECT_EQ(message_times(cut.got).size(), 2u);
  }
}

TEST(BagReader, IndexStateMachineStops) {
  std::string c0 = chunk(conn_rec(0, "/a") + msg(0, 1, "x"));
  struct Case {
    const char* what;
    std::string body;
    std::size_t messages;
  };
  const Case cases[] = {
      {"index data for a connection without messages", c0 + index_rec(5), 1},
      {"second index data for the same connection", c0 + index_rec(0) + index_rec(0), 1},
      {"chunk before the previous index is complete", c0 + c0, 1},
      {"chunk info while index data is pending", c0 + info_rec(), 1},
      {"connection while index data is pending", c0 + conn_rec(0, "/a"), 1},
      {"index data after the index section began", c0 + index_rec(0) + info_rec() + index_rec(0), 1},
      {"chunk after the index section began", c0 + index_rec(0) + conn_rec(0, "/a") + c0, 1},
  };
  for (const auto& c : cases) {
    auto r = read_str(bag(1, 1, 1, c.body), true);
    EXPECT_EQ(r.verdict, std::optional<bool>(false)) << c.what << " " << r.error;
    // The two cases that repeat c0 would give two messages if the second chunk were read; a count
    // of one shows that the read stopped before it.
    EXPECT_EQ(message_times(r.got).size(), c.messages) << c.what;
  }
}

TEST(BagReader, RecordsOutsideChunksAndUnknownOps) {
  // Connection 3 has no connection record, yet its messages are delivered. The loose one owes no
  // index data; the one in the chunk does. The second bag header and the 0x09 records, outside and
  // inside the chunk, are passed over.
  std::string body =
      msg(3, 7, "loose") + rec(op(kOpBagHeader), "") + rec(op(0x09), "zz") + chunk(rec(op(0x09), "") + msg(3, 8, "in"));
  auto r = read_str(bag(0, 0, 0, body), true);
  // The chunk's index data record never came: pending, so false.
  EXPECT_EQ(r.verdict, std::optional<bool>(false)) << r.error;
  EXPECT_EQ(message_times(r.got), (std::vector<std::uint64_t>{7'000'000'000, 8'000'000'000}));
  // index_rec(3) clears the one pending id, and with index_pos 0 the verdict is then the assume
  // value.
  auto done = read_str(bag(0, 0, 0, body + index_rec(3)), true);
  EXPECT_EQ(done.verdict, std::optional<bool>(true));
}

TEST(BagReader, OpFieldMustHoldAByte) {
  // An empty op and an absent one give the same error, at top level and inside a chunk, as both
  // loops go through record_op.
  for (std::string bad_header : {f("op", ""), f("conn", le_u32(1))}) {
    EXPECT_EQ(read_str(bag(0, 0, 0, rec(bad_header, ""))).error, "rosbag record is missing op field");
    EXPECT_EQ(read_str(bag(0, 0, 0, chunk(rec(bad_header, "")))).error, "rosbag record is missing op field");
  }
}

TEST(BagReader, ChunkCompression) {
  std::string inner = conn_rec(0, "/a") + msg(0, 1, "one") + msg(0, 2, "two");
  std::string tail = index_rec(0) + conn_rec(0, "/a") + info_rec();
  // The name is refused before any record of the chunk is read, so nothing is delivered.
  auto bz2 = read_str(bag(1, 1, 1, chunk(inner, "bz2") + tail));
  EXPECT_EQ(bz2.error, "unsupported rosbag compression: bz2");
  EXPECT_TRUE(bz2.got.empty());

  auto no_field = read_str(bag(1, 1, 1, chunk(inner, std::nullopt) + tail));
  EXPECT_EQ(no_field.verdict, std::optional<bool>(true));
  auto not_utf8 = read_str(bag(1, 1, 1, chunk(inner, "\xff") + tail));
  EXPECT_EQ(not_utf8.verdict, std::optional<bool>(true));

  std::string packed = lz4(inner);
  auto lz = read_str(bag(1, 1, 1, chunk(inner, "lz4", std::nullopt, packed) + tail));
  EXPECT_EQ(lz.verdict, std::optional<bool>(true)) << lz.error;
  EXPECT_EQ(message_times(lz.got).size(), 2u);

  auto size = static_cast<std::uint32_t>(inner.size());
  // One byte off in either direction fails, and so does the largest 32-bit value. Decoding comes
  // before delivery, so got stays empty.
  for (std::uint32_t wrong : {size - 1, size + 1, std::uint32_t{0xFFFFFFFF}}) {
    auto r = read_str(bag(1, 1, 1, chunk(inner, "lz4", wrong, packed) + tail));
    EXPECT_EQ(r.verdict, std::optional<bool>(false)) << wrong;
    EXPECT_TRUE(r.got.empty());
  }
  auto garbage = read_str(bag(1, 1, 1, chunk(inner, "lz4", std::nullopt, "not a frame at all") + tail));
  EXPECT_EQ(garbage.verdict, std::optional<bool>(false));

  // An uncompressed chunk's size field is not compared with its data.
  auto big_size = read_str(bag(1, 1, 1, chunk(inner, "none", 5) + tail));
  EXPECT_EQ(big_size.verdict, std::optional<bool>(true));
  // A chunk without a size is damage.
  EXPECT_EQ(read_str(bag(1, 1, 1, rec(op(kOpChunk) + f("compression", "none"), inner))).error,
            "rosbag record is missing size field");
}

TEST(BagReader, ChunkCutInsideARecordDeliversWhatCameBefore) {
  std::string inner = conn_rec(0, "/a") + msg(0, 1, "one") + msg(0, 2, "two");
  // The chunk record's own length fits the shortened data, so only the last inner record is cut:
  // it states 3 data bytes and has 1.
  auto r = read_str(bag(1, 1, 1, chunk(inner.substr(0, inner.size() - 2)) + index_rec(0)));
  EXPECT_EQ(r.verdict, std::optional<bool>(false));
  EXPECT_EQ(message_times(r.got), (std::vector<std::uint64_t>{1'000'000'000}));
  EXPECT_EQ(connection_count(r.got), 1u);
}

TEST(BagReader, MessageFields) {
  EXPECT_EQ(read_str(bag(0, 0, 0, msg(0, 1, "x", 999'999'999))).got.size(), 1u);
  struct Case {
    std::string header;
    const char* error;
  };
  const Case cases[] = {
      {op(2) + f("conn", le_u32(0)) + f("time", time_bytes(1, 1'000'000'000)),
       "rosbag time nanoseconds are out of range"},
      {op(2) + f("conn", le_u32(0)), "rosbag record is missing time field"},
      {op(2) + f("conn", le_u32(0)) + f("time", le_u32(1)), "rosbag time field has invalid size"},
      {op(2) + f("time", time_bytes(1, 0)), "rosbag record is missing conn field"},
      {op(2) + f("conn", "12") + f("time", time_bytes(1, 0)), "rosbag conn field has invalid size"},
  };
  for (const auto& c : cases) {
    // Both placements are tried, since top-level messages go through deliver_message and chunked
    // ones through chunk_loop.
    EXPECT_EQ(read_str(bag(0, 0, 0, rec(c.header, "d"))).error, c.error);
    EXPECT_EQ(read_str(bag(0, 0, 0, chunk(rec(c.header, "d")))).error, c.error);
  }
  // The largest time the two 32-bit parts can give; it shows that the product is worked out in 64
  // bits.
  auto t = read_str(bag(0, 0, 0, msg(9, 4'294'967'295u, "x", 999'999'999)));
  ASSERT_EQ(t.got.size(), 1u);
  EXPECT_EQ(std::get<RosbagMessage>(t.got[0]).time, 4'294'967'295'999'999'999ull);
  EXPECT_EQ(std::get<RosbagMessage>(t.got[0]).conn, 9u);
}

TEST(BagReader, ConnectionFields) {
  struct Case {
    std::string extra;
    std::optional<bool> latching;
  };
  // Only 1 is true and any other text is false, while a missing field stays unset, which is not
  // the same as false.
  const Case cases[] = {{"", std::nullopt},
                        {f("latching", "1"), true},
                        {f("latching", "0"), false},
                        {f("latching", "true"), false},
                        {f("latching", ""), false}};
  for (const auto& c : cases) {
    auto r = read_str(bag(0, 0, 0, conn_rec(4, "/t", c.extra)));
    ASSERT_EQ(r.got.size(), 1u) << r.error;
    const auto& conn = std::get<RosbagConnection>(r.got[0]);
    EXPECT_EQ(conn.latching, c.latching) << c.extra;
    EXPECT_EQ(conn.conn, 4u);
    EXPECT_EQ(conn.topic, "/t");
    EXPECT_EQ(conn.type, "std_msgs/String");
    EXPECT_EQ(conn.message_definition, "string data\n");
    EXPECT_FALSE(conn.callerid);
  }
  auto caller = read_str(bag(0, 0, 0, conn_rec(4, "/t", f("callerid", "/node"))));
  EXPECT_EQ(std::get<RosbagConnection>(caller.got.at(0)).callerid, std::optional<std::string>("/node"));

  auto header = op(kOpConnection) + f("conn", le_u32(1)) + f("topic", "/t");
  struct Bad {
    std::string header;
    std::string data;
    const char* error;
  };
  // In the last entry the body ends in a stray piece too short for a 4-byte length. The body is
  // parsed before any field is looked up, so that error comes ahead of the missing md5sum.
  const Bad bad[] = {
      {header, f("type", "T"), "rosbag record is missing md5sum field"},
      {header, f("md5sum", "m"), "rosbag record is missing type field"},
      {header, f("type", "T") + f("md5sum", "m") + f("callerid", "\xff"), "invalid rosbag callerid"},
      {header, f("type", "\xff") + f("md5sum", "m"), "invalid rosbag type field"},
      {op(kOpConnection) + f("conn", le_u32(1)), f("type", "T") + f("md5sum", "m"),
       "rosbag record is missing topic field"},
      {header, f("type", "T") + "\x01\x00", "failed to fill whole buffer"},
  };
  for (const auto& b : bad) {
    auto r = read_str(bag(0, 0, 0, rec(b.header, b.data)));
    // A bad body in a complete record is an error, even with the end-of-file text, and not a
    // verdict of false.
    EXPECT_FALSE(r.verdict) << b.error;
    EXPECT_EQ(r.error, b.error);
  }
  // Message definition may be absent.
  auto minimal = read_str(bag(0, 0, 0, rec(header, f("type", "T") + f("md5sum", "m"))));
  ASSERT_EQ(minimal.got.size(), 1u);
  EXPECT_EQ(std::get<RosbagConnection>(minimal.got[0]).message_definition, "");
}

struct FailingSink : RosbagSink {
  int messages = 0;
  qv::Result<void, Error> connection(RosbagConnection) override { return {}; }
  qv::Result<void, Error> message(RosbagMessage) override {
    if (++messages == 2) return qv::fail(Error::message("sink full"));
    return {};
  }
};

TEST(BagReader, SinkFailureEndsTheRead) {
  std::string b = bag(0, 0, 0, msg(0, 1, "a") + msg(0, 2, "b") + msg(0, 3, "c"));
  Bytes bytes(b.begin(), b.end());
  MemoryInput input(bytes);
  FailingSink sink;
  auto r = read_rosbag_recover(input, sink, true);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "sink full");
  // Two calls and not three: nothing is delivered after the sink has failed.
  EXPECT_EQ(sink.messages, 2);
}

// What a cut at `cut` bytes must deliver: every top-level record that ends by then, chunks expanded.
std::vector<Delivered> expected_at(const std::vector<testing::RawRecord>& records, std::size_t cut) {
  std::vector<Delivered> out;
  for (const auto& r : records) {
    // Ends are file offsets, so a record that ends exactly at cut still counts. A chunk is all or
    // nothing, since the reader takes in the whole record before it opens the chunk.
    if (r.end > cut) break;
    if (r.op() == kOpChunk) {
      for (const auto& inner : testing::walk(r.data, 0)) {
        if (inner.op() == kOpMessageData) out.push_back(*parse_rosbag_message(inner.fields, inner.data));
        if (inner.op() == kOpConnection) out.push_back(*parse_rosbag_connection(inner.fields, inner.data));
      }
    } else if (r.op() == kOpConnection) {
      out.push_back(*parse_rosbag_connection(r.fields, r.data));
    }
  }
  return out;
}

// Messages alternate between the two connections, and each has its own time and letter, so a
// mix-up shows in the comparison: i = 3 gives connection 1, time 3'000'000'003 and bytes of d.
Bytes written_bag(const std::vector<std::size_t>& sizes) {
  int fd = testing::memory_file();
  auto w = RosbagWriter::create(PosixFile(fd));
  EXPECT_TRUE(w.ok());
  EXPECT_TRUE(
      w->connection({0, "/a", "std_msgs/String", "992ce8a1687cec8c8bd883ec73ca41d1", "string data\n", "/talker", true})
          .ok());
  EXPECT_TRUE(w->connection({1, "/b", "x/Y", "0123", "", std::nullopt, std::nullopt}).ok());
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    Bytes data(sizes[i], std::uint8_t('a' + i % 26));
    EXPECT_TRUE(w->message({std::uint32_t(i % 2), 1'000'000'000ull * i + i, data}).ok());
  }
  EXPECT_TRUE(w->finish().ok());
  // Must come after finish, which completes the file, and before w is destroyed, as fd is gone
  // after that.
  Bytes out = testing::file_contents(fd);
  return out;  // the writer closes fd
}

void check_cut(const Bytes& whole, const std::vector<testing::RawRecord>& records, std::size_t cut) {
  std::span<const std::uint8_t> part(whole.data(), cut);
  for (bool assume : {false, true}) {
    auto r = read_bytes(part, assume);
    // Cuts inside the magic or the bag header record are errors. A cut right after the magic is
    // not: it falls through and must give false with nothing delivered.
    if (cut < kBagMagic.size() || (cut > kBagMagic.size() && cut < kBagFirstRecordOffset)) {
      ASSERT_FALSE(r.verdict) << cut;
      ASSERT_TRUE(r.eof_error) << cut << " " << r.error;
      ASSERT_TRUE(r.got.empty());
      continue;
    }
    ASSERT_TRUE(r.verdict) << cut << " " << r.error;
    // Only the uncut bag may count as complete, for either value of assume.
    ASSERT_EQ(*r.verdict, cut == whole.size()) << cut;
    ASSERT_EQ(r.got, expected_at(records, cut)) << cut;
  }
}

TEST(BagReader, CutAtEveryByte) {
  Bytes whole = written_bag({5, 0, 17, 3, 40});
  auto records = testing::walk(whole, kBagFirstRecordOffset);
  // A complete bag with both connections in one chunk has one chunk, two index data, two
  // connection and one chunk info records, 6 in all.
  ASSERT_GE(records.size(), 6u);
  for (std::size_t cut = 0; cut <= whole.size(); ++cut) check_cut(whole, records, cut);
}

TEST(BagReader, CutAroundEveryRecordOfAManyChunkBag) {
  // The large payloads spread the messages over several chunks, so the reader's buffers are used
  // again from chunk to chunk. With about 1.6 MB of data a read for each byte would take too long,
  // so cuts stay within four bytes of record edges.
  Bytes whole = written_bag({400000, 400000, 10, 800000, 20});
  auto records = testing::walk(whole, kBagFirstRecordOffset);
  std::size_t chunks = 0;
  for (const auto& r : records) chunks += r.op() == kOpChunk;
  ASSERT_GE(chunks, 4u);
  for (const auto& r : records) {
    for (std::size_t at : {r.begin, r.end}) {
      for (std::size_t d = 0; d <= 4; ++d) {
        // at and d are unsigned: this test keeps the cut from wrapping below 0, and the next one
        // keeps it within the bag.
        if (at >= d) check_cut(whole, records, at - d);
        if (at + d <= whole.size()) check_cut(whole, records, at + d);
      }
    }
  }
}

}  // namespace
}  // namespace format
