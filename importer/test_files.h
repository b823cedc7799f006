// Test helpers of the importer: MCAP files written by our writer (and damaged copies of them), a
// temporary directory, and runs of the test host.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "format/crc32.h"
#include "format/mcap_codec.h"
#include "format/mcap_writer.h"
#include "standin/core_foundation.h"

namespace tarnwick::testing {

using json = nlohmann::json;
using Bytes = std::vector<uint8_t>;

// What a written file holds besides its messages.
struct Contents {
  std::vector<format::Schema> schemas = {{1, "pkg/Point", "ros1msg", {'x'}}};
  std::vector<format::Channel> channels = {{1, 1, "/points", "ros1", {}}, {2, 0, "/notes", "json", {}}};
  std::vector<std::string> attachments = {"calib.yaml"};
  std::vector<std::string> metadata = {"robot"};
  uint64_t message_bytes = 64;  // spread over messages of at most 1 MiB, on the first channel
  format::McapCompression compression = format::McapCompression::Zstd;
};

inline void write_mcap(std::unique_ptr<format::OutputFile> file, const Contents& c) {
  auto w = format::McapWriter::create(std::move(file), c.compression);
  ASSERT_TRUE(w.ok());
  for (const auto& s : c.schemas) EXPECT_TRUE(w->schema(s).ok());
  for (const auto& ch : c.channels) EXPECT_TRUE(w->channel(ch).ok());
  uint32_t seq = 0;
  for (uint64_t left = c.message_bytes; left > 0 && !c.channels.empty(); ++seq) {
    uint64_t n = std::min<uint64_t>(left, 1 << 20);
    EXPECT_TRUE(w->message({c.channels[0].id, seq, 100 + seq, 100 + seq, Bytes(n, uint8_t(seq))}).ok());
    left -= n;
  }
  for (const auto& a : c.attachments) EXPECT_TRUE(w->attachment({1, 2, a, "text/plain", {'h', 'i'}}).ok());
  for (const auto& m : c.metadata) EXPECT_TRUE(w->metadata(m, {{"k", "v"}}).ok());
  EXPECT_TRUE(w->finish().ok());
}

inline Bytes mcap_bytes(const Contents& c) {
  Bytes out;
  write_mcap(std::make_unique<format::MemoryOutput>(out), c);
  return out;
}

inline uint64_t u64_at(const Bytes& b, size_t at) { return format::mcap::load_u64(b.data() + at); }
inline size_t footer_at(const Bytes& b) { return b.size() - 8 - 29; }
inline size_t summary_start(const Bytes& b) { return static_cast<size_t>(u64_at(b, footer_at(b) + 9)); }

// Stores the right summary CRC again after the summary or the footer was changed.
inline void fix_summary_crc(Bytes& b) {
  size_t f = footer_at(b);
  uint32_t crc = format::crc32_update(0, b.data() + summary_start(b), f + 25 - summary_start(b));
  for (int i = 0; i < 4; ++i) b[f + 25 + i] = static_cast<uint8_t>(crc >> (8 * i));
}

// Magic, header, data end, a footer without summary, magic.
inline Bytes mcap_without_summary() {
  Bytes out(format::kMcapMagic, format::kMcapMagic + 8);
  format::mcap::Builder b(out);
  size_t at = b.begin_record(format::op::kHeader);
  b.string("");
  b.string("hand-laid");
  b.end_record(at);
  at = b.begin_record(format::op::kDataEnd);
  b.u32(0);
  b.end_record(at);
  at = b.begin_record(format::op::kFooter);
  b.u64(0);
  b.u64(0);
  b.u32(0);
  b.end_record(at);
  b.raw(format::kMcapMagic, 8);
  return out;
}

// A file whose summary section is one schema record claiming `claimed` bytes, laid out sparse so
// it takes a few kilobytes of disk.
inline void write_sparse_summary(const std::string& path, uint64_t claimed) {
  Bytes head = mcap_without_summary();
  head.resize(head.size() - 8 - 29);  // its footer and magic
  const uint64_t start = head.size();
  format::mcap::Builder b(head);
  b.u8(format::op::kSchema);
  b.u64(claimed);
  Bytes tail;
  format::mcap::Builder t(tail);
  size_t at = t.begin_record(format::op::kFooter);
  t.u64(start);
  t.u64(0);
  t.u32(0);
  t.end_record(at);
  t.raw(format::kMcapMagic, 8);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
  out.seekp(static_cast<std::streamoff>(head.size() + claimed));
  out.write(reinterpret_cast<const char*>(tail.data()), static_cast<std::streamsize>(tail.size()));
}

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tarnwick-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data()) ? tmpl : "";
    EXPECT_FALSE(path_.empty());
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string file(const std::string& name, const Bytes& bytes) const {
    std::string p = path_ + "/" + name;
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return p;
  }
  std::string path(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs the test host with the arguments and returns its JSON object.
inline json run_host(const std::vector<std::string>& args) {
  std::string cmd = quoted(TARNWICK_HOST);
  for (const auto& a : args) cmd += " " + quoted(a);
  FILE* p = ::popen(cmd.c_str(), "r");
  EXPECT_NE(p, nullptr);
  std::string out;
  char buf[65536];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  int status = ::pclose(p);
  EXPECT_EQ(status, 0) << cmd;
  json j = json::parse(out, nullptr, false);
  EXPECT_FALSE(j.is_discarded()) << out;
  return j;
}

inline CFURLRef url_for(const std::string& path) {
  return CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8*>(path.data()),
                                                 static_cast<CFIndex>(path.size()), false);
}

inline std::string url_of(const std::string& path) { return "file://" + std::filesystem::absolute(path).string(); }

}  // namespace tarnwick::testing
