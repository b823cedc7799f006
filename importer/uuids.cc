/*
 * Builds the importer's fixed UUIDs, compares UUIDs and writes them as text. The CFUUIDRef
 * overloads fetch the bytes and pass them to the CFUUIDBytes ones, so comparison and text layout
 * are each defined once.
 */
#include "uuids.h"

#include <cstdio>
#include <cstring>

namespace tarnwick {

CFUUIDRef importer_type_id() {
  // A local static is initialised once even when threads race on the first call. The constant is
  // shared, so callers do not release it.
  static const CFUUIDRef id = CFUUIDGetConstantUUIDWithBytes(nullptr, 0x8B, 0x08, 0xC4, 0xBF, 0x41, 0x5B, 0x11, 0xD8,
                                                             0xB3, 0xF9, 0x00, 0x03, 0x93, 0x67, 0x26, 0xFC);
  return id;
}

CFUUIDRef url_interface_id() {
  static const CFUUIDRef id = CFUUIDGetConstantUUIDWithBytes(nullptr, 0x13, 0xF6, 0x0F, 0x02, 0x36, 0x22, 0x4F, 0x35,
                                                             0x98, 0x91, 0xEC, 0x10, 0xE6, 0xCD, 0x08, 0xF8);
  return id;
}

CFUUIDRef iunknown_id() {
  static const CFUUIDRef id = CFUUIDGetConstantUUIDWithBytes(nullptr, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                             0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
  return id;
}

bool same_uuid(const CFUUIDBytes& a, const CFUUIDBytes& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool same_uuid(CFUUIDRef a, CFUUIDRef b) {
  // NULL equals nothing, not even another NULL.
  if (!a || !b) return false;
  return same_uuid(CFUUIDGetUUIDBytes(a), CFUUIDGetUUIDBytes(b));
}

std::string uuid_text(const CFUUIDBytes& bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(&bytes);
  // Holds 32 digits, 4 hyphens and the terminator. The bytes of iunknown_id() give
  // 00000000-0000-0000-C000-000000000046.
  char out[37];
  std::snprintf(out, sizeof out, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", p[0], p[1],
                p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10], p[11], p[12], p[13], p[14], p[15]);
  return out;
}

std::string uuid_text(CFUUIDRef uuid) { return uuid_text(CFUUIDGetUUIDBytes(uuid)); }

}  // namespace tarnwick
