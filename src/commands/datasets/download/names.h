// The names of a dataset download's directory and episode files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace datasets::download {

// Keeps Unicode letters and numbers and "-._"; every run of other characters becomes one "-".
std::string safe_name(std::string_view text);
// "{name}-v{version}" with the safe name trimmed of '-' and cut to 64 characters ("dataset" when
// nothing is left).
std::string default_directory_name(std::string_view dataset_name, std::int64_t version);
// "episode_{:04}_{safe id}.mcap"
std::string episode_file_name(std::uint64_t index, std::string_view episode_id);
// The last component of the canonical `directory`, or `fallback` when it has none.
std::string manifest_prefix(const std::string& directory, std::string_view fallback);

}  // namespace datasets::download
