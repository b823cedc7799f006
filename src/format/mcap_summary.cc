/*
 * Reads the summary of an MCAP file through random access, working inwards from both ends. The
 * magic at each end and the header record are checked first, then the footer at its fixed distance
 * from the end says where the summary starts. From there one loop walks record by record up to the
 * footer, parses the wanted kinds into McapSummary and feeds a running CRC that is compared last.
 * Bounds are checked before each length is used, and the first failure ends the read without a
 * partial summary.
 */
#include "format/mcap_summary.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "format/crc32.h"
#include "format/mcap_codec.h"
#include "format/mcap_stream.h"

namespace format {

namespace {

// Opcode, 64-bit body length and the 20 body bytes: two 8-byte offsets and a 4-byte CRC. Being
// fixed at 29 bytes, the footer can be found from the file size alone.
constexpr uint64_t kFooterRecord = 1 + 8 + 20;
// Records are read in pieces of this size, so a length field never sizes an allocation ahead of
// the bytes actually read.
constexpr size_t kPiece = 65536;

// A read that meets the end of the file counts as truncation, so callers get the same error for it
// as for a length field that runs too far; other I/O errors pass through.
Error io_error(const std::error_code& code) {
  if (is_unexpected_eof(code)) return Error::truncated_mcap();
  return Error::io(code);
}

Error damaged(std::string what) { return map_mcap_error(McapError::other(std::move(what))); }

// Lets the summary loop return parser failures directly: the value is passed on unchanged and a
// McapError becomes the Error type of the public functions.
template <typename T>
qv::Result<T, Error> parsed(qv::Result<T, McapError> r) {
  if (!r) return qv::fail(map_mcap_error(std::move(r).error()));
  return std::move(r).value();
}

// Serves the front-to-back reads of one section of the file from blocks of up to kPiece bytes, so
// a summary of many small records costs a few large reads rather than two per record. Only bytes
// inside the section are ever read.
class SectionReader final : public RandomAccessFile {
 public:
  SectionReader(RandomAccessFile& file, uint64_t begin, uint64_t end) : file_(file), begin_(begin), end_(end) {}

  qv::Result<uint64_t, std::error_code> size() override { return file_.size(); }
  qv::Result<void, std::error_code> read_at(uint64_t offset, uint8_t* dst, size_t n) override {
    // Testing the offset first keeps end_ - offset from wrapping. A read that is not wholly inside
    // the section goes straight to the file and leaves the block as it was.
    if (offset < begin_ || offset > end_ || n > end_ - offset) return file_.read_at(offset, dst, n);
    while (n > 0) {
      // A request may span blocks. For a section from 100 to 70100 the first block holds 100 to
      // 65635; 9 bytes wanted at 65630 take 6 from it, then the next block is loaded at 65636 with
      // the remaining 4464 bytes and gives the other 3.
      if (offset < block_at_ || offset >= block_at_ + block_.size()) {
        block_.resize(static_cast<size_t>(std::min<uint64_t>(kPiece, end_ - offset)));
        block_at_ = offset;
        if (auto r = file_.read_at(offset, block_.data(), block_.size()); !r) {
          // The block has already been resized and moved to the new offset, so it must be emptied:
          // otherwise a later read there would be served bytes that were not read.
          block_.clear();
          return r;
        }
      }
      size_t from = static_cast<size_t>(offset - block_at_);
      size_t take = std::min(n, block_.size() - from);
      std::memcpy(dst, block_.data() + from, take);
      dst += take;
      offset += take;
      n -= take;
    }
    return {};
  }

 private:
  RandomAccessFile& file_;
  uint64_t begin_, end_;
  uint64_t block_at_ = 0;
  std::vector<uint8_t> block_;
};

// Reads `len` bytes at `at` in pieces, so a length field never sizes an allocation ahead of the
// bytes actually read. The bytes are kept in `body` when it is given and fed to `crc` when that is.
qv::Result<void, Error> read_body(RandomAccessFile& file, uint64_t at, uint64_t len, std::vector<uint8_t>* body,
                                  uint32_t* crc) {
  std::vector<uint8_t> scratch;
  for (uint64_t got = 0; got < len;) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(len - got, kPiece));
    std::vector<uint8_t>& into = body ? *body : scratch;
    // New bytes are appended to what `body` already holds, so the caller clears it between
    // records. Without `body` the scratch buffer is overwritten for each piece and its size stays
    // within kPiece.
    size_t old = body ? body->size() : 0;
    into.resize(old + n);
    if (auto r = file.read_at(at + got, into.data() + old, n); !r) return qv::fail(io_error(r.error()));
    if (crc) *crc = crc32_update(*crc, into.data() + old, n);
    got += n;
  }
  return {};
}

