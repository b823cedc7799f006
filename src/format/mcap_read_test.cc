/*
 * Checks the whole-file read against fixtures, files built in memory and inputs that fail. A
 * fixture comes with an .expect file that lists its records and the outcome, so good and broken
 * files run through the same test. The input classes vary how the bytes arrive or count them,
 * while the sinks keep what was delivered and at which point. Between them the tests cover the
 * in-place path and the path that reads piece by piece.
 */
#include "format/mcap_read.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "format/mcap_writer.h"
#include "support/format/record_text.h"
#include "support/format/wide_window.h"

namespace format {
namespace {

using testing::read_file;
using testing::TextSink;

struct Expected {
  std::vector<std::pair<uint64_t, std::string>> records;  // offset by which it is complete, line
  std::string outcome;
};

std::string fixture_path(const std::string& name) { return std::string(QV_MCAP_FIXTURES) + "/" + name; }

// Parses the .expect format. A line such as "120 some text" gives offset 120 and the text after
// the first space, and "end complete" gives the outcome "complete".
Expected load_expect(const std::string& name) {
  Expected e;
  std::ifstream in(fixture_path(name + ".expect"));
  std::string line;
  while (std::getline(in, line)) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    if (line.rfind("end ", 0) == 0) {
      e.outcome = line.substr(4);
      continue;
    }
    size_t sp = line.find(' ');
    e.records.emplace_back(std::stoull(line.substr(0, sp)), line.substr(sp + 1));
  }
  return e;
}

// Hands out at most `piece` bytes per read, to drive every partial-input path.
class Trickle : public InputFile {
 public:
  // Keeps a reference, so the vector must outlive the input.
  Trickle(const std::vector<uint8_t>& b, size_t piece) : b_(b), piece_(piece) {}
  qv::Result<size_t, std::error_code> read(uint8_t* dst, size_t n) override {
    // With 10 bytes and a piece of 7, successive reads give 7, 3 and then 0, which marks the end
    // of the input.
    size_t take = std::min({n, piece_, b_.size() - pos_});
    std::copy_n(b_.begin() + static_cast<std::ptrdiff_t>(pos_), take, dst);
    pos_ += take;
    return take;
  }

