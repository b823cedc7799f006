/*
 * Drives a stream reader over an input file and passes the data records to a sink. The loop acts
 * on one reader event at a time: it supplies bytes when asked, parses and delivers records, and
 * stops at the end or at an error. Reader and parse errors go through one mapping to user-facing
 * errors, and a truncated result among them may be turned into a plain false. Sink errors are kept
 * apart from these, so that they reach the caller unchanged.
 */
#include "format/mcap_read.h"

#include <algorithm>

#include "format/mcap_codec.h"
#include "format/mcap_stream.h"

namespace format {

// A malformed record counts as a truncated file, just like missing input. Only the Other kind
// keeps its own text, which is how CRC messages reach the user.
Error map_mcap_error(McapError error) {
  switch (error.kind) {
    case McapError::Kind::BadMagic:
      return Error::bad_magic();
    case McapError::Kind::NoFooter:
    case McapError::Kind::BadRecord:
    case McapError::Kind::InputEnded:
      return Error::truncated_mcap();
    case McapError::Kind::Other:
      break;
  }
  return Error::message(std::move(error.text));
}

namespace {

template <typename T>
qv::Result<T, Error> parsed(qv::Result<T, McapError> r) {
  if (!r) return qv::fail(map_mcap_error(std::move(r).error()));
  return std::move(r).value();
}

// Drops the parsed value and keeps only whether parsing succeeded.
template <typename T>
qv::Result<void, Error> checked(qv::Result<T, McapError> r) {
  if (!r) return qv::fail(map_mcap_error(std::move(r).error()));
  return {};
}

// Every record but a message, kept apart so that the frequent message path has a small frame.
[[gnu::noinline]] qv::Result<void, Error> dispatch_other_record(uint8_t opcode, std::span<const uint8_t> body,
                                                                bool summary, RecordSink& sink, bool& from_sink) {
  switch (opcode) {
    case op::kSchema: {
      auto r = parsed(mcap::parse_schema(body));
      if (!r) return qv::fail(std::move(r).error());
      // Tested after parsing, so a malformed schema in the summary still fails the read though a
      // good one is not delivered.
      if (summary) return {};
      // Set only once parsing has succeeded: from here on, an error is the sink's own.
      from_sink = true;
      return sink.schema(std::move(r).value());
    }
    case op::kChannel: {
      auto r = parsed(mcap::parse_channel(body));
      if (!r) return qv::fail(std::move(r).error());
      if (summary) return {};
      from_sink = true;
      return sink.channel(std::move(r).value());
    }
    case op::kAttachment: {
      auto r = parsed(mcap::parse_attachment(body));
      if (!r) return qv::fail(std::move(r).error());
      if (summary) return {};
      from_sink = true;
      return sink.attachment(std::move(r).value());
    }
    case op::kMetadata: {
      auto r = parsed(mcap::parse_metadata(body));
      if (!r) return qv::fail(std::move(r).error());
      if (summary) return {};
      from_sink = true;
      return sink.metadata(std::move(r->first), std::move(r->second));
    }
    case op::kHeader:
      return checked(mcap::check_header(body));
    case op::kMessageIndex:
      return checked(mcap::check_message_index(body));
    case op::kChunkIndex:
      return checked(mcap::parse_chunk_index(body));
    case op::kAttachmentIndex:
      return checked(mcap::parse_attachment_index(body));
    case op::kStatistics:
      return checked(mcap::parse_statistics(body));
    case op::kMetadataIndex:
      return checked(mcap::parse_metadata_index(body));
    case op::kSummaryOffset:
      return checked(mcap::parse_summary_offset(body));
    // An opcode not listed above succeeds without its body being looked at.
    default:
      return {};
  }
}

}  // namespace

qv::Result<void, Error> dispatch_mcap_record(uint8_t opcode, std::span<const uint8_t> body, bool summary,
                                             RecordSink& sink, bool& from_sink) {
  // Cleared first, so that a parse failure is never taken for a sink error, whatever the caller
  // passed in.
  from_sink = false;
  if (opcode != op::kMessage) return dispatch_other_record(opcode, body, summary, sink, from_sink);
  auto r = mcap::parse_message(body);
  if (!r) return qv::fail(map_mcap_error(std::move(r).error()));
  if (summary) return {};
  from_sink = true;
  return sink.message(*r);
}

namespace {

// Ends the read on a failed record: a parse failure counts like a reader error, a sink error is
// returned unchanged.
qv::Result<bool, Error> record_failed(Error e, bool from_sink, bool allow_truncated) {
  // All three conditions are needed. A sink may itself return a truncated error, which must not
  // pass for a cut file, and a CRC mismatch is of another kind, so it stays an error even when
  // truncation is allowed.
  if (!from_sink && allow_truncated && e.kind() == Error::Kind::TruncatedMcap) return false;
  return qv::fail(std::move(e));
}

}  // namespace

qv::Result<bool, Error> read_mcap_inner(InputFile& file, RecordSink& sink, bool allow_truncated) {
  McapStreamReader reader;
  if (auto in_place = file.take_in_place()) reader.read_in_place(*in_place);
  for (;;) {
    McapStreamReader::Event ev = reader.next_records();
    switch (ev.kind) {
      case McapStreamReader::Event::Kind::End:
        return true;
      case McapStreamReader::Event::Kind::NeedMore: {
        // Kept within 1 to kMcapReadPiece: a want of 0 still asks for one byte, and a want of
        // 300000 asks for 65536 and leaves the rest to later rounds.
        size_t k = static_cast<size_t>(std::min<uint64_t>(std::max<uint64_t>(ev.want, 1), kMcapReadPiece));
        auto room = reader.prepare(k);
        auto got = file.read(room.data(), k);
        if (!got) {
          if (allow_truncated && is_unexpected_eof(got.error())) return false;
          return qv::fail(Error::io(got.error()));
        }
        // The count may be less than k, or 0 at the end of the input; the reader's next event then
        // tells whether the file ended cleanly.
        reader.commit(*got);
        break;
      }
      case McapStreamReader::Event::Kind::Record: {
        bool from_sink = false;
        auto r = dispatch_mcap_record(ev.opcode, ev.body, ev.summary, sink, from_sink);
        if (!r) return record_failed(std::move(r).error(), from_sink, allow_truncated);
        break;
      }
      case McapStreamReader::Event::Kind::Records: {
        // The first record is whole; of the rest, whole messages (nearly all of them) go straight
        // to the sink, and anything else goes back to the reader, to come first in the next run.
        const uint8_t* const begin = ev.body.data();
        // A record is an opcode byte, an 8-byte length and the body, so a message with 10 data
        // bytes has a 32-byte body and takes 41 bytes in all.
        const uint8_t* p = begin;
        size_t left = ev.body.size();
        do {
          const uint64_t len = mcap::load_u64(p + 1);
          const std::span<const uint8_t> body(p + 9, static_cast<size_t>(len));
          McapMessageView m;
          if (p[0] == op::kMessage && mcap::read_message(body, m)) {
            auto r = sink.message(m);
            // Returned directly, as it can only be the sink's error.
            if (!r) return qv::fail(std::move(r).error());
          } else if (p == begin) {
            bool from_sink = false;
            auto r = dispatch_mcap_record(p[0], body, false, sink, from_sink);
            if (!r) return record_failed(std::move(r).error(), from_sink, allow_truncated);
          } else {
            // A message too short for its fields also ends up here; it heads the next run, where
            // the branch above reports it.
            break;
          }
          p = body.data() + body.size();
          // The loop test needs 9 bytes left before it may load the next length. It compares that
          // length with left - 9, because adding 9 to a huge length could wrap round.
          left -= 9 + static_cast<size_t>(len);
        } while (left >= 9 && p[0] == op::kMessage && mcap::load_u64(p + 1) <= left - 9);
        // Tells the reader how much was used; without it the same records would be delivered
        // again.
        reader.took(static_cast<size_t>(p - begin));
        break;
      }
      case McapStreamReader::Event::Kind::Error:
        return record_failed(map_mcap_error(reader.error()), false, allow_truncated);
    }
  }
}

}  // namespace format
