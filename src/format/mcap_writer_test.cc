/*
 * Drives McapWriter through its public calls and checks the bytes it leaves behind. A finished
 * file is judged from several sides: read_back turns its records into text lines, walk_mcap goes
 * over the raw layout and lists what does not fit, and read_mcap_summary parses the summary. Small
 * builders give schemas, channels and messages fixed content, so expected sizes can be worked out
 * by hand. A file is read only after finish() or the writer's destructor has run, because until
 * then its last chunk and its summary are missing.
 */
#include "format/mcap_writer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "format/mcap_codec.h"
#include "format/mcap_read.h"
#include "format/mcap_summary.h"
#include "support/format/mcap_walker.h"
#include "support/format/record_text.h"

namespace format {
namespace {

using testing::TextSink;
using testing::walk_mcap;

// The writer puts its bytes into `out`, so the vector must outlive it: even the destructor may
// still write the end of the file.
McapWriter make_writer(std::vector<uint8_t>& out, McapCompression c = McapCompression::Zstd) {
  auto w = McapWriter::create(std::make_unique<MemoryOutput>(out), c);
  EXPECT_TRUE(w.ok());
  return std::move(w).value();
}

// ASSERT_TRUE returns from this helper only; the calling test records the failure and runs on.
void expect_ok(const qv::Result<void, Error>& r) { ASSERT_TRUE(r.ok()) << r.error().text(); }

std::string walk_problems(const testing::WalkResult& w) {
  std::string s;
  for (const auto& p : w.problems) s += p + "; ";
  return s;
}

// A read that succeeds but returns false met an incomplete file, which counts as a failure here
// too.
TextSink read_back(const std::vector<uint8_t>& bytes) {
  MemoryInput in(bytes);
  TextSink sink;
  auto r = read_mcap_inner(in, sink, false);
  EXPECT_TRUE(r.ok() && *r) << (r.ok() ? "incomplete" : r.error().text());
  return sink;
}

Schema point_schema() { return {1, "pkg/Point", "ros1msg", {'i', 'n', 't', '3', '2', ' ', 'x'}}; }
// Refers to schema 1, so a writer must have been given point_schema() before it takes this
// channel.
Channel points_channel() { return {1, 1, "/points", "ros1", {{"qos", "reliable"}}}; }
// Schema id 0 means that the channel has no schema, so it can be written without a schema record
// before it.
Channel raw_channel(uint16_t id) { return {id, 0, "/raw" + std::to_string(id), "raw", {}}; }

// The payload depends on the sequence number and on the position, so neighbouring messages of one
// size still differ: byte 2 of sequence 1 is (31 + 14) % 251 = 45. The two times are one apart,
// which lets a comparison notice if they change places.
McapMessage msg(uint16_t channel, uint32_t seq, uint64_t log_time, size_t size) {
  McapMessage m{channel, seq, log_time, log_time + 1, std::vector<uint8_t>(size)};
  for (size_t i = 0; i < size; ++i) m.data[i] = static_cast<uint8_t>((seq * 31 + i * 7) % 251);
  return m;
}

class McapRoundTrip : public ::testing::TestWithParam<McapCompression> {};

// Each record goes both to the writer and to a TextSink, whose lines must equal the ones read
// back; that checks content and order at once.
TEST_P(McapRoundTrip, ReadsBackRecordForRecordAndEveryIndexHolds) {
  std::vector<uint8_t> file;
  TextSink expected;  // what the read must deliver, built from the same calls
  {
    McapWriter w = make_writer(file, GetParam());
    expect_ok(w.schema(point_schema()));
    (void)expected.schema(point_schema());
    for (const Channel& c : {points_channel(), raw_channel(2), raw_channel(3)}) {
      expect_ok(w.channel(c));
      (void)expected.channel(c);
    }
    for (uint32_t i = 0; i < 3000; ++i) {
      // Log times not in order, sizes from a few bytes to 3 KiB, so chunks close mid-stream.
      McapMessage m = msg(static_cast<uint16_t>(1 + i % 3), i, 1'000'000 + (i * 7919) % 5000, 5 + (i * 37) % 3000);
      expect_ok(w.message(m));
      (void)expected.message(m);
      // Messages go on after these two, so the reader must deliver all three kinds of record in
      // the order of the calls.
      if (i == 1500) {
        Attachment a{10, 11, "calib.yaml", "application/yaml", {'f', 'x', ':', ' ', '1'}};
        expect_ok(w.attachment(a));
        (void)expected.attachment(a);
        expect_ok(w.metadata("robot", {{"name", "r2"}, {"site", "lab"}}));
        (void)expected.metadata("robot", {{"name", "r2"}, {"site", "lab"}});
      }
    }
    expect_ok(w.metadata("empty", {}));
    (void)expected.metadata("empty", {});
    expect_ok(w.finish());
  }
  EXPECT_EQ(read_back(file).lines, expected.lines);

  auto walked = walk_mcap(file);
  EXPECT_TRUE(walked.problems.empty()) << walk_problems(walked);
  EXPECT_EQ(walked.messages, 3000u);
  EXPECT_EQ(walked.attachments, 1u);
  EXPECT_EQ(walked.metadata, 2u);
  EXPECT_EQ(walked.schemas, 1u);
  EXPECT_EQ(walked.channels, 3u);
  // The payload sizes run through 5 to 3004 once each, 4,513,500 bytes in all, which is more than
  // four times kChunkSize.
  EXPECT_GE(walked.chunks, 4u);

  MemoryInput ra(file);
  auto summary = read_mcap_summary(ra);
  ASSERT_TRUE(summary.ok()) << summary.error().text();
  EXPECT_EQ(summary->schemas, std::vector<Schema>{point_schema()});
  ASSERT_EQ(summary->channels.size(), 3u);
  EXPECT_EQ(summary->channels[0], points_channel());
  ASSERT_TRUE(summary->statistics.has_value());
  EXPECT_EQ(summary->statistics->message_count, 3000u);
  EXPECT_EQ(summary->chunk_indexes.size(), walked.chunks);
  ASSERT_EQ(summary->attachment_indexes.size(), 1u);
  EXPECT_EQ(summary->attachment_indexes[0].name, "calib.yaml");
  ASSERT_EQ(summary->metadata_indexes.size(), 2u);
  // Index entries stand in writing order, so the second is the metadata written after the last
  // message.
  EXPECT_EQ(summary->metadata_indexes[1].name, "empty");
  // One offset for each kind of record in the summary: schemas, channels, statistics, chunk
  // indexes, attachment indexes and metadata indexes.
  EXPECT_EQ(summary->summary_offsets.size(), 6u);
}

INSTANTIATE_TEST_SUITE_P(Compressions, McapRoundTrip,
                         ::testing::Values(McapCompression::Zstd, McapCompression::Lz4, McapCompression::None));

TEST(McapWriter, EmptyFileHoldsHeaderSummaryAndFooter) {
  std::vector<uint8_t> file;
  {
    McapWriter w = make_writer(file);
    expect_ok(w.finish());
  }
  EXPECT_TRUE(read_back(file).lines.empty());
  auto walked = walk_mcap(file);
  EXPECT_TRUE(walked.problems.empty()) << walk_problems(walked);
  EXPECT_EQ(walked.chunks, 0u);
  // The header: empty profile, then the library text.
  std::string lib = McapWriter::library();
  // The magic takes 8 bytes, the header record's opcode and length 1 + 8, the length prefixes of
  // its two strings 4 + 4, then comes the library text. The file must be longer still, since the
  // footer and the closing magic follow.
  ASSERT_GT(file.size(), 8u + 9 + 8 + lib.size());
  EXPECT_EQ(file[8], op::kHeader);
  // An empty profile is nothing but its 4-byte length of zero; the library text starts 8 bytes
  // into the record body, after both length prefixes.
  EXPECT_EQ(std::string(file.begin() + 8 + 9, file.begin() + 8 + 9 + 4), std::string(4, '\0'));
  EXPECT_EQ(std::string(file.begin() + 8 + 9 + 8, file.begin() + 8 + 9 + 8 + static_cast<std::ptrdiff_t>(lib.size())),
            lib);
}

TEST(McapWriter, ChunkClosesOnlyOnceItsContentPassesOneMebibyte) {
  // A channel record of 9 + 2 + 2 + 4 + 5 + 4 + 3 + 4 = 33 bytes, then messages of 9 + 22 + n bytes.
  std::vector<uint8_t> file;
  {
    McapWriter w = make_writer(file);
    expect_ok(w.channel(raw_channel(1)));
    uint64_t content = 33;
    uint32_t seq = 0;
    // Seventeen messages of 60031 record bytes go in: 33 + 17 * 60031 = 1020560, and one more
    // would give 1080591.
    while (content + 31 + 60000 < McapWriter::kChunkSize) {
      expect_ok(w.message(msg(1, seq, seq + 1, 60000)));
      ++seq;
      content += 31 + 60000;
    }
    // Fills the chunk to the byte: 1048576 - 1020560 - 31 = 27985 bytes of payload.
    size_t last = static_cast<size_t>(McapWriter::kChunkSize - content - 31);
    expect_ok(w.message(msg(1, seq, seq + 1, last)));  // exactly 1048576 bytes: the chunk stays open
    ++seq;
    expect_ok(w.message(msg(1, seq, seq + 1, 10)));  // still goes in; the content is now past the size
    ++seq;
    Channel second = points_channel();
    second.id = 2;
    expect_ok(w.schema(point_schema()));  // schema and channel records never close it
    expect_ok(w.channel(second));
    expect_ok(w.message(msg(1, seq, seq + 1, 10)));  // this one opens the second chunk
    ++seq;
    expect_ok(w.finish());
  }
  auto walked = walk_mcap(file);
  EXPECT_TRUE(walked.problems.empty()) << walk_problems(walked);
  ASSERT_EQ(walked.chunk_uncompressed_sizes.size(), 2u);
  // 46 bytes for the schema record and 55 for the channel record, each with 9 bytes of opcode and
  // length and a 4-byte length before each string, map or data block.
  uint64_t schema_and_channel = (9 + 2 + 4 + 9 + 4 + 7 + 4 + 7) + (9 + 2 + 2 + 4 + 7 + 4 + 4 + 4 + 4 + 3 + 4 + 8);
  EXPECT_EQ(walked.chunk_uncompressed_sizes[0], McapWriter::kChunkSize + 41 + schema_and_channel);
  // Only the last message, 9 + 22 + 10 bytes: the channel record is not repeated in a later chunk.
  EXPECT_EQ(walked.chunk_uncompressed_sizes[1], 41u);
}

// Attachments and metadata lie outside chunks, so each closes the open chunk and the next message
// opens another: three messages, three chunks.
TEST(McapWriter, AttachmentAndMetadataSplitChunks) {
  std::vector<uint8_t> file;
  {
    McapWriter w = make_writer(file);
    expect_ok(w.channel(raw_channel(1)));
    expect_ok(w.message(msg(1, 0, 1, 10)));
    expect_ok(w.attachment({1, 2, "a", "b", {1, 2, 3}}));
    expect_ok(w.message(msg(1, 1, 2, 10)));
    expect_ok(w.metadata("m", {{"k", "v"}}));
    expect_ok(w.message(msg(1, 2, 3, 10)));
    expect_ok(w.finish());
  }
  auto walked = walk_mcap(file);
  EXPECT_TRUE(walked.problems.empty()) << walk_problems(walked);
  EXPECT_EQ(walked.chunks, 3u);
}

TEST(McapWriter, WalkerCatchesAnyChangeToTheSummary) {
  // The walker must not pass a file whose indexes are off: with the summary CRC cleared, every
  // one-byte change anywhere in the summary must still show up as a problem.
  std::vector<uint8_t> file;
  {
    McapWriter w = make_writer(file);
    expect_ok(w.schema(point_schema()));
    expect_ok(w.channel(points_channel()));
    expect_ok(w.message(msg(1, 0, 5, 10)));
    expect_ok(w.attachment({1, 2, "a", "b", {1, 2, 3}}));
    expect_ok(w.message(msg(1, 1, 7, 10)));
    expect_ok(w.metadata("m", {{"k", "v"}}));
    expect_ok(w.finish());
  }
  ASSERT_TRUE(walk_mcap(file).problems.empty());
  // The file ends with the footer record, 1 + 8 + 8 + 8 + 4 = 29 bytes, and 8 bytes of magic.
  size_t footer = file.size() - 8 - 29;
  uint64_t summary_start = 0;
  // The start of the summary is the footer's first field, little-endian, right after opcode and
  // length.
  for (int i = 0; i < 8; ++i) summary_start |= uint64_t{file[footer + 9 + i]} << (8 * i);
  // The CRC follows two 8-byte offsets, so it lies at 9 + 16 = 25. Zero there means that no CRC
  // was computed, which leaves the walker only the structure to find a change by.
  for (int i = 0; i < 4; ++i) file[footer + 25 + i] = 0;
  ASSERT_TRUE(walk_mcap(file).problems.empty());
  for (size_t at = summary_start; at < footer; ++at) {
    std::vector<uint8_t> changed = file;
    // Flipping a bit is sure to alter the byte, and each pass starts from a fresh copy, so one
    // change is tried at a time.
    changed[at] ^= 0x01;
    EXPECT_FALSE(walk_mcap(changed).problems.empty()) << "byte " << at - summary_start << " of the summary";
  }
}

TEST(McapWriter, RepeatedRecordsAndBadReferences) {
  std::vector<uint8_t> file;
  McapWriter w = make_writer(file);
  expect_ok(w.schema(point_schema()));
  // An identical repeat succeeds but adds no record: the counts at the end stay at one schema and
  // one channel.
  expect_ok(w.schema(point_schema()));
  expect_ok(w.channel(points_channel()));
  expect_ok(w.channel(points_channel()));

  Schema other = point_schema();
  other.data.push_back('!');
  Channel moved = points_channel();
  moved.topic = "/elsewhere";
  struct Case {
    qv::Result<void, Error> got;
    std::string text;
  };
  // The calls run here, in order, while the array is built. Each is refused without failing the
  // writer, which is why the message and finish() below still succeed.
  Case cases[] = {
      {w.schema(other), "Schema `pkg/Point` has multiple records that don't match."},
      {w.schema({0, "zero", "x", {}}), "Schema has an ID of 0"},
      {w.channel(moved), "Channel `/elsewhere` has multiple records that don't match."},
      {w.channel({5, 9, "/orphan", "raw", {}}), "Channel `/orphan` referenced unknown schema 9"},
      {w.message(msg(4, 17, 1, 1)), "Message 17 referenced unknown channel 4"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.got.ok()) << c.text;
    EXPECT_EQ(c.got.error(), Error::message(c.text));
  }
  expect_ok(w.message(msg(1, 0, 1, 1)));
  expect_ok(w.finish());
  // The writer is still alive, but finish() has already put the whole file into the vector.
  TextSink back = read_back(file);
  ASSERT_EQ(back.lines.size(), 3u);  // one schema, one channel, one message
  auto walked = walk_mcap(file);
  EXPECT_TRUE(walked.problems.empty()) << walk_problems(walked);
  EXPECT_EQ(walked.schemas, 1u);
  EXPECT_EQ(walked.channels, 1u);
}

TEST(McapWriter, DestroyedWithoutFinishStillFinishesTheFile) {
  std::vector<uint8_t> file;
  {
    McapWriter w = make_writer(file, McapCompression::Lz4);
    expect_ok(w.channel(raw_channel(1)));
    expect_ok(w.message(msg(1, 0, 1, 100)));
  }
  // The two lines are the channel and the message; both were still in the open chunk when the
  // scope ended.
  EXPECT_EQ(read_back(file).lines.size(), 2u);
  EXPECT_TRUE(walk_mcap(file).problems.empty());
}

// Accepts `budget` bytes, then fails every write.
class FailingOutput : public OutputFile {
 public:
  explicit FailingOutput(size_t budget) : budget_(budget) {}
  qv::Result<void, std::error_code> write(const uint8_t*, size_t n) override {
    // A write that does not fit is refused whole and leaves the budget as it was.
    if (n > budget_) return qv::fail(std::make_error_code(std::errc::no_space_on_device));
    budget_ -= n;
    return {};
  }