 private:
  const std::vector<uint8_t>& b_;
  size_t piece_;
  size_t pos_ = 0;
};

// Turns a result into the wording of the .expect files, so that success, early end and failure
// compare as plain strings.
std::string outcome_of(const qv::Result<bool, Error>& r) {
  if (r.ok()) return *r ? "complete" : "incomplete";
  switch (r.error().kind()) {
    case Error::Kind::TruncatedMcap:
      return "truncated";
    case Error::Kind::BadMagic:
      return "badmagic";
    default:
      return "error " + r.error().text();
  }
}

// The parameter is the fixture's name without its extension.
class McapFixture : public ::testing::TestWithParam<const char*> {};

TEST_P(McapFixture, ReadsAsLaidOut) {
  const std::string name = GetParam();
  auto bytes = read_file(fixture_path(name + ".mcap"));
  ASSERT_FALSE(bytes.empty());
  Expected want = load_expect(name);
  std::vector<std::string> want_lines;
  for (const auto& [at, line] : want.records) want_lines.push_back(line);

  // The first size never cuts a read short, as the reader asks for no more than that. Size 1 stops
  // after every byte, and 7 falls out of step with the 8-byte fields and 9-byte record heads.
  for (size_t piece : {size_t{65536}, size_t{1}, size_t{7}}) {
    Trickle in(bytes, piece);
    TextSink sink;
    auto r = read_mcap_inner(in, sink, false);
    EXPECT_EQ(outcome_of(r), want.outcome) << name << " piece " << piece;
    EXPECT_EQ(sink.lines, want_lines) << name << " piece " << piece;
  }
  // Bytes already in memory are read in place.
  MemoryInput in(bytes);
  TextSink sink;
  auto r = read_mcap_inner(in, sink, false);
  EXPECT_EQ(outcome_of(r), want.outcome) << name << " in place";
  EXPECT_EQ(sink.lines, want_lines) << name << " in place";
}

// Many of these files are broken on purpose; the records expected before the failure are still
// compared, along with the error.
INSTANTIATE_TEST_SUITE_P(Hand, McapFixture,
                         ::testing::Values("minimal", "chunks_none", "chunks_lz4", "chunks_zstd", "bad_chunk_crc",
                                           "bad_chunk_crc_zstd", "bad_chunk_crc_lz4", "short_message_in_chunk",
                                           "short_message_in_chunk_lz4", "bad_data_crc", "bad_attachment_crc",
                                           "trailing_byte", "unknown_opcodes", "unknown_compression", "zero_crcs",
                                           "oversize_chunk", "short_chunk_header", "chunk_mid_record", "short_schema",
                                           "short_message_index", "short_summary_record", "over_limit_record",
                                           "bad_magic", "huge_unknown_record", "huge_attachment", "huge_chunk",
                                           "huge_zstd_chunk"));

// Every prefix of a file: the records complete before the cut are delivered, then the read ends
// early (allow_truncated) or fails as truncated.
class McapCut : public ::testing::TestWithParam<std::pair<const char*, bool>> {};

TEST_P(McapCut, EveryPrefixYieldsItsRecords) {
  // `exact` marks files whose records never come out before their listed offset. In the others a
  // record may be delivered earlier, so the offset is only the point by which it must be out.
  const auto [name, exact] = GetParam();
  auto bytes = read_file(fixture_path(std::string(name) + ".mcap"));
  Expected want = load_expect(name);
  // A fixture that failed by itself would blur the difference between its own error and that of
  // the cut.
  ASSERT_EQ(want.outcome, "complete");
  for (size_t cut = 0; cut <= bytes.size(); ++cut) {
    // A real copy, so that the input's memory ends at the cut.
    std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    for (bool allow : {true, false}) {
      MemoryInput in(prefix);
      TextSink sink;
      auto r = read_mcap_inner(in, sink, allow);
      if (cut == bytes.size()) {
        ASSERT_EQ(outcome_of(r), "complete");
      } else {
        ASSERT_EQ(outcome_of(r), allow ? "incomplete" : "truncated") << "cut " << cut;
      }
      // Counts the records due by this cut: with offsets 100, 180 and 260 and a cut at 200, two
      // are due. Stopping at the first later offset relies on the list being in ascending order.
      size_t must = 0;
      while (must < want.records.size() && want.records[must].first <= cut) ++must;
      ASSERT_GE(sink.lines.size(), must) << "cut " << cut;
      // Also keeps the index into the expected records in range in the loop below.
      ASSERT_LE(sink.lines.size(), want.records.size());
      if (exact) {
        ASSERT_EQ(sink.lines.size(), must) << "cut " << cut;
      }
      // What was delivered must be the start of the expected list, in order and without gaps.
      for (size_t i = 0; i < sink.lines.size(); ++i) ASSERT_EQ(sink.lines[i], want.records[i].second) << "cut " << cut;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Hand, McapCut,
                         ::testing::Values(std::pair{"chunks_none", true}, std::pair{"chunks_lz4", false},
                                           std::pair{"chunks_zstd", false}, std::pair{"unknown_opcodes", true},
                                           std::pair{"zero_crcs", false}));

TEST(McapRead, CutInsideCompressedChunkYieldsItsEarlierRecords) {
  // The fixture's compressed chunks carry a block per record, so a cut just before the end of the
  // first chunk still gives the records whose blocks came before it.
  for (const char* name : {"chunks_zstd", "chunks_lz4"}) {
    auto bytes = read_file(fixture_path(std::string(name) + ".mcap"));
    Expected want = load_expect(name);
    // The first record's listed offset is taken as the end of the first chunk.
    uint64_t first_chunk_end = want.records[0].first;
    std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(first_chunk_end - 20));
    MemoryInput in(prefix);
    TextSink sink;
    EXPECT_EQ(outcome_of(read_mcap_inner(in, sink, true)), "incomplete");
    // Five or more shows that decoding did not wait for the whole chunk; fewer than eight shows
    // that the cut really cost some records.
    EXPECT_GE(sink.lines.size(), 5u) << name;
    EXPECT_LT(sink.lines.size(), 8u) << name;
  }
}

// Compares each message with the payload expected next.
class PayloadSink : public TextSink {
 public:
  // Holds a reference, so the payloads must outlive the sink.
  explicit PayloadSink(const std::vector<std::vector<uint8_t>>& want) : want_(want) {}
  qv::Result<void, Error> message(const McapMessageView& m) override {
    // The bound on count guards the lookup when more messages arrive than expected. Passing both
    // end iterators makes a payload of another length a mismatch rather than a read past the end.
    if (count < want_.size() && std::equal(m.data.begin(), m.data.end(), want_[count].begin(), want_[count].end())) {
      ++matched;
    }
    // Counted whether or not it matched, so the test can tell a wrong payload from a missing or
    // surplus message.
    ++count;
    return {};
  }
  size_t count = 0, matched = 0;

 private:
  const std::vector<std::vector<uint8_t>>& want_;
};

TEST(McapRead, LargeZstdChunkWithAWindowWiderThanItselfDecodes) {
  for (bool narrow_first : {false, true}) {
    SCOPED_TRACE(narrow_first ? "narrow frame, then a wide one" : "one wide frame");
    auto f = testing::wide_window_mcap(narrow_first);
    // Piece 0 stands for the in-place read. 4093 does not divide 65536, so its read boundaries
    // drift against the larger size.
    for (size_t piece : {size_t{0}, size_t{65536}, size_t{4093}}) {
      PayloadSink sink(f.payloads);
      // Only a starting value; both branches below replace it.
      qv::Result<bool, Error> r = false;
      if (piece == 0) {
        MemoryInput in(f.bytes);
        r = read_mcap_inner(in, sink, false);
      } else {
        Trickle in(f.bytes, piece);
        r = read_mcap_inner(in, sink, false);
      }
      EXPECT_EQ(outcome_of(r), "complete") << "piece " << piece;
      EXPECT_EQ(sink.count, f.payloads.size()) << "piece " << piece;
      EXPECT_EQ(sink.matched, f.payloads.size()) << "piece " << piece;
    }
  }
}

// Notes how many input bytes had been handed out when each message reached it.
class FedAtSink : public TextSink {
 public:
  // Refers to the live counter, so each message sees its value at that moment; the counter must
  // outlive the sink.
  explicit FedAtSink(const size_t& fed) : fed_(fed) {}
  qv::Result<void, Error> message(const McapMessageView& m) override {
    fed_at.push_back(fed_);
    return TextSink::message(m);
  }
  std::vector<size_t> fed_at;

 private:
  const size_t& fed_;
};

class CountingTrickle : public InputFile {
 public:
  CountingTrickle(const std::vector<uint8_t>& b, size_t piece) : in_(b, piece) {}
  qv::Result<size_t, std::error_code> read(uint8_t* dst, size_t n) override {
    auto r = in_.read(dst, n);
    // Added before the reader sees the bytes, so the count includes the piece being processed when
    // a message comes out. A failed read adds nothing.
    if (r) fed += *r;
    return r;
  }
  size_t fed = 0;

 private:
  Trickle in_;
};

TEST(McapRead, RecordsOfAChunkComeOutWhileItsBytesArrive) {
  // One chunk of 48 messages of 16 KiB, half of each pseudo-random so it stays large when compressed.
  std::vector<McapMessage> msgs;
  // A fixed seed gives the same payloads on every run.
  uint32_t x = 12345;
  for (uint32_t i = 0; i < 48; ++i) {
    std::vector<uint8_t> data(16384, 0);
    // The random halves alone come to 48 * 8192 = 393216 bytes, which keeps the compressed chunk
    // above the 300000 asserted below.
    for (size_t k = 0; k < data.size() / 2; ++k) {
      // The arithmetic wraps at 32 bits, and the top byte is used because the low bits of such a
      // generator repeat quickly.
      x = x * 1103515245u + 12345u;
      data[k] = static_cast<uint8_t>(x >> 24);
    }
    msgs.push_back({1, i, i, i, std::move(data)});
  }
  for (auto compression : {McapCompression::None, McapCompression::Lz4, McapCompression::Zstd}) {
    std::vector<uint8_t> file;
    {
      // The writer has a scope of its own, so it and its output are gone before the file is read.
      auto w = McapWriter::create(std::make_unique<MemoryOutput>(file), compression);
      ASSERT_TRUE(w.ok());
      ASSERT_TRUE(w->channel({1, 0, "/t", "raw", {}}).ok());
      for (const auto& m : msgs) ASSERT_TRUE(w->message(m).ok());
      ASSERT_TRUE(w->finish().ok());
    }
    auto u64 = [&](size_t at) {
      uint64_t v = 0;
      for (int i = 0; i < 8; ++i) v |= uint64_t{file[at + i]} << (8 * i);
      return v;
    };
    // Skips the 8 magic bytes and the header record: a 9-byte head and a body whose length stands
    // at offset 9, after the magic and the opcode. A 20-byte body would put the chunk at 37.
    size_t chunk_start = 8 + 9 + static_cast<size_t>(u64(9));
    ASSERT_EQ(file[chunk_start], op::kChunk);
    size_t chunk_end = chunk_start + 9 + static_cast<size_t>(u64(chunk_start + 1));
    // At 4096 bytes a read, a chunk this large takes more than 70 reads, enough for the fractions
    // below to mean something.
    ASSERT_GT(chunk_end - chunk_start, 300000u);

    CountingTrickle in(file, 4096);
    FedAtSink sink(in.fed);
    auto r = read_mcap_inner(in, sink, false);
    ASSERT_TRUE(r.ok() && *r) << static_cast<int>(compression);
    ASSERT_EQ(sink.messages, msgs);
    // The first message comes out within the chunk's first quarter, and most before its end.
    EXPECT_LT(sink.fed_at.front(), chunk_start + (chunk_end - chunk_start) / 4) << static_cast<int>(compression);
    // Counts messages delivered before the chunk's last byte had been handed out; at least 36 of
    // the 48 must be.
    size_t early = static_cast<size_t>(
        std::count_if(sink.fed_at.begin(), sink.fed_at.end(), [&](size_t at) { return at < chunk_end; }));
    EXPECT_GE(early, msgs.size() * 3 / 4) << static_cast<int>(compression);
  }
}

TEST(McapRead, BadMagicEvenWhenTruncationIsAllowed) {
  auto bytes = read_file(fixture_path("bad_magic.mcap"));
  // Six bytes are fewer than the full magic but already differ from it, so the mismatch must win
  // over the shortage.
  for (size_t cut : {size_t{6}, bytes.size()}) {
    std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    MemoryInput in(prefix);
    TextSink sink;
    auto r = read_mcap_inner(in, sink, true);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), "magic bytes do not match bag or mcap format");
  }
}

