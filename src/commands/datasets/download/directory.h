// The directory of a dataset download.
#pragma once

#include <filesystem>
#include <system_error>

#include "base/result.h"

namespace qv {
class FileSystem;
}  // namespace qv

namespace datasets::download {

// Creates the directory and its missing parents; an existing directory is fine.
qv::Result<void, std::error_code> create_download_directory(qv::FileSystem& fs, const std::filesystem::path& dir);

}  // namespace datasets::download
