// The copy, move and destruction of a whole manifest, with those and the growth of its list of
// entries.
#include "commands/datasets/download/manifest_records.h"

namespace datasets::download {

Manifest::Manifest() = default;
Manifest::Manifest(const Manifest& other) = default;
Manifest::Manifest(Manifest&& other) noexcept = default;
Manifest& Manifest::operator=(const Manifest& other) = default;
Manifest& Manifest::operator=(Manifest&& other) noexcept = default;
Manifest::~Manifest() = default;

void append_entry(Manifest& manifest, ManifestEpisode&& entry) { manifest.episodes.push_back(std::move(entry)); }

}  // namespace datasets::download
