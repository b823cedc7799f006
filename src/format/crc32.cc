/*
 * Continues a running CRC-32 with ISA-L, returning it unchanged for empty input.
 */
#include "format/crc32.h"

#include <isa-l/crc.h>

namespace format {

uint32_t crc32_update(uint32_t crc, const uint8_t* data, size_t size) {
  if (size == 0) return crc;
  return crc32_gzip_refl(crc, data, size);
}

}  // namespace format