// The Header record must come right after the leading magic and lie before the footer.
Error over_limit(const char* what, uint64_t len, uint64_t max_bytes) {
  return Error::message(fmt::format("the {} ({} bytes) exceeds the limit of {} bytes", what, len, max_bytes));
}

qv::Result<void, Error> check_header_record(RandomAccessFile& file, uint64_t footer_at, uint64_t max_bytes) {
  uint8_t h[9];
  // The header's opcode and length take bytes 8 to 16, so its body starts at 17. This check also
  // keeps the subtraction in the length check below from wrapping.
  if (footer_at < 8 + sizeof h) return qv::fail(Error::truncated_mcap());
  if (auto r = file.read_at(8, h, sizeof h); !r) return qv::fail(io_error(r.error()));
  if (h[0] != op::kHeader) return qv::fail(damaged("the header record does not follow the magic"));
  uint64_t len = mcap::load_u64(h + 1);
  if (len > footer_at - 8 - sizeof h) return qv::fail(Error::truncated_mcap());
  if (len > max_bytes) return qv::fail(over_limit("header record", len, max_bytes));
  std::vector<uint8_t> body;
  if (auto r = read_body(file, 8 + sizeof h, len, &body, nullptr); !r) return qv::fail(std::move(r).error());
  if (auto r = mcap::check_header(body); !r) return qv::fail(map_mcap_error(std::move(r).error()));
  return {};
}

}  // namespace

