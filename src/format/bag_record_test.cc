/*
 * Checks the record layer of the bag format: framing, header field parsing, typed lookups, time
 * encoding, LZ4 chunk decoding and the byte buffer beneath them. The helpers build raw bytes by
 * hand, so tests can feed in input that is malformed or cut at a chosen byte. The same record
 * reader is run over a file-like input and over an in-memory chunk cursor, and both must agree.
 * Many tests turn on telling a clean end, a truncated input and a malformed one apart, because
 * each is reported differently.
 */
#include "format/bag_record.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <lz4frame.h>

#include <cerrno>

#include "support/format/bag_testing.h"

namespace format {
namespace {

using testing::Bytes;
using testing::bytes_of;

Bytes record(std::string_view header, std::string_view data) {
  Bytes out;
  EXPECT_TRUE(write_bag_record(out, as_bytes(header), as_bytes(data)).ok());
  return out;
}

// Encodes one header field as a little-endian u32 length followed by the body, so "a=b=c" becomes
// 05 00 00 00 and five characters. The body is not checked for an equals sign, which lets tests
// build broken fields too.
std::string field(std::string_view body) { return le_u32(static_cast<std::uint32_t>(body.size())) + std::string(body); }

// Starts a fresh reader at byte 0 on every call, so it returns the first record only. Success with
// an empty optional means the input ended cleanly before a record began.
qv::Result<std::optional<BagRecord>, Error> read_file_record(const Bytes& bytes) {
  MemoryInput input(bytes);
  BagFileReader reader(input);
  return read_bag_record(reader);
}

TEST(BagRecord, CleanEndAndShortLengthFromFileAndChunk) {
  // A record opens with a four-byte length. Zero bytes is therefore a clean end, while one to
  // three bytes is a length cut short and must be an end-of-file error.
  for (std::size_t n = 0; n <= 3; ++n) {
    Bytes bytes(n, 0x01);
    auto from_file = read_file_record(bytes);
    BagChunkCursor cursor{bytes, 0};
    auto from_chunk = read_bag_record(cursor);
    for (auto* r : {&from_file, &from_chunk}) {
      if (n == 0) {
        ASSERT_TRUE(r->ok());
        EXPECT_FALSE(r->value().has_value());
      } else {
        ASSERT_FALSE(r->ok()) << n;
        EXPECT_TRUE(is_eof_error(r->error()));
        EXPECT_EQ(r->error().text(), "failed to fill whole buffer");
      }
    }
  }
}

TEST(BagRecord, ReadsFieldsAndDataFromFileAndChunk) {
  Bytes bytes = record(field("op=\x02") + field("a=b=c") + field("=x"), "payload");
  // The record is stored twice so that the second pass of the inner loop proves that each reader
  // stops exactly at the record's end.
  Bytes two = bytes;
  two.append(bytes.data(), bytes.size());
  for (int from_chunk = 0; from_chunk < 2; ++from_chunk) {
    MemoryInput input(two);
    BagFileReader reader(input);
    BagChunkCursor cursor{two, 0};
    for (int i = 0; i < 2; ++i) {
      auto r = from_chunk ? read_bag_record(cursor) : read_bag_record(reader);
      ASSERT_TRUE(r.ok() && r->has_value());
      const BagRecord& rec = **r;
      EXPECT_EQ(rec.data, bytes_of("payload"));
      ASSERT_EQ(rec.fields.size(), 3u);
      // The name ends at the first equals sign, so "a=b=c" is name "a" with value "b=c", and "=x"
      // is an empty name with value "x".
      EXPECT_EQ(*rec.fields.find("a"), "b=c");
      EXPECT_EQ(*rec.fields.find(""), "x");
      // Ordered by name bytes.
      EXPECT_EQ(rec.fields.begin()->first, "");
    }
    // With both records consumed, the next read must report a clean end rather than an error.
    auto end = from_chunk ? read_bag_record(cursor) : read_bag_record(reader);
    ASSERT_TRUE(end.ok());
    EXPECT_FALSE(end->has_value());
  }
}

TEST(BagRecord, EmptyHeaderHasNoFields) {
  auto r = read_file_record(record("", "d"));
  ASSERT_TRUE(r.ok() && r->has_value());
  EXPECT_TRUE((*r)->fields.empty());
}

TEST(BagRecord, TruncationIsReportedBeforeHeaderIsParsed) {
  // A malformed header in a cut record still reads as end of file.
  Bytes bytes = record(field("garbage-without-equals"), "data");
  // The record is 38 bytes: 4 for the length, 26 of header, 4 for the length and 4 of data. From a
  // cut of 30 on, the bad header is fully present, yet the result must still be end of file, so
  // parsing has to wait until the data has been read. Cut 0 is left out because empty input is a
  // clean end.
  for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
    Bytes part(bytes.begin(), bytes.begin() + cut);
    auto r = read_file_record(part);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(is_eof_error(r.error())) << cut << ": " << r.error().text();
  }
  auto whole = read_file_record(bytes);
  ASSERT_FALSE(whole.ok());
  EXPECT_EQ(whole.error().text(), "invalid rosbag header field");
}

TEST(BagRecord, HugeDeclaredHeaderEndsAtEndOfFile) {
  // The length claims 4294967295 header bytes but only 3996 follow. The length itself is complete,
  // so the error text differs from the one for a cut length.
  Bytes bytes = {0xFF, 0xFF, 0xFF, 0xFF};
  while (bytes.size() < 4000) bytes.push_back('x');
  auto r = read_file_record(bytes);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(is_eof_error(r.error()));
  EXPECT_EQ(r.error().text(), "unexpected end of file");
  BagChunkCursor cursor{bytes, 0};
  auto c = read_bag_record(cursor);
  ASSERT_FALSE(c.ok());
  EXPECT_TRUE(is_eof_error(c.error()));
}

TEST(BagRecord, HeaderFieldErrors) {
  // The header here is the bare field list, without the outer length that frames it in a record.
  // The eof flag separates input that stops too early from input that is complete but wrong.
  struct Case {
    std::string header;
    std::string error;
    bool eof;
  };
  const Case cases[] = {
      {field("abc"), "invalid rosbag header field", false},
      {field(""), "invalid rosbag header field", false},
      {field(std::string("\xff=1", 3)), "invalid rosbag header key", false},
      {field("a=1") + field("a=2"), "duplicate rosbag header field", false},
      {field("a=1") + le_u32(10) + "b=1", "unexpected end of file", true},
      {field("a=1") + "\x01", "failed to fill whole buffer", true},
      {field("a=1") + "\x01\x00\x00", "failed to fill whole buffer", true},
  };
  // Two texts count as end of file: a field body shorter than its length, such as 3 bytes where 10
  // were declared, and a tail too short to hold a length at all.
  for (const auto& c : cases) {
    auto r = parse_header_fields(as_bytes(c.header));
    ASSERT_FALSE(r.ok()) << c.error;
    EXPECT_EQ(r.error().text(), c.error);
    EXPECT_EQ(is_eof_error(r.error()), c.eof) << c.error;
  }
  // Accepted edge cases: a second equals sign belongs to the value, and either the name or the
  // value may be empty.
  auto ok = parse_header_fields(as_bytes(field("a=b=c") + field("=x") + field("e=")));
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(*ok->find("a"), "b=c");
  EXPECT_EQ(*ok->find(""), "x");
  EXPECT_EQ(*ok->find("e"), "");
}

TEST(BagRecord, TypedLookups) {
  BagFields f;
  // Sizes 3 and 5 sit on either side of the four bytes a u32 needs, so both a short and a long
  // value must be refused rather than padded or cut.
  f.insert("three", std::string(3, '\0'));
  f.insert("five", std::string(5, '\0'));
  f.insert("u32", le_u32(0xA1B2C3D4));
  f.insert("u64", le_u64(0x0102030405060708ull));
  f.insert("text", "hello");
  // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is not a continuation byte, so the value cannot
  // be returned as text.
  f.insert("bad", "\xc3\x28");
  EXPECT_EQ(*header_u32(f, "u32"), 0xA1B2C3D4u);
  EXPECT_EQ(*header_u64(f, "u64"), 0x0102030405060708ull);
  EXPECT_EQ(header_u32(f, "three").error().text(), "rosbag three field has invalid size");
  EXPECT_EQ(header_u32(f, "five").error().text(), "rosbag five field has invalid size");
  EXPECT_EQ(header_u64(f, "u32").error().text(), "rosbag u32 field has invalid size");
  EXPECT_EQ(header_u32(f, "nope").error().text(), "rosbag record is missing nope field");
  EXPECT_EQ(header_u64(f, "nope").error().text(), "rosbag record is missing nope field");
  EXPECT_EQ(*field_string(f, "text"), "hello");
  EXPECT_EQ(field_string(f, "bad").error().text(), "invalid rosbag bad field");
  EXPECT_EQ(field_string(f, "nope").error().text(), "rosbag record is missing nope field");
}

TEST(BagRecord, BagHeaderIsFixedSizeAndRewritable) {
  auto written = bag_header_record(0, 0, 0);
  ASSERT_TRUE(written.ok());
  Bytes first = *written;
  // 4 bytes of header length, 69 of header, 4 of data length and 4027 of padding make 4104.
  ASSERT_EQ(first.size(), 4104u);
  EXPECT_EQ(std::string(first.begin(), first.begin() + 4), le_u32(69));
  std::string header =
      bag_header({{"op", "\x03"}, {"index_pos", le_u64(0)}, {"conn_count", le_u32(0)}, {"chunk_count", le_u32(0)}});
  EXPECT_EQ(std::string(first.begin() + 4, first.begin() + 73), header);
  EXPECT_EQ(std::string(first.begin() + 73, first.begin() + 77), le_u32(4027));
  EXPECT_EQ(std::string(first.begin() + 77, first.end()), std::string(4027, ' '));

  // The numbers are stored at fixed width, so large values take the same 69 header bytes as zeros.
  // That is what lets a finished header overwrite the placeholder in place.
  auto rewritten = bag_header_record(0x1122334455667788ull, 7, 9);
  ASSERT_TRUE(rewritten.ok());
  Bytes second = *rewritten;
  ASSERT_EQ(second.size(), 4104u);
  auto fields = parse_header_fields(std::span<const std::uint8_t>(second).subspan(4, 69));
  ASSERT_TRUE(fields.ok());
  EXPECT_EQ(*header_u64(*fields, "index_pos"), 0x1122334455667788ull);
  EXPECT_EQ(*header_u32(*fields, "conn_count"), 7u);
  EXPECT_EQ(*header_u32(*fields, "chunk_count"), 9u);
  EXPECT_EQ(std::string(second.begin() + 73, second.end()), std::string(first.begin() + 73, first.end()));
}

TEST(BagRecord, HeaderSerializationKeepsOrder) {
  // Fields come out in the order given, not sorted by name, and an empty value still keeps its
  // equals sign, which makes "a=" two bytes long.
  std::string h = bag_header({{"z", "1"}, {"a", ""}});
  EXPECT_EQ(h, le_u32(3) + "z=1" + le_u32(2) + "a=");
}

TEST(BagRecord, TimeEncoding) {
  // This is the last representable nanosecond: 4294967295 seconds and 999999999 nanoseconds. One
  // more needs second 4294967296, which does not fit a u32.
  EXPECT_EQ(*bag_time(4'294'967'295'999'999'999ull), le_u32(0xFFFFFFFF) + le_u32(999'999'999));
  EXPECT_EQ(bag_time(4'294'967'296'000'000'000ull).error().text(), "rosbag timestamp exceeds u32 seconds");
}

// Hands out at most one byte per read, however much is asked for, so a caller that takes a single
// read for a full one fails at once.
class ByteSource final : public InputFile {
 public:
  // Serves `bytes` one at a time, then fails with `err` (0: a clean end).
  ByteSource(Bytes bytes, int err) : bytes_(std::move(bytes)), err_(err) {}
  qv::Result<std::size_t, std::error_code> read(std::uint8_t* out, std::size_t max) override {
    if (pos_ < bytes_.size() && max > 0) {
      *out = bytes_[pos_++];
      return std::size_t{1};
    }
    if (err_) return qv::fail(std::error_code(err_, std::system_category()));
    return std::size_t{0};
  }