// None of these failures is of the truncated kind, so allowing truncation must not turn them into
// a quiet early end.
TEST(McapRead, CrcAndTrailingErrorsHoldUnderAllowTruncated) {
  for (const char* name : {"bad_chunk_crc", "bad_data_crc", "trailing_byte", "unknown_compression"}) {
    auto bytes = read_file(fixture_path(std::string(name) + ".mcap"));
    MemoryInput in(bytes);
    TextSink sink;
    auto r = read_mcap_inner(in, sink, true);
    EXPECT_EQ(outcome_of(r), load_expect(name).outcome) << name;
  }
}

TEST(McapRead, SinkErrorStopsTheReadUnchanged) {
  // Uncompressed, a chunk's records all come out at once; compressed, a block or so at a time.
  for (const char* name : {"chunks_zstd", "chunks_lz4", "chunks_none"}) {
    auto bytes = read_file(fixture_path(std::string(name) + ".mcap"));
    MemoryInput in(bytes);
    TextSink sink;
    sink.fail_at_message = 2;
    sink.fail_with = Error::truncated_mcap();  // returned as is, not taken for a cut file
    auto r = read_mcap_inner(in, sink, true);
    ASSERT_FALSE(r.ok()) << name;
    EXPECT_EQ(r.error(), Error::truncated_mcap()) << name;
    // The two messages before the failure stay delivered, and none follows it.
    EXPECT_EQ(sink.messages.size(), 2u) << name;
  }
}

