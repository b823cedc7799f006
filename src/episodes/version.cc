/*
 * Joins field names with commas; an empty list gives an empty cell.
 */
#include "episodes/version.h"

#include <fmt/format.h>

namespace episodes {

std::string EpisodeVersion::changed_fields_cell(const std::vector<std::string>& names) {
  return fmt::format("{}", fmt::join(names, ","));
}

}  // namespace episodes