 private:
  Bytes bytes_;
  std::size_t pos_ = 0;
  int err_;
};

TEST(BagRecord, ExactReadsAcrossShortReadsAndErrors) {
  Bytes payload(20000);
  // Multiplying by 7 modulo 256 makes neighbouring bytes differ and repeats only every 256 bytes,
  // so a dropped or doubled byte shows up in the comparison.
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = std::uint8_t(i * 7);
  {
    ByteSource src(payload, 0);
    BagFileReader reader(src);
    auto r = read_exact_bytes(reader, 20000);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, payload);
    // Asking for nothing succeeds even when the source is exhausted; it must not count as end of
    // file.
    auto none = read_exact_bytes(reader, 0);
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->empty());
  }
  {
    ByteSource src(payload, EIO);
    BagFileReader reader(src);
    // One byte more than the source holds, so the read meets EIO after 20000 good bytes. The
    // system error must come through with its code, not be turned into an end of file.
    auto r = read_exact_bytes(reader, 20001);
    ASSERT_FALSE(r.ok());
    EXPECT_FALSE(is_eof_error(r.error()));
    EXPECT_EQ(r.error().io_code(), std::error_code(EIO, std::system_category()));
  }
}

// Sizes the buffer for the worst case first, then trims it to what was written, since the frame is
// usually shorter than the bound.
Bytes lz4_frame(std::span<const std::uint8_t> raw) {
  Bytes out(LZ4F_compressFrameBound(raw.size(), nullptr));
  std::size_t n = LZ4F_compressFrame(out.data(), out.size(), raw.data(), raw.size(), nullptr);
  EXPECT_FALSE(LZ4F_isError(n));
  out.resize(n);
  return out;
}