qv::Result<McapSummary, Error> read_mcap_summary(RandomAccessFile& file, uint64_t max_bytes) {
  auto size_r = file.size();
  if (!size_r) return qv::fail(Error::io(size_r.error()));
  uint64_t size = *size_r;

  uint8_t magic[8];
  // A file shorter than the magic is compared only as far as it goes. Five correct bytes, or none
  // at all, therefore pass here and are reported as truncated by the size check, while a wrong
  // byte gives a bad magic error.
  size_t head = static_cast<size_t>(std::min<uint64_t>(size, 8));
  if (auto r = file.read_at(0, magic, head); !r) return qv::fail(io_error(r.error()));
  if (std::memcmp(magic, kMcapMagic, head) != 0) return qv::fail(Error::bad_magic());
  if (size < 8 + kFooterRecord + 8) return qv::fail(Error::truncated_mcap());
  if (auto r = file.read_at(size - 8, magic, 8); !r) return qv::fail(io_error(r.error()));
  // The leading magic has matched by now, so a wrong ending is taken as a file cut short rather
  // than as another format.
  if (std::memcmp(magic, kMcapMagic, 8) != 0) return qv::fail(Error::truncated_mcap());

  // In a file of 1000 bytes the closing magic starts at 992 and the footer at 963. The summary has
  // to end exactly there.
  uint64_t footer_at = size - 8 - kFooterRecord;
  if (auto r = check_header_record(file, footer_at, max_bytes); !r) return qv::fail(std::move(r).error());
  uint8_t footer[kFooterRecord];
  if (auto r = file.read_at(footer_at, footer, sizeof footer); !r) return qv::fail(io_error(r.error()));
  if (footer[0] != op::kFooter || mcap::load_u64(footer + 1) != 20) return qv::fail(Error::truncated_mcap());
  McapSummary summary;
  auto f = parsed(mcap::parse_footer({footer + 9, 20}));
  if (!f) return qv::fail(std::move(f).error());
  summary.footer = *f;
  // A start of 0 means that the file has no summary section; only the footer is filled in.
  if (summary.footer.summary_start == 0) return summary;

  uint64_t start = summary.footer.summary_start;
  uint64_t offsets = summary.footer.summary_offset_start;
  if (start < 8 || start > footer_at) return qv::fail(damaged("summary start lies outside the file"));
  if (offsets != 0 && (offsets < start || offsets > footer_at)) {
    return qv::fail(damaged("summary offset start lies outside the summary"));
  }
  if (footer_at - start > max_bytes) return qv::fail(over_limit("summary", footer_at - start, max_bytes));

  // A stored CRC of 0 means none was computed; any other value must match.
  const bool check_crc = summary.footer.summary_crc != 0;
  // Runs over the opcode, length and body of each record from the summary start on, including
  // records that are not parsed.
  uint32_t crc = 0;
  SectionReader section(file, start, footer_at);
  std::vector<uint8_t> body;
  uint64_t at = start;
  while (at < footer_at) {
    uint8_t h[9];
    if (footer_at - at < sizeof h) return qv::fail(Error::truncated_mcap());
    if (auto r = section.read_at(at, h, sizeof h); !r) return qv::fail(io_error(r.error()));
    if (check_crc) crc = crc32_update(crc, h, sizeof h);
    uint8_t opcode = h[0];
    uint64_t len = mcap::load_u64(h + 1);
    // Once this holds, at + 9 + len is at most footer_at, so the sums below cannot wrap and the
    // loop ends exactly at the footer or with an error.
    if (len > footer_at - at - sizeof h) return qv::fail(Error::truncated_mcap());
    bool in_offsets = offsets != 0 && at >= offsets;
    // A record may not straddle the start of the summary offset section.
    if (offsets != 0 && at < offsets && at + sizeof h + len > offsets) return qv::fail(Error::truncated_mcap());
    body.clear();
    // Which opcodes count depends on the section: past the summary offset start only summary
    // offset records are parsed, before it only the six kinds listed. Others are stepped over by
    // their length and are no error.
    bool wanted = in_offsets
                      ? opcode == op::kSummaryOffset
                      : (opcode == op::kSchema || opcode == op::kChannel || opcode == op::kStatistics ||
                         opcode == op::kChunkIndex || opcode == op::kAttachmentIndex || opcode == op::kMetadataIndex);
    // An unwanted record is read only when the CRC needs its bytes; otherwise its body costs no
    // read.
    if (wanted || check_crc) {
      auto r = read_body(section, at + sizeof h, len, wanted ? &body : nullptr, check_crc ? &crc : nullptr);
      if (!r) return qv::fail(std::move(r).error());
    }
    std::span<const uint8_t> b(body);
    if (wanted) {
      switch (opcode) {
        case op::kSchema: {
          auto r = parsed(mcap::parse_schema(b));
          if (!r) return qv::fail(std::move(r).error());
          summary.schemas.push_back(std::move(r).value());
          break;
        }
        case op::kChannel: {
          auto r = parsed(mcap::parse_channel(b));
          if (!r) return qv::fail(std::move(r).error());
          summary.channels.push_back(std::move(r).value());
          break;
        }
        case op::kStatistics: {
          auto r = parsed(mcap::parse_statistics(b));
          if (!r) return qv::fail(std::move(r).error());
          // A later statistics record replaces an earlier one, whereas the other kinds collect in
          // file order.
          summary.statistics = std::move(r).value();
          break;
        }
        case op::kChunkIndex: {
          auto r = parsed(mcap::parse_chunk_index(b));
          if (!r) return qv::fail(std::move(r).error());
          summary.chunk_indexes.push_back(std::move(r).value());
          break;
        }
        case op::kAttachmentIndex: {
          auto r = parsed(mcap::parse_attachment_index(b));
          if (!r) return qv::fail(std::move(r).error());
          summary.attachment_indexes.push_back(std::move(r).value());
          break;
        }
        case op::kMetadataIndex: {
          auto r = parsed(mcap::parse_metadata_index(b));
          if (!r) return qv::fail(std::move(r).error());
          summary.metadata_indexes.push_back(std::move(r).value());
          break;
        }
        case op::kSummaryOffset: {
          auto r = parsed(mcap::parse_summary_offset(b));
          if (!r) return qv::fail(std::move(r).error());
          const McapSummaryOffset& o = *r;
          uint64_t end = offsets != 0 ? offsets : footer_at;
          // The tests run in this order so that end - group_start cannot wrap. With a summary from
          // 500 to 800, a group at 700 may be 100 bytes long but not 101.
          if (o.group_start < start || o.group_start > end || o.group_length > end - o.group_start) {
            return qv::fail(damaged("summary offset points outside the summary"));
          }
          summary.summary_offsets.push_back(*r);
          break;
        }
        default:
          break;
      }
    }
    at += sizeof h + len;
  }
  if (check_crc) {
    // The footer's opcode, length and both offsets are covered; its own CRC field is not.
    crc = crc32_update(crc, footer, kFooterRecord - 4);
    if (crc != summary.footer.summary_crc) {
      return qv::fail(damaged(fmt::format("Summary CRC failed (expected {}, got {})",
                                          mcap::crc_text(summary.footer.summary_crc), mcap::crc_text(crc))));
    }
  }
  return summary;
}

}  // namespace format
