// A manifest of one downloaded episode, for the tests of the dataset download's manifest and rerun.
#pragma once

#include <string>
#include <vector>

#include "commands/datasets/download/manifest.h"
#include "json/any.h"

namespace datasets::download::testing {

inline Manifest sample() {
  Manifest m;
  m.generated_at = "2026-12-18T10:00:00Z";
  m.dataset = {"ds1", "Dåtaset", "p1"};
  m.version.version_number = 2;
  m.version.uncommitted = true;
  m.selection.topics = std::vector<std::string>{"/a", "/b"};
  m.selection.include_attachments = false;
  m.selection.episode_count = 1;
  ManifestEpisode e;
  e.index = 0;
  e.id = "e/1";
  e.version = 3;
  e.file = "out/episode_0000_e-1.mcap";
  e.start_time = "s";
  e.end_time = "t";
  e.properties = Properties{{"b", 1}, {"a", json::Any{{"z", 1}, {"y", 2.5}}}};
  e.byte_size = 10;
  e.status = Status::Downloaded;
  m.episodes.push_back(e);
  return m;
}

}  // namespace datasets::download::testing