TEST(BagRecord, Lz4ChunksDecodeToExactlyTheirSizeIntoOneBuffer) {
  Bytes raw(300000);
  for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = std::uint8_t(i % 251);
  Bytes frame = lz4_frame(raw);
  Lz4ChunkDecoder decoder;
  BagBytes out;
  // One context and one buffer for chunk after chunk: once grown, the buffer stays where it is.
  ASSERT_TRUE(decoder.decode(frame, 300000, out));
  EXPECT_TRUE(std::equal(out.begin(), out.end(), raw.begin(), raw.end()));
  const std::uint8_t* first = out.data();
  ASSERT_TRUE(decoder.decode(frame, 300000, out));
  EXPECT_EQ(out.data(), first);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), raw.begin(), raw.end()));
  // A declared size other than the decoded one refuses the chunk.
  for (std::uint32_t size : {0u, 1u, 299999u, 300001u}) EXPECT_FALSE(decoder.decode(frame, size, out)) << size;
  // A size claiming 4 GiB does not make the buffer that large: it grows from what was decoded.
  BagBytes fresh;
  EXPECT_FALSE(decoder.decode(frame, 0xFFFFFFFFu, fresh));
  // The bound is 2 * 300000 + 65536 = 665536 bytes, far below the 4294967295 declared.
  EXPECT_LT(fresh.capacity(), 2 * raw.size() + (64u << 10));
  Bytes broken = frame;
  broken[0] ^= 0xFF;  // not a frame magic
  EXPECT_FALSE(decoder.decode(broken, 300000, out));
  // The context is usable again after a malformed frame.
  EXPECT_TRUE(decoder.decode(frame, 300000, out));
}

