// What a printable record reads as, for the record tests of every group.
#pragma once

#include <string>
#include <string_view>

#include "json/record.h"
#include "records/records.h"

namespace qvtest {

// The JSON output and the cells of a record read from `text`, or the reader's message.
template <class R>
std::string read_shown(std::string_view text) {
  auto r = json::from_text<R>(text);
  if (!r) return "error: " + r.error().message();
  std::string out = json::to_text(*r) + " ";
  for (const auto& cell : records::row_of(*r)) out += "[" + cell + "]";
  return out;
}

}  // namespace qvtest
