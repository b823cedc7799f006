/*
 * Reads and writes length-prefixed rosbag records, where a little-endian u32 header length, the
 * header, a u32 data length and the data follow one another. Reading runs from a buffered file or
 * an in-memory chunk through a length reader and a bounded byte reader into parse_header_fields,
 * which yields name-sorted fields that header_u32, header_u64 and field_string then pick apart.
 * Both sources signal a clean end only before the first byte of a record; a cut anywhere later is
 * an unexpected-end error. Writing goes the other way: le_u32, le_u64 and bag_time encode values,
 * bag_header joins them into header bytes, and write_bag_record adds the framing. Reader and
 * cursor positions advance with each call, so records have to be taken in order.
 */
#include "format/bag_record.h"

#include <lz4frame.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <set>

#include <fmt/format.h>

#include "base/utf8.h"
#include "format/error.h"

namespace format {
namespace {

// Assembled byte by byte, so neither the host's byte order nor the alignment of `p` matters: 10 01
// 00 00 (hex) gives 0x110, or 272. The caller guarantees four readable bytes.
std::uint32_t load_u32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

std::uint64_t load_u64(const std::uint8_t* p) {
  return std::uint64_t(load_u32(p)) | std::uint64_t(load_u32(p + 4)) << 32;
}

void store_u32(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
  p[2] = std::uint8_t(v >> 16);
  p[3] = std::uint8_t(v >> 24);
}

// Makes room for `needed` bytes: at least double, never sized from anything but bytes that arrived.
qv::Result<void, Error> grow_for(BagBytes& out, std::size_t needed) {
  if (needed <= out.capacity()) return {};
  // Doubling keeps repeated growth cheap, and the floor of 8 gets a buffer of capacity 0 started.
  // With capacity 8192 and 8193 bytes needed, 16384 is requested.
  std::size_t cap = std::max({out.capacity() * 2, needed, std::size_t{8}});
  // A failed reservation becomes an Error here, so callers of the file readers see it as a result
  // and not as an exception.
  try {
    out.reserve(cap);
  } catch (const std::exception& e) {
    return qv::fail(Error::message(fmt::format("unable to allocate rosbag record: {}", e.what())));
  }
  return {};
}

// A little-endian u32 framing length. `clean_end` tells whether zero bytes left is a clean end.
qv::Result<std::optional<std::uint32_t>, Error> read_len(BagFileReader& reader, bool clean_end) {
  std::uint8_t buf[4];
  std::size_t got = 0;
  // read_some may return fewer bytes than asked, for instance when the length straddles two
  // blocks, so the loop goes on until all four are in.
  while (got < 4) {
    auto n = reader.read_some(buf + got, 4 - got);
    if (!n) return qv::fail(std::move(n).error());
    // Nothing read at all is a clean end if the caller allows one. One to three bytes followed by
    // the end is a cut length and always an error.
    if (*n == 0) {
      if (got == 0 && clean_end) return std::optional<std::uint32_t>();
      return qv::fail(bag_eof(kFillBufferText));
    }
    got += *n;
  }
  return std::optional<std::uint32_t>(load_u32(buf));
}

// The in-memory counterpart. On a cut length the cursor jumps to the end, so a caller has to stop
// at the first error: another attempt at a record would look like a clean end.
qv::Result<std::optional<std::uint32_t>, Error> read_len(BagChunkCursor& cursor, bool clean_end) {
  std::size_t left = cursor.bytes.size() - cursor.pos;
  if (left == 0 && clean_end) return std::optional<std::uint32_t>();
  if (left < 4) {
    cursor.pos = cursor.bytes.size();
    return qv::fail(bag_eof(kFillBufferText));
  }
  std::uint32_t v = load_u32(cursor.bytes.data() + cursor.pos);
  cursor.pos += 4;
  return std::optional<std::uint32_t>(v);
}

}  // namespace

Error bag_eof(std::string_view text) { return Error::io(unexpected_eof(), std::string(text)); }

bool is_eof_error(const Error& error) { return error.kind() == Error::Kind::Io && is_unexpected_eof(error.io_code()); }

bool BagFields::insert(std::string name, std::string value) {
  // Inserting at the lower bound keeps entries_ sorted, and the same position shows whether the
  // name is already there. On a duplicate the stored value stays as it was.
  auto it = std::lower_bound(entries_.begin(), entries_.end(), name,
                             [](const Entry& e, const std::string& n) { return e.first < n; });
  if (it != entries_.end() && it->first == name) return false;
  entries_.emplace(it, std::move(name), std::move(value));
  return true;
}

const std::string* BagFields::find(std::string_view name) const {
  // A linear scan suits the few fields a header has. The pointer returned refers into entries_, so
  // adding fields can invalidate it.
  for (const auto& e : entries_) {
    if (e.first == name) return &e.second;
  }
  return nullptr;
}

// The input is kept by reference and must outlive the reader.
BagFileReader::BagFileReader(InputFile& input) : input_(input), block_(new std::uint8_t[kBlock]) {}

qv::Result<std::size_t, Error> BagFileReader::read_some(std::uint8_t* out, std::size_t max) {
  // A request for zero bytes returns 0 without touching the input, so 0 means the end only when
  // `max` was not zero.
  if (max == 0) return std::size_t{0};
  // The input is read only once the block is used up, which keeps bytes in order even when large
  // reads bypass it. With 10 bytes buffered and 100 asked for, this call returns 10 and the next
  // one goes to the input.
  if (begin_ == end_) {
    if (max >= kBlock) {
      auto n = input_.read(out, max);
      if (!n) return qv::fail(Error::io(n.error()));
      return *n;
    }
    auto n = input_.read(block_.get(), kBlock);
    if (!n) return qv::fail(Error::io(n.error()));
    // Set only after a successful read; a failed one leaves the block empty. At the end of the
    // input end_ becomes 0 and the copy below yields 0 bytes.
    begin_ = 0;
    end_ = *n;
  }
  std::size_t n = std::min(max, end_ - begin_);
  std::memcpy(out, block_.get() + begin_, n);
  begin_ += n;
  return n;
}

Lz4ChunkDecoder::~Lz4ChunkDecoder() {
  if (ctx_) LZ4F_freeDecompressionContext(static_cast<LZ4F_dctx*>(ctx_));
}

bool Lz4ChunkDecoder::decode(std::span<const std::uint8_t> in, std::uint32_t size, BagBytes& out) {
  if (!ctx_) {
    LZ4F_dctx* ctx = nullptr;
    std::size_t r = LZ4F_createDecompressionContext(&ctx, LZ4F_VERSION);
    if (LZ4F_isError(r)) {
      (void)lz4_failure(r);  // throws when it is memory that ran out
      return false;
    }
    // Stored only once creation succeeded, so after a failure the next decode tries again.
    ctx_ = ctx;
  }
  auto* ctx = static_cast<LZ4F_dctx*>(ctx_);
  // The context is reused, and an earlier decode may have stopped in the middle of a frame;
  // without the reset that state would leak into this one.
  LZ4F_resetDecompressionContext(ctx);
  out.clear();
  // Widened before the addition so that the largest u32 does not wrap to 0 where size_t is 64
  // bits. The extra byte exposes overlong output: for a size of 100, reaching 101 bytes is enough
  // to fail.
  const std::size_t limit = std::size_t{size} + 1;
  std::size_t pos = 0;
  while (pos < in.size()) {
    // Room is added only when the buffer is full. Starting from no capacity with a size of 200000,
    // the requests are 65536, 131072 and then 200001, the limit.
    if (out.size() == out.capacity()) {
      if (out.size() >= limit) return false;
      // The room follows the bytes decoded, so a failure to get it is the program's, not the bag's.
      out.reserve(std::min(limit, std::max(out.capacity() * 2, std::size_t{64} << 10)));
    }
    const std::size_t at = out.size();
    // `dst` and `src` work both ways: they go in as the room and input available and come back as
    // the bytes written and consumed.
    std::size_t dst = out.capacity() - at;
    std::size_t src = in.size() - pos;
    out.resize_uninitialized(at + dst);  // within capacity
    std::size_t r = LZ4F_decompress(ctx, out.data() + at, &dst, in.data() + pos, &src, nullptr);
    if (LZ4F_isError(r)) {
      // Drops the uninitialized tail before lz4_failure, which may throw, so `out` holds only
      // bytes from earlier rounds.
      out.resize_uninitialized(at);
      (void)lz4_failure(r);  // throws when it is memory that ran out
      return false;
    }
    out.resize_uninitialized(at + dst);
    pos += src;
    if (src == 0 && dst == 0) break;  // no progress possible
  }
  // Also rejects input that stops early and so decodes to too few bytes. Empty input passes only
  // for a size of 0.
  return out.size() == size;
}

qv::Result<void, Error> read_exact_into(BagFileReader& reader, BagBytes& out, std::uint32_t n) {
  // Counted from the current size because bytes are appended; what `out` already holds stays in
  // place.
  const std::size_t target = out.size() + n;
  while (out.size() < target) {
    std::size_t missing = target - out.size();
    // Room is made a piece at a time, so capacity stays within about twice the bytes that came.
    if (out.capacity() == out.size()) {
      // The request covers at most one more piece, though grow_for may double past it. For 20000
      // bytes into an empty buffer the requested capacities are 8192, 16384 and 32768, each only
      // after the previous one has been filled.
      if (auto g = grow_for(out, out.size() + std::min(missing, kBagReadPiece)); !g) return g;
    }
    std::size_t want = std::min(missing, out.capacity() - out.size());
    std::size_t at = out.size();
    // The buffer is extended first so that read_some can write straight into it, then cut back to
    // what came. On an error, bytes from earlier rounds remain in `out`.
    out.resize_uninitialized(at + want);  // within capacity
    auto got = reader.read_some(out.data() + at, want);
    if (!got) {
      out.resize_uninitialized(at);
      return qv::fail(std::move(got).error());
    }
    out.resize_uninitialized(at + *got);
    if (*got == 0) return qv::fail(bag_eof(kUnexpectedEofText));
  }
  return {};
}

qv::Result<BagBytes, Error> read_exact_bytes(BagFileReader& reader, std::uint32_t n) {
  BagBytes out;
  if (auto r = read_exact_into(reader, out, n); !r) return qv::fail(std::move(r).error());
  return out;
}

qv::Result<BagBytes, Error> read_exact_bytes(BagChunkCursor& cursor, std::uint32_t n) {
  // The bytes are already in memory: nothing is allocated unless all of them are there.
  if (cursor.bytes.size() - cursor.pos < n) {
    cursor.pos = cursor.bytes.size();
    return qv::fail(bag_eof(kUnexpectedEofText));
  }
  const std::uint8_t* p = cursor.bytes.data() + cursor.pos;
  cursor.pos += n;
  return BagBytes(p, p + n);
}

// Each field is a u32 length followed by name, '=' and value. For a length of 4 and the bytes
// "op=" plus 0x03, the '=' is at offset 2, so the name is "op" and the value is the 4 - 2 - 1 = 1
// byte after it. An empty header gives empty fields.
qv::Result<BagFields, Error> parse_header_fields(std::span<const std::uint8_t> header) {
  // Fields are checked in order, so the first bad field decides the error; names are compared as
  // views and copied only once the header is known good.
  struct View {
    std::string_view name;
    std::string_view value;
  };
  std::vector<View> views;
  views.reserve(4);
  std::set<std::string_view> seen;  // only for headers too long for a linear duplicate check
  constexpr std::size_t kLinear = 16;
  std::size_t pos = 0;
  while (pos < header.size()) {
    if (header.size() - pos < 4) return qv::fail(bag_eof(kFillBufferText));
    std::uint32_t len = load_u32(header.data() + pos);
    pos += 4;
    if (header.size() - pos < len) return qv::fail(bag_eof(kUnexpectedEofText));
    const char* field = reinterpret_cast<const char*>(header.data()) + pos;
    pos += len;
    // The first '=' splits the field, so a value may contain further '=' bytes but a name cannot.
    // A zero-length field has no '=' and is rejected.
    const void* eq = len ? std::memchr(field, '=', len) : nullptr;
    if (!eq) return qv::fail(Error::message("invalid rosbag header field"));
    std::size_t name_len = static_cast<const char*>(eq) - field;
    std::string_view name(field, name_len);
    if (!is_valid_utf8(name)) return qv::fail(Error::message("invalid rosbag header key"));
    bool duplicate = false;
    if (views.size() < kLinear) {
      for (const View& v : views) duplicate = duplicate || v.name == name;
    } else {
      // Reached first by the 17th field: the 16 names so far are loaded into the set, and later
      // names are added as they are checked. This avoids comparing each name with all earlier ones
      // in a header with very many fields.
      if (seen.empty()) {
        for (const View& v : views) seen.insert(v.name);
      }
      duplicate = !seen.insert(name).second;
    }
    if (duplicate) return qv::fail(Error::message("duplicate rosbag header field"));
    views.push_back({name, std::string_view(field + name_len + 1, len - name_len - 1)});
  }
  // append_sorted does not check order, while BagFields::insert relies on it for its binary
  // search. Names are unique by now, so an unstable sort gives a single possible result.
  std::sort(views.begin(), views.end(), [](const View& a, const View& b) { return a.name < b.name; });
  BagFields fields;
  fields.reserve(views.size());
  for (const View& v : views) fields.append_sorted(std::string(v.name), std::string(v.value));
  return fields;
}

// At a clean end `record` is untouched. After an error its data may already be cleared or partly
// filled while its fields are still the previous ones, so it should not be used as a record.
qv::Result<bool, Error> read_bag_record_into(BagFileReader& reader, BagRecord& record) {
  auto header_len = read_len(reader, true);
  if (!header_len) return qv::fail(std::move(header_len).error());
  if (!header_len->has_value()) return false;
  // The scratch buffer is overwritten by the next record; that is fine because parse_header_fields
  // returns copies of names and values, not views.
  BagBytes& header = reader.header_scratch();
  header.clear();
  if (auto r = read_exact_into(reader, header, **header_len); !r) return qv::fail(std::move(r).error());
  // Once a header has been read the data length is mandatory, so an end here is truncation even
  // with no byte of it read.
  auto data_len = read_len(reader, false);
  if (!data_len) return qv::fail(std::move(data_len).error());
  record.data.clear();
  if (auto r = read_exact_into(reader, record.data, **data_len); !r) return qv::fail(std::move(r).error());
  // Parsed only once the whole record is present: a cut record reads as truncation, not damage.
  auto fields = parse_header_fields(header);
  if (!fields) return qv::fail(std::move(fields).error());
  record.fields = std::move(*fields);
  return true;
}

qv::Result<std::optional<BagRecord>, Error> read_bag_record(BagFileReader& reader) {
  BagRecord record;
  auto r = read_bag_record_into(reader, record);
  if (!r) return qv::fail(std::move(r).error());
  if (!*r) return std::optional<BagRecord>();
  return std::optional<BagRecord>(std::move(record));
}

// `data` points into the chunk and is valid only as long as the chunk's bytes are. If the header
// turns out to be malformed, the cursor is already past the record and `data` is set, but `fields`
// keeps its old content.
qv::Result<bool, Error> read_chunk_record_view(BagChunkCursor& cursor, BagFields& fields,
                                               std::span<const std::uint8_t>& data) {
  // Inside a chunk nothing needs copying to be parsed: header and data are views of the chunk.
  auto header_len = read_len(cursor, true);
  if (!header_len) return qv::fail(std::move(header_len).error());
  if (!header_len->has_value()) return false;
  std::uint32_t hlen = **header_len;
  if (cursor.bytes.size() - cursor.pos < hlen) {
    cursor.pos = cursor.bytes.size();
    return qv::fail(bag_eof(kUnexpectedEofText));
  }
  std::span<const std::uint8_t> header = cursor.bytes.subspan(cursor.pos, hlen);
  cursor.pos += hlen;
  auto data_len = read_len(cursor, false);
  if (!data_len) return qv::fail(std::move(data_len).error());
  if (cursor.bytes.size() - cursor.pos < **data_len) {
    cursor.pos = cursor.bytes.size();
    return qv::fail(bag_eof(kUnexpectedEofText));
  }
  data = cursor.bytes.subspan(cursor.pos, **data_len);
  cursor.pos += **data_len;
  // Left until both lengths have been checked, matching the file reader: a record that is both cut
  // and malformed reports the truncation.
  auto parsed = parse_header_fields(header);
  if (!parsed) return qv::fail(std::move(parsed).error());
  fields = std::move(*parsed);
  return true;
}

qv::Result<std::optional<BagRecord>, Error> read_bag_record(BagChunkCursor& cursor) {
  BagRecord record;
  std::span<const std::uint8_t> data;
  auto r = read_chunk_record_view(cursor, record.fields, data);
  if (!r) return qv::fail(std::move(r).error());
  if (!*r) return std::optional<BagRecord>();
  // The view is copied here, so the returned record does not depend on the chunk's memory.
  record.data.assign(data.data(), data.data() + data.size());
  return std::optional<BagRecord>(std::move(record));
}

qv::Result<std::uint32_t, Error> header_u32(const BagFields& fields, std::string_view name) {
  const std::string* v = fields.find(name);
  if (!v) return qv::fail(Error::message(fmt::format("rosbag record is missing {} field", name)));
  // The size must match exactly, which also guarantees load_u32 its four bytes. A shorter or
  // longer value is refused, not padded or cut.
  if (v->size() != 4) return qv::fail(Error::message(fmt::format("rosbag {} field has invalid size", name)));
  return load_u32(reinterpret_cast<const std::uint8_t*>(v->data()));
}

qv::Result<std::uint64_t, Error> header_u64(const BagFields& fields, std::string_view name) {
  const std::string* v = fields.find(name);
  if (!v) return qv::fail(Error::message(fmt::format("rosbag record is missing {} field", name)));
  if (v->size() != 8) return qv::fail(Error::message(fmt::format("rosbag {} field has invalid size", name)));
  return load_u64(reinterpret_cast<const std::uint8_t*>(v->data()));
}

qv::Result<std::string, Error> field_string(const BagFields& fields, std::string_view name) {
  const std::string* v = fields.find(name);
  if (!v) return qv::fail(Error::message(fmt::format("rosbag record is missing {} field", name)));
  if (!is_valid_utf8(*v)) return qv::fail(Error::message(fmt::format("invalid rosbag {} field", name)));
  return *v;
}

// The inverse of parse_header_fields. A name must not contain '=', since parsing would split the
// field there, and duplicate names are not checked here although parsing rejects them.
std::string bag_header(std::span<const std::pair<std::string_view, std::string_view>> fields) {
  std::size_t total = 0;
  for (const auto& [name, value] : fields) total += 4 + name.size() + 1 + value.size();
  std::string out;
  out.reserve(total);
  for (const auto& [name, value] : fields) {
    // The length counts name, '=' and value but not its own four bytes: "op" with a one-byte value
    // stores 4 and takes 8 bytes in total.
    out += le_u32(static_cast<std::uint32_t>(name.size() + 1 + value.size()));
    out += name;
    out += '=';
    out += value;
  }
  return out;
}

std::string le_u32(std::uint32_t v) {
  std::string s(4, '\0');
  store_u32(reinterpret_cast<std::uint8_t*>(s.data()), v);
  return s;
}

std::string le_u64(std::uint64_t v) {
  // Low half first, the order load_u64 expects.
  return le_u32(static_cast<std::uint32_t>(v)) + le_u32(static_cast<std::uint32_t>(v >> 32));
}

qv::Result<std::string, Error> bag_time(std::uint64_t nanos) {
  std::uint64_t secs = nanos / 1'000'000'000;
  // Only the seconds can overflow, as the remainder is below 1,000,000,000 and fits a u32. For
  // example, 1,500,000,000 ns is encoded as 1 and then 500,000,000.
  if (secs > std::numeric_limits<std::uint32_t>::max()) {
    return qv::fail(Error::message("rosbag timestamp exceeds u32 seconds"));
  }
  return le_u32(static_cast<std::uint32_t>(secs)) + le_u32(static_cast<std::uint32_t>(nanos % 1'000'000'000));
}

namespace {

// Has to run before the sizes are narrowed to u32; a longer input would otherwise be framed with a
// wrapped length and misread from there on.
qv::Result<void, Error> check_lengths(std::size_t header, std::size_t data) {
  if (header > std::numeric_limits<std::uint32_t>::max()) {
    return qv::fail(Error::message("rosbag header exceeds u32 length"));
  }
  if (data > std::numeric_limits<std::uint32_t>::max()) {
    return qv::fail(Error::message("rosbag data exceeds u32 length"));
  }
  return {};
}

}  // namespace

qv::Result<void, Error> write_bag_record(BagBytes& out, std::span<const std::uint8_t> header,
                                         std::span<const std::uint8_t> data) {
  if (auto c = check_lengths(header.size(), data.size()); !c) return c;
  std::size_t at = out.size();
  // Makes room for the whole record at once, 8 being the two length fields. Growing may move the
  // buffer, so `header` and `data` must not point into `out`.
  out.resize_uninitialized(at + 8 + header.size() + data.size());
  std::uint8_t* p = out.data() + at;
  store_u32(p, static_cast<std::uint32_t>(header.size()));
  // Empty spans may carry a null pointer, which memcpy does not allow even for zero bytes.
  if (!header.empty()) std::memcpy(p + 4, header.data(), header.size());
  store_u32(p + 4 + header.size(), static_cast<std::uint32_t>(data.size()));
  if (!data.empty()) std::memcpy(p + 8 + header.size(), data.data(), data.size());
  return {};
}

qv::Result<void, Error> write_bag_record(OutputFile& out, std::span<const std::uint8_t> header,
                                         std::span<const std::uint8_t> data) {
  if (auto c = check_lengths(header.size(), data.size()); !c) return c;
  // Length, header and length go out in one write; the data (a whole chunk) is not copied.
  BagBytes prefix;
  prefix.resize_uninitialized(8 + header.size());
  store_u32(prefix.data(), static_cast<std::uint32_t>(header.size()));
  if (!header.empty()) std::memcpy(prefix.data() + 4, header.data(), header.size());
  store_u32(prefix.data() + 4 + header.size(), static_cast<std::uint32_t>(data.size()));
  // The prefix and the data are separate writes, so a failure of the second leaves a record
  // without its complete data in the output.
  if (auto r = out.write(prefix.data(), prefix.size()); !r) return qv::fail(Error::io(r.error()));
  if (!data.empty()) {
    if (auto r = out.write(data.data(), data.size()); !r) return qv::fail(Error::io(r.error()));
  }
  return {};
}

namespace {

qv::Result<std::pair<std::string, std::string>, Error> bag_header_parts(std::uint64_t index_pos,
                                                                        std::uint32_t conn_count,
                                                                        std::uint32_t chunk_count) {
  const std::string op(1, char(kOpBagHeader));
  const std::string pos = le_u64(index_pos);
  const std::string conns = le_u32(conn_count);
  const std::string chunks = le_u32(chunk_count);
  // The values have fixed widths, so the header is 8 + 22 + 19 + 20 = 69 bytes whatever the
  // numbers are, which leaves 4096 - 69 = 4027 bytes of padding.
  std::string header = bag_header({{"op", op}, {"index_pos", pos}, {"conn_count", conns}, {"chunk_count", chunks}});
  if (header.size() > kBagHeaderReserved) {
    return qv::fail(Error::message("rosbag header exceeds reserved size"));
  }
  std::string padding(kBagHeaderReserved - header.size(), ' ');
  return std::make_pair(std::move(header), std::move(padding));
}

}  // namespace

// The padding is written as the record's data, so the result is always 8 + 4096 = 4104 bytes.
// Placed at kBagHeaderOffset it ends at 13 + 4104 = 4117, which is kBagFirstRecordOffset, so
// rewriting it with new counts moves nothing after it.
qv::Result<BagBytes, Error> bag_header_record(std::uint64_t index_pos, std::uint32_t conn_count,
                                              std::uint32_t chunk_count) {
  auto parts = bag_header_parts(index_pos, conn_count, chunk_count);
  if (!parts) return qv::fail(std::move(parts).error());
  BagBytes out;
  if (auto r = write_bag_record(out, as_bytes(parts->first), as_bytes(parts->second)); !r) {
    return qv::fail(std::move(r).error());
  }
  return out;
}

// The full size of a record including its two 4-byte lengths: 69 and 4027 give 4104. Each addition
// is checked, so a wrapped sum is reported and not returned.
qv::Result<std::size_t, Error> bag_record_len(std::size_t header_len, std::size_t data_len) {
  std::size_t sum = 0;
  if (__builtin_add_overflow(header_len, data_len, &sum) || __builtin_add_overflow(sum, 8, &sum)) {
    return qv::fail(Error::message("rosbag record length overflows the size type"));
  }
  return sum;
}

qv::Result<std::span<const std::uint8_t>, Error> read_ros_bytes(ByteCursor& cursor, std::size_t length) {
  std::size_t end = 0;
  // Checked before the bounds test, because a wrapped `end` could be small enough to pass it. On
  // either failure the cursor stays where it was, unlike the chunk readers, which move to the end.
  if (__builtin_add_overflow(cursor.pos, length, &end)) {
    return qv::fail(Error::message("ros1 length exceeds addressable memory"));
  }
  if (end > cursor.bytes.size()) return qv::fail(bag_eof(kUnexpectedEofText));
  auto out = cursor.bytes.subspan(cursor.pos, length);
  cursor.pos = end;
  return out;
}

bool is_valid_utf8(std::span<const std::uint8_t> s) {
  return qv::utf8::valid(std::string_view(reinterpret_cast<const char*>(s.data()), s.size()));
}

}  // namespace format