// Fails every read with the given code and keeps no other state, so one object can serve several
// reads.
class FailingInput : public InputFile {
 public:
  explicit FailingInput(std::error_code code) : code_(code) {}
  qv::Result<size_t, std::error_code> read(uint8_t*, size_t) override { return qv::fail(code_); }

 private:
  std::error_code code_;
};

TEST(McapRead, ReadErrors) {
  TextSink sink;
  FailingInput eio(std::make_error_code(std::errc::io_error));
  auto r = read_mcap_inner(eio, sink, true);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), Error::Kind::Io);
  EXPECT_EQ(r.error().io_code(), std::make_error_code(std::errc::io_error));

  FailingInput eof(unexpected_eof());
  auto t = read_mcap_inner(eof, sink, true);
  ASSERT_TRUE(t.ok());
  EXPECT_FALSE(*t);
  // The same code without allow_truncated stays an I/O error: read errors do not go through the
  // MCAP mapping, so the kind is not TruncatedMcap.
  auto u = read_mcap_inner(eof, sink, false);
  ASSERT_FALSE(u.ok());
  EXPECT_EQ(u.error().kind(), Error::Kind::Io);
}

TEST(McapRead, InPlaceReadStartsWhereTheInputStands) {
  auto file = read_file(fixture_path("chunks_lz4.mcap"));
  std::vector<uint8_t> bytes = {1, 2, 3, 4, 5};
  // The five leading bytes are not MCAP, so a read that began at the start of the buffer would
  // fail on the magic.
  bytes.insert(bytes.end(), file.begin(), file.end());
  MemoryInput in(bytes);
  uint8_t skipped[5];
  ASSERT_EQ(*in.read(skipped, 5), 5u);
  TextSink sink;
  auto r = read_mcap_inner(in, sink, false);
  EXPECT_EQ(outcome_of(r), "complete");
  EXPECT_EQ(sink.lines.size(), load_expect("chunks_lz4").records.size());
  EXPECT_EQ(*in.read(skipped, 5), 0u);  // the read took the rest
}

