// The directory of a dataset download, created with its missing parents.
#include "commands/datasets/download/directory.h"

#include "base/file_system.h"

namespace datasets::download {

qv::Result<void, std::error_code> create_download_directory(qv::FileSystem& fs, const std::filesystem::path& dir) {
  std::filesystem::path partial;
  for (const auto& part : dir) {
    partial /= part;
    if (part.empty() || part == "/" || part == "." || part == "..") continue;
    auto made = fs.create_directory(partial, 0777);
    if (made || made.error() != std::errc::file_exists) {
      if (!made) return made;
      continue;
    }
    auto st = fs.stat(partial);
    if (!st) return qv::fail(st.error());
    if (st->kind != qv::FileKind::directory) return qv::fail(std::make_error_code(std::errc::not_a_directory));
  }
  return {};
}

}  // namespace datasets::download
