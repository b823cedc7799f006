// The copy, move and destruction of the manifest's records.
#include "commands/datasets/download/manifest_records.h"

namespace datasets::download {

ManifestEpisode::ManifestEpisode() = default;
ManifestEpisode::ManifestEpisode(const ManifestEpisode& other) = default;
ManifestEpisode::ManifestEpisode(ManifestEpisode&& other) noexcept = default;
ManifestEpisode& ManifestEpisode::operator=(const ManifestEpisode& other) = default;
ManifestEpisode& ManifestEpisode::operator=(ManifestEpisode&& other) noexcept = default;
ManifestEpisode::~ManifestEpisode() = default;

Manifest::Manifest() = default;
Manifest::Manifest(const Manifest& other) = default;
Manifest::Manifest(Manifest&& other) noexcept = default;
Manifest& Manifest::operator=(const Manifest& other) = default;
Manifest& Manifest::operator=(Manifest&& other) noexcept = default;
Manifest::~Manifest() = default;

}  // namespace datasets::download
