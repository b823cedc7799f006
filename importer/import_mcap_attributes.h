// The import: an MCAP file's summary as four lists of names in the host's attribute dictionary.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "standin/core_foundation.h"

namespace tarnwick {

// The four attributes; each case's key is its raw value.
enum class SchemaAttributes { topics, schemas, attachments, metadata };

inline constexpr SchemaAttributes kAllAttributes[] = {SchemaAttributes::topics, SchemaAttributes::schemas,
                                                      SchemaAttributes::attachments, SchemaAttributes::metadata};

const char* attribute_key(SchemaAttributes attribute);
// The case whose key equals `key` exactly.
std::optional<SchemaAttributes> attribute_for_key(std::string_view key);

// A content type as the importer knows it.
struct UTType {
  std::string identifier;
  std::string conforms_to;

  // The MCAP content type, built once.
  static const UTType& mcap();
};

// The fifth slot of the interface table. The host's dictionary keeps its entries unless the
// import succeeds, which adds (or replaces) the four keys.
Boolean ImporterImportURLData(void* self, CFMutableDictionaryRef attributes, CFStringRef contentTypeUTI, CFURLRef url);

// Writes the four keys into `attributes` and returns true, or logs why not, leaves the dictionary
// untouched and returns false.
bool importMCAPAttributes(CFMutableDictionaryRef attributes, CFURLRef forFileAt, CFStringRef contentTypeUTI);

}  // namespace tarnwick
