// The directory of a dataset download and the files in it, named by their text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "base/result.h"

namespace qv {
class FileSystem;
}  // namespace qv

namespace datasets::download {

// Creates the directory and its missing parents; an existing directory is fine.
qv::Result<void, std::error_code> create_download_directory(qv::FileSystem& fs, const std::string& dir);

// The path of `name` in `directory`, joined as paths join.
std::string path_in(const std::string& directory, std::string_view name);

// The whole content of the regular file `name` in `directory`; EFBIG past `max_bytes`.
qv::Result<std::string, std::error_code> read_in(qv::FileSystem& fs, const std::string& directory,
                                                 std::string_view name, std::size_t max_bytes);

// The size of what is at `path`, none when it cannot be looked at.
std::optional<std::uint64_t> size_on_disk(qv::FileSystem& fs, const std::string& path);

}  // namespace datasets::download
