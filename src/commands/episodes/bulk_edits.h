// The check of an `episodes edit-bulk` file, apart from the edit's records so that its walk of the
// document compiles without them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"
#include "json/value.h"

namespace episodes::edit {

inline constexpr std::size_t kMaxBulkEdits = 2000;

// The bulk-edit file parsed and checked: an `episodes` array of 1 to 2000 objects with distinct,
// non-blank string ids. What is checked is the parsed document, which is also what is sent.
qv::Result<json::Any, std::string> bulk_edits(std::string_view bytes);

}  // namespace episodes::edit
