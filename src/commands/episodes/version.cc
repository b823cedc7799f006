/*
 * Joins a version's changed field names into its table cell and instantiates that record.
 */
#include "commands/episodes/version.h"

namespace episodes {

std::string EpisodeVersion::changed_fields_cell() const { return records::join(changed_fields, ","); }

}  // namespace episodes

QV_RECORD_INSTANTIATE(episodes::EpisodeVersion);
