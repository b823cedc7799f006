// The directory of a dataset download, created with its missing parents, and the files in it.
#include "commands/datasets/download/directory.h"

#include <filesystem>

#include "base/file_system.h"

namespace datasets::download {

// Handles a download directory and its files by path text, reporting errors as values. Creation
// goes through the path's prefixes from the outermost, so each parent exists before its child:
// "a/b/c" tries "a", "a/b", then "a/b/c".
qv::Result<void, std::error_code> create_download_directory(qv::FileSystem& fs, const std::string& dir) {
  std::filesystem::path partial;
  for (const auto& part : std::filesystem::path(dir)) {
    partial /= part;
    // These parts are already joined to the path but name nothing to create.
    if (part.empty() || part == "/" || part == "." || part == "..") continue;
    auto made = fs.create_directory(partial, 0777);
    if (made || made.error() != std::errc::file_exists) {
      if (!made) return made;
      continue;
    }
    // The name being taken does not prove it is a directory, so its kind is checked.
    auto st = fs.stat(partial);
    if (!st) return qv::fail(st.error());
    if (st->kind != qv::FileKind::directory) return qv::fail(std::make_error_code(std::errc::not_a_directory));
  }
  return {};
}

std::string path_in(const std::string& directory, std::string_view name) {
  // An absolute name would replace the directory instead of being joined to it.
  return (std::filesystem::path(directory) / name).string();
}

qv::Result<std::string, std::error_code> read_in(qv::FileSystem& fs, const std::string& directory,
                                                 std::string_view name, std::size_t max_bytes) {
  return fs.read_file(std::filesystem::path(directory) / name, max_bytes);
}

std::optional<std::uint64_t> size_on_disk(qv::FileSystem& fs, const std::string& path) {
  auto st = fs.stat(path);
  // An empty file gives 0, which stays distinct from none.
  if (!st) return std::nullopt;
  return st->size;
}

}  // namespace datasets::download
