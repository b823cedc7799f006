// The copy, move and destruction of the manifest's episode entries.
#include "commands/datasets/download/manifest_records.h"

namespace datasets::download {

ManifestEpisode::ManifestEpisode() = default;
ManifestEpisode::ManifestEpisode(const ManifestEpisode& other) = default;
ManifestEpisode::ManifestEpisode(ManifestEpisode&& other) noexcept = default;
ManifestEpisode& ManifestEpisode::operator=(const ManifestEpisode& other) = default;
ManifestEpisode& ManifestEpisode::operator=(ManifestEpisode&& other) noexcept = default;
ManifestEpisode::~ManifestEpisode() = default;

}  // namespace datasets::download
