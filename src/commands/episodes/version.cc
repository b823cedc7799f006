#include "commands/episodes/version.h"

#include <fmt/format.h>

namespace episodes {

std::string EpisodeVersion::changed_fields_cell() const { return fmt::format("{}", fmt::join(changed_fields, ",")); }

}  // namespace episodes

QV_RECORD_INSTANTIATE(episodes::EpisodeVersion);
