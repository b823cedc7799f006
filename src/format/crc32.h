// CRC-32 as zlib computes it (reflected 0xEDB88320), chained: crc32(crc32(0, a), b) == crc32(0, a+b).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace format {

uint32_t crc32_update(uint32_t crc, const uint8_t* data, size_t size);
inline uint32_t crc32(std::span<const uint8_t> bytes) { return crc32_update(0, bytes.data(), bytes.size()); }

}  // namespace format
