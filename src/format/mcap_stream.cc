#include "format/mcap_stream.h"

#include <fmt/format.h>
#include <lz4frame.h>
#define ZSTD_STATIC_LINKING_ONLY  // for ZSTD_d_stableOutBuffer
#include <zstd.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>
#include <string>

#include "format/crc32.h"
#include "format/error.h"
#include "format/mcap_codec.h"

namespace format {

namespace {

using mcap::load_u32;
using mcap::load_u64;

// Decompressed output is produced in steps of this size, so a chunk is never held whole...
constexpr size_t kInnerStep = 128 * 1024;
// ...except that a chunk whose declared sizes are below this is decompressed straight into one buffer
// of this fixed size, which spares the decompressor its own copy of the output. The size never
// follows a length field, and pages are only touched as output arrives.
constexpr size_t kWholeChunk = 8 << 20;
constexpr size_t kRecordHeader = 9;   // opcode and length
constexpr uint64_t kChunkFixed = 32;  // times, size, CRC and the compression name's length
// Bytes of an lz4 or zstd frame that tell the length of its header.
constexpr size_t kFrameHeaderPrefix = 5;
static_assert(kFrameHeaderPrefix == LZ4F_MIN_SIZE_TO_KNOW_HEADER_LENGTH);
static_assert(kFrameHeaderPrefix == ZSTD_FRAMEHEADERSIZE_PREFIX(ZSTD_f_zstd1));

// Grows only by the bytes asked for; consumed bytes are dropped from the front. Or a view of bytes
// held elsewhere, consumed in place, which takes no more.
class Buffer {
 public:
  const uint8_t* data() const { return base_ + begin_; }
  size_t size() const { return end_ - begin_; }
  void consume(size_t n) {
    begin_ += n;
    if (begin_ == end_) begin_ = end_ = 0;
  }
  void clear() { begin_ = end_ = 0; }
  uint8_t* room(size_t n) {
    assert(!borrowed_);
    if (cap_ - end_ < n) {
      if (begin_ > 0) {
        std::memmove(data_.get(), data_.get() + begin_, size());
        end_ -= begin_;
        begin_ = 0;
      }
      if (cap_ - end_ < n) {
        size_t cap = std::max(cap_ * 2, end_ + n);
        std::unique_ptr<uint8_t[]> grown(new uint8_t[cap]);
        if (end_ > 0) std::memcpy(grown.get(), data_.get(), end_);
        data_ = std::move(grown);
        base_ = data_.get();
        cap_ = cap;
      }
    }
    return data_.get() + end_;
  }
  void added(size_t n) { end_ += n; }
  void borrow(std::span<const uint8_t> bytes) {
    data_.reset();
    base_ = bytes.data();
    begin_ = 0;
    end_ = cap_ = bytes.size();
    borrowed_ = true;
  }

 private:
  std::unique_ptr<uint8_t[]> data_;
  const uint8_t* base_ = nullptr;
  size_t cap_ = 0, begin_ = 0, end_ = 0;
  bool borrowed_ = false;
};

enum class Codec { None, Lz4, Zstd };

// The smallest zstd window log that covers `size` bytes, within what the decoder accepts.
int window_log_for(uint64_t size) {
  int log = ZSTD_WINDOWLOG_MIN;
  while (log < ZSTD_WINDOWLOG_LIMIT_DEFAULT && (uint64_t{1} << log) < size) ++log;
  return log;
}

// The in-place buffer is kept for the thread's next reader, so reading many files maps it once.
thread_local std::unique_ptr<uint8_t[]> t_spare_whole;

std::unique_ptr<uint8_t[]> take_whole_buffer() {
  if (t_spare_whole) return std::move(t_spare_whole);
  return std::unique_ptr<uint8_t[]>(new uint8_t[kWholeChunk]);
}

}  // namespace

struct McapStreamReader::Impl {
  enum class State {
    Magic,
    RecordStart,
    HoldRecord,
    SkipRecord,
    ChunkHeader,
    ChunkData,
    ChunkTrailing,
    EndMagic,
    AfterEnd,
    Done,
    Failed
  };

  explicit Impl(std::bitset<256> d) : deliver(d), deliver_inner(d) { deliver_inner.reset(op::kChunk); }
  ~Impl() {
    if (whole_buf && !t_spare_whole) t_spare_whole = std::move(whole_buf);
    if (zstd) ZSTD_freeDCtx(zstd);
    if (lz4) LZ4F_freeDecompressionContext(lz4);
  }

