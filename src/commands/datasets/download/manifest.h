// The `manifest.json` of a dataset download directory as text: what a run wrote, read again by
// the next run so that complete episodes are not fetched twice.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "commands/datasets/download/manifest_records.h"

namespace datasets::download {

// Reads a manifest: unknown keys skipped, nothing but white space after the top-level object.
qv::Result<Manifest, json::Error> read_manifest(std::string_view text);
// The written form: two-space pretty JSON, keys of free values in byte order, no final line feed.
std::string manifest_text(const Manifest& manifest);

}  // namespace datasets::download