TEST(McapRead, ReadsFromAnOpenFile) {
  auto f = PosixFile::open_read(fixture_path("chunks_lz4.mcap"));
  ASSERT_TRUE(f.ok());
  TextSink sink;
  auto r = read_mcap_inner(*f, sink, false);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(*r);
  // Comparing the count is enough here, as the fixture test compares this file's record texts.
  EXPECT_EQ(sink.lines.size(), load_expect("chunks_lz4").records.size());
}

// Records the largest read asked of it.
class AskedInput : public InputFile {
 public:
  // take_in_place is not passed on to the input inside, so the bytes have to come through read(),
  // where the request sizes can be seen.
  explicit AskedInput(const std::vector<uint8_t>& b) : in_(b) {}
  qv::Result<size_t, std::error_code> read(uint8_t* dst, size_t n) override {
    // Notes the size asked for, not the size returned, which may be smaller.
    largest = std::max(largest, n);
    return in_.read(dst, n);
  }
  size_t largest = 0;

 private:
  MemoryInput in_;
};

TEST(McapRead, AsksForAtMost64KiBAtOnce) {
  // A file whose records are far larger than one read: an attachment and a chunk of 300 KB each.
  std::vector<uint8_t> file;
  {
    auto w = McapWriter::create(std::make_unique<MemoryOutput>(file), McapCompression::None);
    ASSERT_TRUE(w.ok());
    ASSERT_TRUE(w->channel({1, 0, "/t", "raw", {}}).ok());
    // Even with full pieces, 300000 bytes take five reads.
    ASSERT_TRUE(w->message({1, 0, 1, 1, std::vector<uint8_t>(300000, 7)}).ok());
    ASSERT_TRUE(w->attachment({1, 1, "big", "raw", std::vector<uint8_t>(300000, 9)}).ok());
    ASSERT_TRUE(w->finish().ok());
  }
  AskedInput in(file);
  TextSink sink;
  auto r = read_mcap_inner(in, sink, false);
  ASSERT_TRUE(r.ok() && *r);
  // One channel, one message and one attachment.
  EXPECT_EQ(sink.lines.size(), 3u);
  // Equality rather than an upper bound: the limit must be reached as well as kept.
  EXPECT_EQ(in.largest, kMcapReadPiece);
  EXPECT_EQ(kMcapReadPiece, 65536u);
}

TEST(McapError, Mapping) {
  // The "x" texts must vanish for these four kinds; the last case shows that only Other carries
  // its text through.
  EXPECT_EQ(map_mcap_error({McapError::Kind::BadMagic, "x"}), Error::bad_magic());
  EXPECT_EQ(map_mcap_error({McapError::Kind::NoFooter, "x"}), Error::truncated_mcap());
  EXPECT_EQ(map_mcap_error({McapError::Kind::BadRecord, "x"}), Error::truncated_mcap());
  EXPECT_EQ(map_mcap_error({McapError::Kind::InputEnded, "x"}), Error::truncated_mcap());
  EXPECT_EQ(map_mcap_error(McapError::other("Chunk CRC failed")), Error::message("Chunk CRC failed"));
}

}  // namespace
}  // namespace format