  std::bitset<256> deliver;
  std::bitset<256> deliver_inner;  // inside a chunk: no chunk is delivered
  State state = State::Magic;
  Buffer in;
  bool eof = false;
  size_t pending_in = 0;     // bytes of the delivered outer record, dropped on the next call
  size_t pending_inner = 0;  // same for a record delivered from a chunk
  uint32_t data_crc = 0;
  bool after_data_end = false;
  McapError err;

  uint8_t rec_op = 0;
  uint64_t rec_len = 0;
  uint64_t skip_left = 0;

  // The open chunk.
  uint64_t chunk_len = 0;
  uint64_t comp_left = 0;
  uint64_t trail_left = 0;
  uint64_t uncompressed_size = 0;
  uint64_t produced = 0;
  uint64_t inner_used = 0;
  uint64_t inner_skip = 0;
  uint32_t crc_stored = 0;
  uint32_t crc_actual = 0;
  uint64_t crc_done = 0;  // in-place chunks: bytes of `whole_buf` already in crc_actual
  bool codec_more = false;
  size_t codec_hint = 0;  // input the decompressor wants next to finish its current block
  bool overflow = false;  // the stream produced more than the declared size
  Codec codec = Codec::None;
  Buffer inner;
  bool whole = false;  // the open chunk is decompressed into one flat buffer, `whole_base`
  std::unique_ptr<uint8_t[]> whole_buf;
  // A zstd frame whose window is wider than a large chunk's declared size is decoded flat into a
  // buffer of that size instead: the window it claims is never reserved.
  std::unique_ptr<uint8_t[]> flat_buf;
  uint8_t* whole_base = nullptr;  // `whole_buf` or `flat_buf`
  uint64_t whole_origin = 0;      // the chunk offset of whole_base[0]
  uint64_t whole_cap = 0;         // chunk offset the decompressor may fill to: the declared size and one byte more
  bool frame_start = false;       // a streamed zstd chunk is at the start of a frame
  uint64_t stream_window = 0;     // the widest zstd window a streamed chunk keeps
  ZSTD_DCtx* zstd = nullptr;
  LZ4F_dctx* lz4 = nullptr;

  Event fail(McapError e) {
    err = std::move(e);
    state = State::Failed;
    return error_event();
  }
  Event fail_other(std::string text) { return fail(McapError::other(std::move(text))); }
  Event error_event() const { return Event{Event::Kind::Error, 0, 0, {}, false}; }
  Event need(uint64_t n) { return Event{Event::Kind::NeedMore, n, 0, {}, false}; }
  Event ended() { return fail(McapError{McapError::Kind::InputEnded, "input ended before the end magic"}); }

  // The decompressed bytes not yet handed out.
  uint8_t* whole_at(uint64_t at) const { return whole_base + (at - whole_origin); }
  const uint8_t* inner_data() const { return whole ? whole_at(inner_used) : inner.data(); }
  size_t inner_size() const { return whole ? static_cast<size_t>(produced - inner_used) : inner.size(); }
  void inner_consume(size_t n) {
    if (!whole) inner.consume(n);
  }
  // In-place chunks are checked as their output comes, while it is still in cache for the records
  // to be read from, and in steps of at least kCrcStep (`all`: the rest), as a call per small piece
  // costs more than the checksum itself.
  static constexpr uint64_t kCrcStep = 32 * 1024;
  void crc_whole(bool all) {
    uint64_t pending = produced - crc_done;
    if (whole && crc_stored != 0 && pending > 0 && (all || pending >= kCrcStep)) {
      crc_actual = crc32_update(crc_actual, whole_at(crc_done), static_cast<size_t>(pending));
      crc_done = produced;
    }
  }

  void consume_in(size_t n) {
    if (!after_data_end) data_crc = crc32_update(data_crc, in.data(), n);
    in.consume(n);
  }

