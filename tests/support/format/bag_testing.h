// Test helpers for the bag code: files in memory, a recording sink, and a plain walker over records.
#pragma once

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "format/bag_reader.h"
#include "format/bag_record.h"

namespace format::testing {

using Bytes = BagBytes;

inline Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

// An anonymous in-memory file, closed by the owner (or handed to a writer).
inline int memory_file() {
  int fd = ::memfd_create("bag", 0);
  EXPECT_GE(fd, 0);
  return fd;
}

inline Bytes file_contents(int fd) {
  Bytes out;
  off_t end = ::lseek(fd, 0, SEEK_END);
  out.resize(static_cast<std::size_t>(end));
  EXPECT_EQ(::pread(fd, out.data(), out.size(), 0), static_cast<ssize_t>(out.size()));
  return out;
}

using Delivered = std::variant<RosbagConnection, RosbagMessage>;

struct RecordingSink : RosbagSink {
  std::vector<Delivered> got;
  qv::Result<void, Error> connection(RosbagConnection c) override {
    got.emplace_back(std::move(c));
    return {};
  }
  qv::Result<void, Error> message(RosbagMessage m) override {
    got.emplace_back(std::move(m));
    return {};
  }
};

struct ReadResult {
  std::optional<bool> verdict;  // absent on error
  std::string error;
  bool eof_error = false;
  std::vector<Delivered> got;
};

inline ReadResult read_bytes(std::span<const std::uint8_t> bytes, bool assume_complete) {
  MemoryInput input(bytes);
  RecordingSink sink;
  auto r = read_rosbag_recover(input, sink, assume_complete);
  ReadResult out;
  if (r) {
    out.verdict = *r;
  } else {
    out.error = r.error().text();
    out.eof_error = is_eof_error(r.error());
  }
  out.got = std::move(sink.got);
  return out;
}

// One record as laid out in a file: where it starts and ends, its fields and data.
struct RawRecord {
  std::size_t begin = 0;
  std::size_t end = 0;
  Bytes header;
  BagFields fields;
  Bytes data;
  std::uint8_t op() const {
    const std::string* v = fields.find("op");
    return v && !v->empty() ? static_cast<std::uint8_t>((*v)[0]) : 0;
  }
};

// Walks well-formed records by their lengths alone, from `from` to the end of `bytes`.
inline std::vector<RawRecord> walk(std::span<const std::uint8_t> bytes, std::size_t from) {
  std::vector<RawRecord> out;
  auto u32 = [&](std::size_t at) {
    return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 | std::uint32_t(bytes[at + 2]) << 16 |
           std::uint32_t(bytes[at + 3]) << 24;
  };
  std::size_t pos = from;
  while (pos < bytes.size()) {
    RawRecord r;
    r.begin = pos;
    std::uint32_t hlen = u32(pos);
    auto h = bytes.subspan(pos + 4, hlen);
    r.header.assign(h.begin(), h.end());
    auto fields = parse_header_fields(h);
    EXPECT_TRUE(fields.ok());
    if (fields) r.fields = *fields;
    std::uint32_t dlen = u32(pos + 4 + hlen);
    auto d = bytes.subspan(pos + 8 + hlen, dlen);
    r.data.assign(d.begin(), d.end());
    pos += 8 + hlen + dlen;
    r.end = pos;
    out.push_back(std::move(r));
  }
  return out;
}

inline std::string u32_bytes(std::uint32_t v) { return le_u32(v); }

}  // namespace format::testing
