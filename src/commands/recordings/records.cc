// The recording's codecs and rendering, compiled once, and its metadata cell.
#include "commands/recordings/records.h"

namespace recordings {

std::string Recording::metadata_cell(const std::optional<std::vector<MetadataRecord>>& metadata) {
  if (!metadata) return "null";
  json::Any list = json::Any::array();
  for (const MetadataRecord& m : *metadata) list.push_back(json::Any{{"name", m.name}, {"metadata", m.metadata}});
  return records::compact_json(list);
}

}  // namespace recordings

QV_RECORD_INSTANTIATE(recordings::Recording);
QV_JSON_INSTANTIATE(recordings::TransferResponse);
QV_JSON_INSTANTIATE(std::vector<recordings::Recording>);