TEST(BagRecord, RosBytesViews) {
  Bytes b = bytes_of("abcdef");
  ByteCursor c{b, 0};
  auto first = read_ros_bytes(c, 2);
  ASSERT_TRUE(first.ok());
  // The result points into the source buffer, so it is a view and the buffer must outlive it.
  EXPECT_EQ(first->data(), b.data());
  EXPECT_EQ(c.pos, 2u);
  // Four bytes remain and five are asked for. A failed read must leave the position at 2, which
  // the later four-byte read depends on.
  auto past = read_ros_bytes(c, 5);
  ASSERT_FALSE(past.ok());
  EXPECT_TRUE(is_eof_error(past.error()));
  EXPECT_EQ(past.error().text(), "unexpected end of file");
  EXPECT_EQ(c.pos, 2u);
  // Position 2 plus SIZE_MAX would wrap around to 1 and pass a plain bounds check, so this case
  // has its own error.
  auto huge = read_ros_bytes(c, SIZE_MAX);
  ASSERT_FALSE(huge.ok());
  EXPECT_EQ(huge.error().text(), "ros1 length exceeds addressable memory");
  auto rest = read_ros_bytes(c, 4);
  ASSERT_TRUE(rest.ok());
  EXPECT_EQ(c.pos, 6u);
}

