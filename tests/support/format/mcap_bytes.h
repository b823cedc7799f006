// Test helper: the byte-level pieces that MCAP fixtures are laid out with (little-endian integers,
// length-prefixed strings, records), and the closing of a file without a summary.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace format::testing::mcap_bytes {

inline constexpr std::uint8_t kMagic[8] = {0x89, 'M', 'C', 'A', 'P', '0', '\r', '\n'};

inline void put(std::vector<std::uint8_t>& b, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void put_str(std::vector<std::uint8_t>& b, const std::string& s) {
  put(b, s.size(), 4);
  b.insert(b.end(), s.begin(), s.end());
}
inline void put_record(std::vector<std::uint8_t>& b, std::uint8_t op, const std::vector<std::uint8_t>& body) {
  b.push_back(op);
  put(b, body.size(), 8);
  b.insert(b.end(), body.begin(), body.end());
}

// Schema 1 ("pkg/Blob", a ROS 1 `uint8[] data`) and channel 1 ("/blob") on it.
inline void put_blob_schema_and_channel(std::vector<std::uint8_t>& b) {
  std::vector<std::uint8_t> body;
  put(body, 1, 2);
  put_str(body, "pkg/Blob");
  put_str(body, "ros1msg");
  put_str(body, "uint8[] data\n");
  put_record(b, 0x03, body);
  body.clear();
  put(body, 1, 2);
  put(body, 1, 2);
  put_str(body, "/blob");
  put_str(body, "ros1");
  put(body, 0, 4);
  put_record(b, 0x04, body);
}

// A data end record without a checksum, a footer without a summary, and the closing magic.
inline void put_summaryless_end(std::vector<std::uint8_t>& b) {
  put_record(b, 0x0F, std::vector<std::uint8_t>(4, 0));
  put_record(b, 0x02, std::vector<std::uint8_t>(20, 0));
  b.insert(b.end(), kMagic, kMagic + 8);
}

}  // namespace format::testing::mcap_bytes