  // `runs`: a chunk's records come out together, as Records events.
  template <bool runs>
  Event next();
  Event chunk_header();
  // Inlined into next(): a record's event is then built where it is returned, instead of being
  // stored field by field and read back whole (a stall on every record handed out).
  template <bool runs>
  [[gnu::always_inline]] inline Event chunk_data();
  Event chunk_end();
  // Before a streamed zstd frame: decodes it flat if its window is wider than the chunk keeps.
  // False with `wait` set while the frame's header is not yet in.
  bool check_frame_window(Event& wait);
  void go_flat();
  // Runs the chunk's decompressor once: input from `src`, output into `dst`.
  bool decompress(const uint8_t* src, size_t src_len, uint8_t* dst, size_t dst_cap, size_t& used, size_t& made,
                  size_t& hint, std::string& error);
};

std::bitset<256> McapStreamReader::known_records() {
  std::bitset<256> b;
  for (uint8_t op = op::kHeader; op <= op::kDataEnd; ++op) b.set(op);
  b.reset(op::kChunk).reset(op::kFooter).reset(op::kDataEnd);
  return b;
}

McapStreamReader::McapStreamReader(std::bitset<256> deliver) : impl_(std::make_unique<Impl>(deliver)) {}
McapStreamReader::~McapStreamReader() = default;

McapStreamReader::Event McapStreamReader::next() { return impl_->next<false>(); }
McapStreamReader::Event McapStreamReader::next_records() { return impl_->next<true>(); }

void McapStreamReader::took(size_t n) {
  impl_->pending_inner = n;
  impl_->inner_used += n;
}
const McapError& McapStreamReader::error() const { return impl_->err; }

std::span<uint8_t> McapStreamReader::prepare(size_t n) { return {impl_->in.room(n), n}; }

void McapStreamReader::commit(size_t n) {
  if (n == 0) {
    impl_->eof = true;
  } else {
    impl_->in.added(n);
  }
}

void McapStreamReader::read_in_place(std::span<const uint8_t> rest) {
  assert(impl_->in.size() == 0 && !impl_->eof);
  impl_->in.borrow(rest);
  impl_->eof = true;
}

template <bool runs>
McapStreamReader::Event McapStreamReader::Impl::next() {
  if (pending_in > 0) {
    consume_in(pending_in);
    pending_in = 0;
  }
  if (pending_inner > 0) {
    inner_consume(pending_inner);
    pending_inner = 0;
  }
  for (;;) {
    switch (state) {
      case State::Magic: {
        size_t have = std::min<size_t>(in.size(), 8);
        if (have > 0 && std::memcmp(in.data(), kMcapMagic, have) != 0) {
          return fail(McapError{McapError::Kind::BadMagic, "invalid magic"});
        }
        if (have < 8) return eof ? ended() : need(8 - have);
        consume_in(8);
        state = State::RecordStart;
        break;
      }
      case State::RecordStart: {
        if (in.size() >= 8 && std::memcmp(in.data(), kMcapMagic, 8) == 0) {
          return fail(McapError{McapError::Kind::NoFooter, "end magic met before the footer"});
        }
        if (in.size() < kRecordHeader) return eof ? ended() : need(kRecordHeader - in.size());
        uint8_t op = in.data()[0];
        uint64_t len = load_u64(in.data() + 1);
        if (len > kMaxRecordLength) {
          return fail_other(fmt::format("Record length {} exceeds the limit of {} bytes", len, kMaxRecordLength));
        }
        if (op == op::kChunk && !after_data_end) {
          consume_in(kRecordHeader);
          chunk_len = len;
          state = State::ChunkHeader;
        } else if (op == op::kFooter || op == op::kDataEnd || (op != op::kChunk && deliver[op])) {
          rec_op = op;
          rec_len = len;
          state = State::HoldRecord;
        } else {
          consume_in(kRecordHeader);
          skip_left = len;
          state = State::SkipRecord;
        }
        break;
      }
      case State::HoldRecord: {
        uint64_t total = kRecordHeader + rec_len;
        if (in.size() < total) return eof ? ended() : need(total - in.size());
        std::span<const uint8_t> body(in.data() + kRecordHeader, static_cast<size_t>(rec_len));
        if (rec_op == op::kDataEnd) {
          if (!after_data_end) {
            if (body.size() < 4) return fail(McapError::bad_record("data end record is too short for its fields"));
            uint32_t stored = load_u32(body.data());
            if (stored != 0 && stored != data_crc) {
              return fail_other(fmt::format("Data section CRC failed (expected {}, got {})", mcap::crc_text(stored),
                                            mcap::crc_text(data_crc)));
            }
            after_data_end = true;
          }
          consume_in(static_cast<size_t>(total));
          state = State::RecordStart;
          break;
        }
        if (rec_op == op::kFooter) {
          if (!mcap::parse_footer(body))
            return fail(McapError::bad_record("footer record is too short for its fields"));
          consume_in(static_cast<size_t>(total));
          state = State::EndMagic;
          break;
        }
        pending_in = static_cast<size_t>(total);
        state = State::RecordStart;
        return Event{Event::Kind::Record, 0, rec_op, body, after_data_end};
      }
      case State::SkipRecord: {
        if (skip_left == 0) {
          state = State::RecordStart;
          break;
        }
        if (in.size() == 0) return eof ? ended() : need(skip_left);
        size_t n = static_cast<size_t>(std::min<uint64_t>(in.size(), skip_left));
        consume_in(n);
        skip_left -= n;
        break;
      }
      case State::ChunkHeader: {
        Event e = chunk_header();
        if (state == State::ChunkHeader || state == State::Failed) return e;
        break;
      }
      case State::ChunkData: {
        Event e = chunk_data<runs>();
        if (state == State::ChunkData || state == State::Failed) return e;
        break;
      }
      case State::ChunkTrailing: {
        if (trail_left > 0) {
          if (in.size() == 0) return eof ? ended() : need(trail_left);
          size_t n = static_cast<size_t>(std::min<uint64_t>(in.size(), trail_left));
          consume_in(n);
          trail_left -= n;
          break;
        }
        Event e = chunk_end();
        if (state == State::Failed) return e;
        break;
      }
      case State::EndMagic:
        if (in.size() < 8) return eof ? ended() : need(8 - in.size());
        if (std::memcmp(in.data(), kMcapMagic, 8) != 0) return fail_other("end magic bytes are damaged");
        in.consume(8);
        state = State::AfterEnd;
        break;
      case State::AfterEnd:
        if (in.size() > 0) return fail_other("file has more bytes after end magic");
        if (!eof) return need(1);
        state = State::Done;
        break;
      case State::Done:
        return Event{Event::Kind::End, 0, 0, {}, false};
      case State::Failed:
        return error_event();
    }
  }
}

McapStreamReader::Event McapStreamReader::Impl::chunk_header() {
  if (chunk_len < kChunkFixed) {
    return fail_other(fmt::format("Chunk length ({}) exceeds space in record ({})", kChunkFixed + 8, chunk_len));
  }
  if (in.size() < kChunkFixed) return eof ? ended() : need(kChunkFixed - in.size());
  uint64_t header_len = kChunkFixed + load_u32(in.data() + 28) + 8;
  if (header_len > chunk_len) {
    return fail_other(fmt::format("Chunk length ({}) exceeds space in record ({})", header_len, chunk_len));
  }
  if (in.size() < header_len) return eof ? ended() : need(header_len - in.size());
  const uint8_t* p = in.data();
  uncompressed_size = load_u64(p + 16);
  crc_stored = load_u32(p + 24);
  std::string_view name(reinterpret_cast<const char*>(p + kChunkFixed),
                        static_cast<size_t>(header_len - kChunkFixed - 8));
  uint64_t records_len = load_u64(p + header_len - 8);
  if (records_len > chunk_len - header_len) return fail_other("Chunk ended in the middle of a record");
  whole = uncompressed_size < kWholeChunk && records_len < kWholeChunk;
  if (name.empty()) {
    codec = Codec::None;
  } else if (name == "lz4") {
    codec = Codec::Lz4;
    if (!lz4) {
      size_t r = LZ4F_createDecompressionContext(&lz4, LZ4F_VERSION);
      if (LZ4F_isError(r)) {
        lz4 = nullptr;
        (void)lz4_failure(r);  // throws when it is memory that ran out
        return fail_other("Error during decompression: `cannot create lz4 context`");
      }
    }
    LZ4F_resetDecompressionContext(lz4);
  } else if (name == "zstd") {
    codec = Codec::Zstd;
    // Creating the context only fails when its memory cannot be had.
    if (!zstd) zstd = ZSTD_createDCtx();
    if (!zstd) throw std::bad_alloc();
    ZSTD_DCtx_reset(zstd, ZSTD_reset_session_only);
    ZSTD_DCtx_setParameter(zstd, ZSTD_d_stableOutBuffer, whole ? 1 : 0);
    // Decoding in place keeps no window of its own; a streamed chunk keeps one no wider than its
    // declared output, and a frame asking for more is decoded flat (check_frame_window).
    int log = whole ? 0 : window_log_for(uncompressed_size);
    ZSTD_DCtx_setParameter(zstd, ZSTD_d_windowLogMax, log);
    stream_window = uint64_t{1} << log;
  } else {
    return fail_other(fmt::format("Unsupported compression format `{}`", name));
  }
  consume_in(static_cast<size_t>(header_len));
  comp_left = records_len;
  trail_left = chunk_len - header_len - records_len;
  produced = inner_used = inner_skip = 0;
  crc_actual = 0;
  crc_done = 0;
  codec_more = false;
  // The first feed is only as much of the frame as tells its header's length; from then on each
  // block is fed whole, so its output is read while still in cache rather than the chunk at once.
  codec_hint = codec == Codec::None ? 0 : kFrameHeaderPrefix;
  overflow = false;
  inner.clear();
  if (whole && !whole_buf) whole_buf = take_whole_buffer();
  whole_base = whole_buf.get();
  whole_origin = 0;
  whole_cap = uncompressed_size + 1;
  frame_start = codec == Codec::Zstd && !whole;
  state = State::ChunkData;
  return need(0);
}

bool McapStreamReader::Impl::decompress(const uint8_t* src, size_t src_len, uint8_t* dst, size_t dst_cap, size_t& used,
                                        size_t& made, size_t& hint, std::string& error) {
  hint = 0;
  switch (codec) {
    case Codec::None:
      used = made = std::min(src_len, dst_cap);
      if (made > 0) std::memcpy(dst, src, made);
      return true;
    case Codec::Lz4: {
      size_t out = dst_cap, inl = src_len;
      LZ4F_decompressOptions_t opts{};
      opts.stableDst = whole ? 1 : 0;  // earlier output stays in place: no copy kept for back-references
      size_t r = LZ4F_decompress(lz4, dst, &out, src, &inl, &opts);
      if (LZ4F_isError(r)) {
        error = lz4_failure(r);
        return false;
      }
      used = inl;
      made = out;
      hint = r;
      return true;
    }
    case Codec::Zstd: {
      ZSTD_inBuffer ib{src, src_len, 0};
      // A stable output buffer must be passed whole, at the position reached so far.
      size_t base = whole ? static_cast<size_t>(produced - whole_origin) : 0;
      ZSTD_outBuffer ob{dst - base, dst_cap + base, base};
      size_t r = ZSTD_decompressStream(zstd, &ob, &ib);
      if (ZSTD_isError(r)) {
        error = zstd_failure(r);
        return false;
      }
      used = ib.pos;
      made = ob.pos - base;
      hint = r;
      return true;
    }
  }
  return false;
}

template <bool runs>
inline McapStreamReader::Event McapStreamReader::Impl::chunk_data() {
  for (;;) {
    // Hand out (or pass over) the records already decompressed.
    size_t avail = inner_size();
    if (inner_skip > 0 && avail > 0) {
      size_t n = static_cast<size_t>(std::min<uint64_t>(avail, inner_skip));
      inner_consume(n);
      inner_skip -= n;
      inner_used += n;
      continue;
    }
    if (inner_skip == 0 && avail >= kRecordHeader) {
      const uint8_t* p = inner_data();
      uint64_t len = load_u64(p + 1);
      // Checked against the declared size so a wild length fails before its bytes are waited for.
      if (len > uncompressed_size - inner_used - kRecordHeader)
        return fail_other("Chunk ended in the middle of a record");
      if (!deliver_inner[p[0]]) {
        inner_consume(kRecordHeader);
        inner_used += kRecordHeader;
        inner_skip = len;
        continue;
      }
      if (avail >= kRecordHeader + len) {
        // A run: the caller walks the records itself, once, and says how far with took().
        if constexpr (runs) return Event{Event::Kind::Records, 0, 0, {p, avail}, false};
        size_t n = static_cast<size_t>(kRecordHeader + len);
        pending_inner = n;
        inner_used += n;
        return Event{Event::Kind::Record, 0, p[0], {p + kRecordHeader, static_cast<size_t>(len)}, false};
      }
    }
    // Decompress more. Past the declared size nothing more is taken: the records inside it have
    // been handed out, and the chunk fails here instead of being read to its end.
    if (overflow) {
      return fail_other(fmt::format("Chunk data is larger than its uncompressed size ({} bytes)", uncompressed_size));
    }
    // A block is fed once all its bytes are in, and no byte past the next block's header: its
    // output waits for its last byte anyway, and so the decompressor reads it in place instead of
    // copying it aside.
    if (frame_start) {
      Event wait;
      if (!check_frame_window(wait)) return wait;
    }
    uint64_t block = std::min<uint64_t>(codec_hint, comp_left);
    if (!codec_more && !eof && in.size() < block) return need(block - in.size());
    size_t feed = static_cast<size_t>(std::min<uint64_t>(in.size(), comp_left));
    if (codec_hint > 0) feed = std::min(feed, codec_hint);
    if (feed == 0 && !codec_more) {
      if (comp_left > 0) return eof ? ended() : need(comp_left);
      state = State::ChunkTrailing;
      return need(0);
    }
    uint8_t* out = whole ? whole_at(produced) : inner.room(kInnerStep);
    size_t cap = whole ? static_cast<size_t>(whole_cap - produced) : kInnerStep;
    size_t used = 0, made = 0;
    std::string error;
    if (!decompress(in.data(), feed, out, cap, used, made, codec_hint, error)) {
      return fail_other(fmt::format("Error during decompression: `{}`", error));
    }
    consume_in(used);
    comp_left -= used;
    if (made > uncompressed_size - produced) {
      made = static_cast<size_t>(uncompressed_size - produced);
      overflow = true;
    }
    if (crc_stored != 0 && !whole) crc_actual = crc32_update(crc_actual, out, made);
    if (!whole) inner.added(made);
    produced += made;
    crc_whole(false);
    codec_more = made == cap;
    if (codec == Codec::Zstd && !whole && codec_hint == 0) frame_start = true;
    if (used == 0 && made == 0 && feed > 0 && !overflow) return fail_other("Error during decompression: `no progress`");
  }
}

bool McapStreamReader::Impl::check_frame_window(Event& wait) {
  size_t avail = static_cast<size_t>(std::min<uint64_t>(in.size(), comp_left));
  size_t head = avail < kFrameHeaderPrefix ? kFrameHeaderPrefix : ZSTD_frameHeaderSize(in.data(), avail);
  if (!ZSTD_isError(head) && avail < head && avail < comp_left && !eof) {
    wait = need(std::min<uint64_t>(head, comp_left) - avail);
    return false;
  }
  frame_start = false;
  // Anything the header does not settle is left to the decompressor, which reports it.
  ZSTD_frameHeader fh{};
  if (ZSTD_isError(head) || avail < head || ZSTD_getFrameHeader(&fh, in.data(), avail) != 0) return true;
  if (fh.frameType == ZSTD_frame && fh.windowSize > stream_window &&
      fh.windowSize <= (uint64_t{1} << ZSTD_WINDOWLOG_LIMIT_DEFAULT)) {
    go_flat();
  }
  return true;
}

void McapStreamReader::Impl::go_flat() {
  // Wider than the stream window means wider than the declared size, so the buffer is smaller than
  // the window it replaces. The bytes not yet handed out move to its front.
  whole_origin = inner_used;
  flat_buf.reset(new uint8_t[whole_cap - whole_origin]);
  if (inner.size() > 0) std::memcpy(flat_buf.get(), inner.data(), inner.size());
  inner.clear();
  whole_base = flat_buf.get();
  crc_done = produced;  // already checked as it streamed
  whole = true;
  ZSTD_DCtx_reset(zstd, ZSTD_reset_session_only);
  ZSTD_DCtx_setParameter(zstd, ZSTD_d_stableOutBuffer, 1);
  ZSTD_DCtx_setParameter(zstd, ZSTD_d_windowLogMax, 0);
}

McapStreamReader::Event McapStreamReader::Impl::chunk_end() {
  crc_whole(true);
  flat_buf.reset();
  if (inner_skip > 0 || inner_size() > 0) return fail_other("Chunk ended in the middle of a record");
  if (produced != uncompressed_size) {
    return fail_other(
        fmt::format("Chunk data is shorter than its uncompressed size ({} of {} bytes)", produced, uncompressed_size));
  }
  if (crc_stored != 0 && crc_actual != crc_stored) {
    return fail_other(
        fmt::format("Chunk CRC failed (expected {}, got {})", mcap::crc_text(crc_stored), mcap::crc_text(crc_actual)));
  }
  state = State::RecordStart;
  return need(0);
}

}  // namespace format