TEST(BagRecord, RecordLength) {
  EXPECT_EQ(*bag_record_len(69, 4027), 4104u);
  // The lengths plus the eight framing bytes do not fit in size_t, and the sum must be refused
  // instead of wrapping to a small number.
  EXPECT_FALSE(bag_record_len(SIZE_MAX - 4, 1).ok());
}

TEST(BagRecord, Utf8Validation) {
  EXPECT_TRUE(is_valid_utf8("plain"));
  EXPECT_TRUE(is_valid_utf8("\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"));
  // In order: a lone continuation byte, an overlong slash, the surrogate U+D800, U+110000 just
  // past the Unicode limit, a three-byte sequence cut after two, and a byte that can never occur.
  for (std::string_view bad : {"\x80", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82", "\xff"}) {
    EXPECT_FALSE(is_valid_utf8(bad)) << ::testing::PrintToString(std::string(bad));
  }
}

}  // namespace
}  // namespace format

namespace format {
namespace {

TEST(BagBytes, DropFrontKeepsTheRestThroughGrowth) {
  BagBytes b = testing::bytes_of("header:payload");
  const std::uint8_t* payload = b.data() + 7;
  b.drop_front(7);
  EXPECT_EQ(b.data(), payload);  // nothing moved
  EXPECT_EQ(b, testing::bytes_of("payload"));
  b.append(reinterpret_cast<const std::uint8_t*>("!"), 1);
  // Asking for more than the capacity forces a reallocation after the front was dropped; only the
  // live bytes may be carried over.
  b.reserve(b.capacity() + 100);
  EXPECT_EQ(b, testing::bytes_of("payload!"));
  b.resize(10);
  // Eight bytes were live, so growing to ten must zero-fill indexes 8 and 9.
  EXPECT_EQ(b[8], 0);
  BagBytes moved = std::move(b);
  EXPECT_EQ(moved.size(), 10u);
  // A moved-from buffer must be empty and must accept a new value, as the next assignment checks.
  EXPECT_TRUE(b.empty());
  b = moved;
  EXPECT_EQ(b, moved);
  b.clear();
  EXPECT_TRUE(b.empty());
}

}  // namespace
}  // namespace format
