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

// A data end record without a checksum, a footer without a summary, and the closing magic.
inline void put_summaryless_end(std::vector<std::uint8_t>& b) {
  put_record(b, 0x0F, std::vector<std::uint8_t>(4, 0));
  put_record(b, 0x02, std::vector<std::uint8_t>(20, 0));
  b.insert(b.end(), kMagic, kMagic + 8);
}

}  // namespace format::testing::mcap_bytes
