// The table, CSV and JSON rendering of recordings, compiled once, and their metadata cell.
#include "commands/recordings/records.h"

namespace recordings {

std::string Recording::metadata_cell(const std::optional<std::vector<MetadataRecord>>& metadata) {
  if (!metadata) return "null";
  json::Any list = json::Any::array();
  for (const MetadataRecord& m : *metadata) list.push_back(json::Any{{"name", m.name}, {"metadata", m.metadata}});
  return records::compact_json(list);
}

}  // namespace recordings

QV_RECORD_INSTANTIATE_PRINTER(recordings::Recording);
