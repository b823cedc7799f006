#include "format/mcap_summary.h"

#include <algorithm>
#include <cstring>

#include "format/mcap_codec.h"
#include "format/mcap_stream.h"

namespace format {

namespace {

constexpr uint64_t kFooterRecord = 1 + 8 + 20;
// Records are read in pieces of this size, so a length field never sizes an allocation ahead of
// the bytes actually read.
constexpr size_t kPiece = 65536;

Error io_error(const std::error_code& code) {
  if (is_unexpected_eof(code)) return Error::truncated_mcap();
  return Error::io(code);
}

Error damaged(const char* what) { return map_mcap_error(McapError::other(what)); }

template <typename T>
qv::Result<T, Error> parsed(qv::Result<T, McapError> r) {
  if (!r) return qv::fail(map_mcap_error(std::move(r).error()));
  return std::move(r).value();
}

}  // namespace

qv::Result<McapSummary, Error> read_mcap_summary(RandomAccessFile& file) {
  auto size_r = file.size();
  if (!size_r) return qv::fail(Error::io(size_r.error()));
  uint64_t size = *size_r;

  uint8_t magic[8];
  size_t head = static_cast<size_t>(std::min<uint64_t>(size, 8));
  if (auto r = file.read_at(0, magic, head); !r) return qv::fail(io_error(r.error()));
  if (std::memcmp(magic, kMcapMagic, head) != 0) return qv::fail(Error::bad_magic());
  if (size < 8 + kFooterRecord + 8) return qv::fail(Error::truncated_mcap());
  if (auto r = file.read_at(size - 8, magic, 8); !r) return qv::fail(io_error(r.error()));
  if (std::memcmp(magic, kMcapMagic, 8) != 0) return qv::fail(Error::truncated_mcap());

  uint64_t footer_at = size - 8 - kFooterRecord;
  uint8_t footer[kFooterRecord];
  if (auto r = file.read_at(footer_at, footer, sizeof footer); !r) return qv::fail(io_error(r.error()));
  if (footer[0] != op::kFooter || mcap::load_u64(footer + 1) != 20) return qv::fail(Error::truncated_mcap());
  McapSummary summary;
  auto f = parsed(mcap::parse_footer({footer + 9, 20}));
  if (!f) return qv::fail(std::move(f).error());
  summary.footer = *f;
  if (summary.footer.summary_start == 0) return summary;

  uint64_t start = summary.footer.summary_start;
  uint64_t offsets = summary.footer.summary_offset_start;
  if (start < 8 || start > footer_at) return qv::fail(damaged("summary start lies outside the file"));
  if (offsets != 0 && (offsets < start || offsets > footer_at)) {
    return qv::fail(damaged("summary offset start lies outside the summary"));
  }

  std::vector<uint8_t> body;
  uint64_t at = start;
  while (at < footer_at) {
    uint8_t h[9];
    if (footer_at - at < sizeof h) return qv::fail(Error::truncated_mcap());
    if (auto r = file.read_at(at, h, sizeof h); !r) return qv::fail(io_error(r.error()));
    uint8_t opcode = h[0];
    uint64_t len = mcap::load_u64(h + 1);
    if (len > footer_at - at - sizeof h) return qv::fail(Error::truncated_mcap());
    bool in_offsets = offsets != 0 && at >= offsets;
    // A record may not straddle the start of the summary offset section.
    if (offsets != 0 && at < offsets && at + sizeof h + len > offsets) return qv::fail(Error::truncated_mcap());
    body.clear();
    bool wanted = in_offsets ? opcode == op::kSummaryOffset
                             : (opcode == op::kSchema || opcode == op::kChannel || opcode == op::kStatistics ||
                                opcode == op::kChunkIndex || opcode == op::kAttachmentIndex ||
                                opcode == op::kMetadataIndex);
    if (wanted) {
      for (uint64_t got = 0; got < len;) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(len - got, kPiece));
        size_t old = body.size();
        body.resize(old + n);
        if (auto r = file.read_at(at + sizeof h + got, body.data() + old, n); !r) {
          return qv::fail(io_error(r.error()));
        }
        got += n;
      }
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
  return summary;
}

}  // namespace format
