// The membership cells of a dataset episode and its table printer, compiled here once (its codec: episode_codec.cc).
#include "commands/datasets/episodes.h"

namespace datasets {

std::vector<std::string> DatasetEpisode::membership_fields() const {
  const episodes::Episode& e = episode;
  return {e.id,
          e.project_id,
          e.start_time,
          e.end_time,
          e.recording_ids(),
          added_at,
          std::to_string(added_in_version),
          e.created_at,
          std::to_string(e.version),
          std::to_string(e.latest_version),
          e.property_cell()};
}

}  // namespace datasets

QV_RECORD_INSTANTIATE_PRINTER(datasets::DatasetEpisode);
