// Test helper: walks a whole MCAP file on its own (own byte reading, own CRC, one-shot
// decompression) and follows every index of the summary to the record it names. It shares no
// code with the reader, so it checks the writer's layout independently.
#pragma once

#include <lz4frame.h>
#include <zstd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace format::testing {

// What a walk found. An empty `problems` means that no check failed. Messages, chunks, attachments
// and metadata are counted in the data section, schemas and channels in the summary. When the walk
// gives up early, the counts cover just the part it reached.
struct WalkResult {
  std::vector<std::string> problems;
  uint64_t messages = 0;
  uint64_t chunks = 0;
  uint64_t attachments = 0;
  uint64_t metadata = 0;
  uint64_t schemas = 0;
  uint64_t channels = 0;
  // The sizes the chunk records declare, in file order.
  std::vector<uint64_t> chunk_uncompressed_sizes;
};

namespace walk_detail {

// CRC-32 with the reflected polynomial, all ones as start value and final XOR. The table is built
// on the first call. The text "123456789" gives 0xCBF43926, and zero bytes of input give 0.
inline uint32_t crc_of(const uint8_t* p, size_t n) {
  static const auto table = [] {
    std::vector<uint32_t> t(256);
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// A bounds-checked cursor over `b` from `at` to `end`; `end` must not exceed the size of `b`,
// because reads are checked against `end` alone. A read that does not fit returns 0 or an empty
// string and sets `bad`, which stays set, so callers can read several fields and check once.
struct Rd {
  const std::vector<uint8_t>& b;
  uint64_t at;
  uint64_t end;
  bool bad = false;
  uint64_t le(int n) {
    // `end < at` is tested first because the unsigned difference would wrap: a caller may have
    // moved `at` past the end by hand.
    if (end < at || end - at < static_cast<uint64_t>(n)) {
      bad = true;
      return 0;
    }
    uint64_t v = 0;
    // Lowest byte first: 0x34 0x12 reads as 0x1234.
    for (int i = 0; i < n; ++i) v |= uint64_t{b[at + i]} << (8 * i);
    at += n;
    return v;
  }
  std::string str() {
    uint64_t n = le(4);
    // A length beyond the remaining bytes is rejected before the string is built; `at` then stays
    // just after the length.
    if (bad || end - at < n) {
      bad = true;
      return {};
    }
    std::string s(reinterpret_cast<const char*>(b.data() + at), n);
    at += n;
    return s;
  }
};

// Returns the records of a chunk, unpacked in one call into a buffer of the declared `size`. On a
// mismatch it sets `problem` and still returns a buffer, so the caller has to look at `problem`.
inline std::vector<uint8_t> inflate(const std::string& compression, const uint8_t* p, size_t n, uint64_t size,
                                    std::string& problem) {
  std::vector<uint8_t> out(size);
  if (compression.empty()) {
    if (n != size) problem = "uncompressed chunk size differs from its records length";
    // Stored records are returned with their real length `n`, even where that differs from `size`.
    out.assign(p, p + n);
  } else if (compression == "zstd") {
    size_t r = ZSTD_decompress(out.data(), out.size(), p, n);
    // Decompression can succeed with fewer bytes than the buffer holds, so the count is compared
    // as well.
    if (ZSTD_isError(r) || r != size) problem = "zstd chunk does not inflate to its uncompressed size";
  } else if (compression == "lz4") {
    LZ4F_dctx* d = nullptr;
    LZ4F_createDecompressionContext(&d, LZ4F_VERSION);
    size_t in_used = n, out_made = out.size();
    // The two size arguments go in as capacities and come back as bytes used and made. A result of
    // 0 means the frame is complete; any other value means that more input was expected or an
    // error occurred.
    size_t r = LZ4F_decompress(d, out.data(), &out_made, p, &in_used, nullptr);
    LZ4F_freeDecompressionContext(d);
    if (LZ4F_isError(r) || r != 0 || out_made != size || in_used != n) {
      problem = "lz4 chunk does not inflate to its uncompressed size";
    }
  } else {
    problem = "unknown compression " + compression;
  }
  return out;
}

}  // namespace walk_detail

// Reads the footer first for the position of the summary, then the data section from front to
// back, collecting what is really there, and last the summary, comparing each record with that
// collection. Most mismatches are added to the list and the walk goes on; it returns early where a
// broken length leaves no next record to go to.
inline WalkResult walk_mcap(const std::vector<uint8_t>& f) {
  using namespace walk_detail;
  WalkResult w;
  auto problem = [&](std::string p) { w.problems.push_back(std::move(p)); };
  static const uint8_t magic[8] = {0x89, 'M', 'C', 'A', 'P', '0', '\r', '\n'};
  // At least 54 bytes: two magics of 8, a record head of 9 (opcode and length) and the footer of
  // 29, which is a head and a body of 20. The position of the footer below relies on this minimum.
  if (f.size() < 8 + 9 + 29 + 8 || std::memcmp(f.data(), magic, 8) != 0 ||
      std::memcmp(f.data() + f.size() - 8, magic, 8) != 0) {
    problem("no magic at both ends");
    return w;
  }
  uint64_t footer = f.size() - 8 - 29;
  Rd fr{f, footer, f.size() - 8};
  if (fr.le(1) != 0x02 || fr.le(8) != 20) problem("no footer at its fixed place");
  uint64_t summary_start = fr.le(8), offsets_start = fr.le(8);
  uint32_t summary_crc = static_cast<uint32_t>(fr.le(4));
  // The checksum runs from the start of the summary through the footer's head and its two offsets,
  // 1 + 8 + 16 bytes, and stops before the CRC field itself. A stored 0 means that no checksum was
  // written.
  if (summary_crc != 0 && crc_of(f.data() + summary_start, footer + 1 + 8 + 16 - summary_start) != summary_crc) {
    problem("summary CRC mismatch");
  }

  // The data section, front to back.
  struct ChunkSeen {
    // `length` spans the whole chunk record with its 9-byte head, as the chunk index states it;
    // `records` holds the unpacked bytes that message index offsets refer to.
    uint64_t length, start_t, end_t, usize, csize;
    std::string compression;
    std::vector<uint8_t> records;
  };
  // Keyed by the file offset of the chunk record, so an index entry has to name the exact start.
  std::map<uint64_t, ChunkSeen> chunks;
  std::map<uint64_t, uint8_t> record_at;  // file offset -> opcode, for every outer record
  // Whole records, head included, as raw bytes for comparison with the copies in the summary. They
  // are filled from chunk contents alone, and a repeated id keeps the last copy.
  std::map<uint16_t, std::string> schemas_seen, channels_seen;
  std::map<uint16_t, uint64_t> channel_counts;
  uint64_t min_t = UINT64_MAX, max_t = 0;
  uint64_t at = 8;
  bool data_end = false;
  // A file without a summary has summary_start 0, so this loop does not run and the missing data
  // end is reported below.
  while (at < summary_start && !data_end) {
    Rd r{f, at, f.size()};
    uint8_t op = static_cast<uint8_t>(r.le(1));
    uint64_t len = r.le(8);
    // Comparing with the remaining bytes avoids the overflow that adding `len` to a position could
    // cause.
    if (r.bad || len > f.size() - r.at) {
      problem("record runs past the file at " + std::to_string(at));
      return w;
    }
    uint64_t body = r.at, next = r.at + len;
    record_at[at] = op;
    if (op == 0x0F) {
      uint32_t stored = static_cast<uint32_t>(r.le(4));
      // Covers everything from the first magic up to the opcode of the data end record.
      if (stored != 0 && stored != crc_of(f.data(), at)) problem("data section CRC mismatch");
      data_end = true;
    } else if (op == 0x06) {
      ChunkSeen c;
      c.length = next - at;
      c.start_t = r.le(8);
      c.end_t = r.le(8);
      c.usize = r.le(8);
      uint32_t crc = static_cast<uint32_t>(r.le(4));
      c.compression = r.str();
      c.csize = r.le(8);
      if (r.bad || c.csize > next - r.at) {
        problem("chunk records run past the chunk record");
        return w;
      }
      std::string why;
      c.records = inflate(c.compression, f.data() + r.at, c.csize, c.usize, why);
      if (!why.empty()) problem(why);
      // Taken over the unpacked records, so it also checks the decompression.
      if (crc != 0 && crc_of(c.records.data(), c.records.size()) != crc) problem("chunk CRC mismatch");
      w.chunk_uncompressed_sizes.push_back(c.usize);
      // Its inner records.
      uint64_t lo = UINT64_MAX, hi = 0;
      bool any = false;
      for (uint64_t i = 0; i < c.records.size();) {
        Rd ir{c.records, i, c.records.size()};
        uint8_t iop = static_cast<uint8_t>(ir.le(1));
        uint64_t ilen = ir.le(8);
        if (ir.bad || ilen > c.records.size() - ir.at) {
          problem("chunk record runs past the chunk");
          break;
        }
        uint64_t inext = ir.at + ilen;
        if (iop == 0x03) {
          uint16_t id = static_cast<uint16_t>(ir.le(2));
          schemas_seen[id] = std::string(reinterpret_cast<const char*>(c.records.data() + i), inext - i);
        } else if (iop == 0x04) {
          uint16_t id = static_cast<uint16_t>(ir.le(2));
          channels_seen[id] = std::string(reinterpret_cast<const char*>(c.records.data() + i), inext - i);
        } else if (iop == 0x05) {
          uint16_t ch = static_cast<uint16_t>(ir.le(2));
          // Skips the sequence number that stands between channel id and log time.
          ir.le(4);
          uint64_t t = ir.le(8);
          channel_counts[ch]++;
          w.messages++;
          lo = std::min(lo, t);
          hi = std::max(hi, t);
          min_t = std::min(min_t, t);
          max_t = std::max(max_t, t);
          any = true;
        }
        i = inext;
      }
      // A chunk without messages must state 0 for both times.
      if (!any) lo = hi = 0;
      if (c.start_t != lo || c.end_t != hi) problem("chunk message times differ from its messages");
      chunks[at] = std::move(c);
      w.chunks++;
    } else if (op == 0x09) {
      w.attachments++;
      Rd ar{f, body, next};
      ar.le(8);
      ar.le(8);
      ar.str();
      ar.str();
      uint64_t n = ar.le(8);
      // Steps over the attachment data. Should this land beyond the record, the next read sets
      // `bad`.
      ar.at += n;
      uint32_t stored = static_cast<uint32_t>(ar.le(4));
      if (ar.bad || ar.at != next) problem("attachment fields do not fill its record");
      // The CRC covers the body from its first field up to the 4 bytes of the CRC itself. If the
      // read above failed, `stored` is 0 and the comparison is skipped.
      if (stored != 0 && stored != crc_of(f.data() + body, ar.at - 4 - body)) problem("attachment CRC mismatch");
    } else if (op == 0x0C) {
      w.metadata++;
    }
    at = next;
  }
  if (!data_end) problem("no data end record before the summary");
  if (at != summary_start) problem("summary does not start right after the data end record");
  // Without messages both times are expected to be 0 in the statistics; `max_t` starts there
  // already.
  if (min_t == UINT64_MAX) min_t = 0;

  // The summary section.
  std::map<uint8_t, std::pair<uint64_t, uint64_t>> groups_seen;  // opcode -> first offset, bytes
  // A list and not a map, so that a group listed twice can still be noticed at the end.
  std::vector<std::pair<uint8_t, std::pair<uint64_t, uint64_t>>> offsets_listed;
  at = summary_start;
  while (at < footer) {
    Rd r{f, at, footer};
    uint8_t op = static_cast<uint8_t>(r.le(1));
    uint64_t len = r.le(8);
    if (r.bad || len > footer - r.at) {
      problem("summary record runs past the footer");
      return w;
    }
    uint64_t next = r.at + len;
    // Records from `offsets_start` on are the summary offsets, which belong to no group.
    if (at < offsets_start) {
      auto& g = groups_seen[op];
      // A record has at least 9 bytes, so a size of 0 means the group is new. A group that starts
      // at 100 and has 50 bytes so far must go on at 150.
      if (g.second == 0)
        g.first = at;
      else if (g.first + g.second != at)
        problem("summary group is not contiguous");
      g.second += next - at;
    }
    Rd b{f, r.at, next};
    if (op == 0x03) {
      w.schemas++;
      uint16_t id = static_cast<uint16_t>(b.le(2));
      auto it = schemas_seen.find(id);
      if (it == schemas_seen.end() || it->second.size() != next - at ||
          std::memcmp(it->second.data(), f.data() + at, next - at) != 0) {
        problem("summary schema differs from the data section");
      }
    } else if (op == 0x04) {
      w.channels++;
      uint16_t id = static_cast<uint16_t>(b.le(2));
      auto it = channels_seen.find(id);
      if (it == channels_seen.end() || it->second.size() != next - at ||
          std::memcmp(it->second.data(), f.data() + at, next - at) != 0) {
        problem("summary channel differs from the data section");
      }
    } else if (op == 0x0B) {
      // The reads follow the field order of the record, and each one moves the cursor, so these
      // checks cannot be reordered.
      if (b.le(8) != w.messages) problem("statistics message count");
      if (b.le(2) != schemas_seen.size()) problem("statistics schema count");
      if (b.le(4) != channels_seen.size()) problem("statistics channel count");
      if (b.le(4) != w.attachments) problem("statistics attachment count");
      if (b.le(4) != w.metadata) problem("statistics metadata count");
      if (b.le(4) != w.chunks) problem("statistics chunk count");
      if (b.le(8) != min_t || b.le(8) != max_t) problem("statistics message times");
      // `mlen` is the size of the map in bytes, not its number of entries: at 2 + 8 bytes an
      // entry, three channels take 30.
      uint64_t mlen = b.le(4), mend = b.at + mlen;
      std::map<uint16_t, uint64_t> counts;
      while (b.at < mend && !b.bad) {
        uint16_t ch = static_cast<uint16_t>(b.le(2));
        counts[ch] = b.le(8);
      }
      // `channel_counts` holds just the channels that have messages, so a channel listed with a
      // count of 0 is a mismatch too.
      if (counts != channel_counts) problem("statistics channel message counts");
    } else if (op == 0x08) {
      // Declarators are initialized from left to right, so these reads follow the record's layout.
      uint64_t st = b.le(8), et = b.le(8), off = b.le(8), clen = b.le(8);
      uint64_t mlen = b.le(4), mend = b.at + mlen;
      std::map<uint16_t, uint64_t> idx;
      while (b.at < mend && !b.bad) {
        uint16_t ch = static_cast<uint16_t>(b.le(2));
        idx[ch] = b.le(8);
      }
      uint64_t idx_len = b.le(8);
      std::string comp = b.str();
      uint64_t csize = b.le(8), usize = b.le(8);
      auto it = chunks.find(off);
      if (it == chunks.end()) {
        problem("chunk index points at no chunk");
      } else {
        const ChunkSeen& c = it->second;
        if (c.length != clen || c.start_t != st || c.end_t != et || c.compression != comp || c.csize != csize ||
            c.usize != usize) {
          problem("chunk index fields differ from its chunk");
        }
        // The message indexes follow the chunk, one per channel, and name every message in it.
        uint64_t covered = 0;
        uint64_t indexed = 0;
        for (const auto& [ch, moff] : idx) {
          Rd m{f, moff, f.size()};
          if (m.le(1) != 0x07) {
            problem("message index offset points at no message index");
            continue;
          }
          uint64_t rlen = m.le(8);
          // Adds up whole records, head included. An index with two entries has a body of 2 + 4 +
          // 2 * 16 = 38 bytes and counts as 47.
          covered += 9 + rlen;
          // With a chunk at 1000 of length 400 and an index length of 47, a message index must lie
          // between 1400 and 1447.
          if (moff < off + clen || moff + 9 + rlen > off + clen + idx_len) problem("message index outside its range");
          if (m.le(2) != ch) problem("message index of the wrong channel");
          uint64_t alen = m.le(4);
          // An entry is 16 bytes, a log time and an offset, so a length of 32 gives two rounds.
          for (uint64_t k = 0; k < alen / 16; ++k) {
            uint64_t t = m.le(8), o = m.le(8);
            // The offset counts from the start of the chunk's unpacked records, not from the start
            // of the file.
            Rd msg{c.records, o, c.records.size()};
            if (msg.le(1) != 0x05) {
              problem("message index entry points at no message");
              // Leaves the entry out of `indexed`, so the total below falls short as well.
              continue;
            }
            msg.le(8);
            if (msg.le(2) != ch) problem("message index entry on the wrong channel");
            msg.le(4);
            if (msg.le(8) != t) problem("message index entry with the wrong log time");
            indexed++;
          }
        }
        if (covered != idx_len) problem("message index length differs from the indexes after the chunk");
        // Counted again from the records themselves, to compare with the number of valid index
        // entries.
        uint64_t in_chunk = 0;
        for (uint64_t i = 0; i < c.records.size();) {
          Rd ir{c.records, i, c.records.size()};
          uint8_t iop = static_cast<uint8_t>(ir.le(1));
          uint64_t ilen = ir.le(8);
          if (ir.bad) break;
          if (iop == 0x05) in_chunk++;
          i = ir.at + ilen;
        }
        if (indexed != in_chunk) problem("message indexes do not name every message of the chunk");
      }
    } else if (op == 0x0A) {
      uint64_t off = b.le(8), alen = b.le(8), lt = b.le(8), ct = b.le(8), dsize = b.le(8);
      std::string name = b.str(), media = b.str();
      Rd a{f, off, f.size()};
      // The offset has to be the start of an outer record found in the data section; bytes that
      // merely look like an attachment do not count. These reads leave `a` at the body, where the
      // next condition reads on.
      if (!record_at.contains(off) || a.le(1) != 0x09 || 9 + a.le(8) != alen) {
        problem("attachment index points at no attachment of its length");
      } else if (a.le(8) != lt || a.le(8) != ct || a.str() != name || a.str() != media || a.le(8) != dsize) {
        problem("attachment index fields differ from its attachment");
      }
    } else if (op == 0x0D) {
      uint64_t off = b.le(8), mlen = b.le(8);
      std::string name = b.str();
      Rd m{f, off, f.size()};
      // The index gives the length of the whole record, hence the 9 bytes of the head on top of
      // the stored body length.
      if (!record_at.contains(off) || m.le(1) != 0x0C || 9 + m.le(8) != mlen || m.str() != name) {
        problem("metadata index points at no metadata record of its length and name");
      }
    } else if (op == 0x0E) {
      uint8_t g = static_cast<uint8_t>(b.le(1));
      uint64_t gs = b.le(8), gl = b.le(8);
      offsets_listed.push_back({g, {gs, gl}});
    }
    at = next;
  }
  // Building the map drops repeated opcodes, so a smaller size than the list reveals a group
  // listed twice.
  std::map<uint8_t, std::pair<uint64_t, uint64_t>> listed(offsets_listed.begin(), offsets_listed.end());
  if (listed.size() != offsets_listed.size()) problem("a group has two summary offsets");
  // Compares opcode, first offset and total bytes, and fails on a group that is missing from
  // either side.
  if (listed != groups_seen) problem("summary offsets differ from the groups of the summary");
  return w;
}

}  // namespace format::testing
