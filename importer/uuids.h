// The UUIDs of the importer: its own factory, the importer type, the URL importer interface and
// IUnknown, and their conversions.
#pragma once

#include <string>

#include "standin/core_foundation.h"

namespace tarnwick {

inline constexpr const char* kFactoryUUIDText = "675EC679-0E71-4A8C-8A00-7F01C7412BA5";

// Process-wide constants, built on first use.
CFUUIDRef importer_type_id();
CFUUIDRef url_interface_id();
CFUUIDRef iunknown_id();

// Equality of all 16 bytes.
bool same_uuid(const CFUUIDBytes& a, const CFUUIDBytes& b);
bool same_uuid(CFUUIDRef a, CFUUIDRef b);
// The upper-case 8-4-4-4-12 form.
std::string uuid_text(const CFUUIDBytes& bytes);
std::string uuid_text(CFUUIDRef uuid);

}  // namespace tarnwick