 private:
  size_t budget_;
};

TEST(McapWriter, WriteFailures) {
  const Error io = Error::message("I/O error from writing, or reading a compression stream");
  auto none = McapWriter::create(std::make_unique<FailingOutput>(0));
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), io);

  // A hundred bytes hold the magic and the header. The channel and the message wait in the open
  // chunk, so both calls succeed and the lack of room shows when finish() writes the rest.
  auto w = McapWriter::create(std::make_unique<FailingOutput>(100));
  ASSERT_TRUE(w.ok());
  expect_ok(w->channel(raw_channel(1)));
  expect_ok(w->message(msg(1, 0, 1, 10)));
  auto fin = w->finish();
  ASSERT_FALSE(fin.ok());
  EXPECT_EQ(fin.error(), io);
  EXPECT_FALSE(w->message(msg(1, 1, 2, 10)).ok());  // a failed writer takes nothing more
}

// The chunk goes over a piece of at most 1 MiB at a time: this one takes two.
TEST(McapWriter, CopiedChunkGoesOverByteForByteAndAFailedReadFailsTheWriter) {
  std::vector<uint8_t> source;
  {
    // Without compression, because the payload repeats every 251 bytes and would shrink far below
    // the size of one piece.
    McapWriter w = make_writer(source, McapCompression::None);
    expect_ok(w.channel(raw_channel(1)));
    expect_ok(w.message(msg(1, 0, 5, 1 << 20)));
    expect_ok(w.finish());
  }
  MemoryInput source_file(source);
  auto summary = read_mcap_summary(source_file);
  ASSERT_TRUE(summary.ok()) << summary.error().text();
  ASSERT_EQ(summary->chunk_indexes.size(), 1u);
  const McapChunkIndex& ci = summary->chunk_indexes[0];
  ASSERT_GT(ci.chunk_length, 1u << 20);
  McapChunkCopy copy;
  copy.message_start_time = ci.message_start_time;
  copy.message_end_time = ci.message_end_time;
  copy.uncompressed_size = ci.uncompressed_size;
  copy.compressed_size = ci.compressed_size;
  copy.compression = ci.compression;
  copy.source = &source_file;
  copy.offset = ci.chunk_start_offset;
  copy.length = ci.chunk_length;
  // The one entry of its message index: log time, then offset.
  const size_t entry = ci.message_index_offsets.at(1) + 9 + 6;
  // The index record's opcode and length take 9 bytes, its channel id 2 and the byte length of its
  // entry list 4, so the first entry lies 15 bytes in: 8 bytes of log time, then 8 of offset.
  copy.messages[1] = {{mcap::load_u64(source.data() + entry), mcap::load_u64(source.data() + entry + 8)}};

  std::vector<uint8_t> file;
  {
    McapWriter w = make_writer(file, McapCompression::None);
    expect_ok(w.channel(raw_channel(1)));
    expect_ok(w.copy_chunk(copy));
    expect_ok(w.finish());
  }
  // Its channel record inside comes again after the writer's own; its message once.
  EXPECT_TRUE(read_back(file).messages == read_back(source).messages);
  auto walked = walk_mcap(file);
  EXPECT_TRUE(walked.problems.empty()) << walk_problems(walked);
  const auto chunk = source.begin() + static_cast<long>(ci.chunk_start_offset);
  // Equal messages would also result from writing them anew; finding the whole record as one run
  // of bytes shows that it was copied as it stood.
  EXPECT_NE(std::search(file.begin(), file.end(), chunk, chunk + static_cast<long>(ci.chunk_length)), file.end());

  std::vector<uint8_t> cut;
  McapWriter w = make_writer(cut, McapCompression::None);
  expect_ok(w.channel(raw_channel(1)));
  // The first piece of 1 MiB ends exactly where the source ends and can be read; the chunk is
  // longer than that, so the next read meets the end of the file.
  copy.offset = source.size() - (1 << 20);  // its second piece runs past the end
  auto r = w.copy_chunk(copy);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), Error::io_eof());
  EXPECT_FALSE(w.message(msg(1, 1, 6, 10)).ok());  // part of it went out: the writer takes nothing more
}

TEST(McapWriter, WritesThroughAnOpenFile) {
  std::string path = ::testing::TempDir() + "/writer_file.mcap";
  // Clears away a file left by an earlier run, so that create_new starts with nothing at the path.
  std::remove(path.c_str());
  {
    auto f = PosixFile::create_new(path);
    ASSERT_TRUE(f.ok());
    // The writer owns the file, so the end of this scope closes it before the path is read again.
    auto w = McapWriter::create(std::make_unique<PosixFile>(std::move(f).value()));
    ASSERT_TRUE(w.ok());
    expect_ok(w->channel(raw_channel(1)));
    expect_ok(w->message(msg(1, 0, 1, 100)));
    expect_ok(w->finish());
  }
  auto bytes = testing::read_file(path);
  EXPECT_TRUE(walk_mcap(bytes).problems.empty());
  EXPECT_EQ(read_back(bytes).lines.size(), 2u);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace format
