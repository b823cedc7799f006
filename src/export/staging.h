// The private staging directory of an export beside its destination, and the guard that runs an
// export's work with its allocation and thread failures turned into the export's failure.
#pragma once

#include <filesystem>
#include <functional>
#include <utility>

#include "api/error.h"
#include "base/result.h"

namespace qv {
class FileSystem;
}  // namespace qv

namespace export_ {

// ".quorvane-export-{pid}-{i}" (i from 0 to 99) in the destination's directory, mode 0700.
qv::Result<std::filesystem::path, api::ApiError> create_export_staging(const std::filesystem::path& destination,
                                                                       qv::FileSystem& fs);

// Removes a staging directory when it goes out of scope, however its scope ends.
class StagingGuard {
 public:
  StagingGuard(std::filesystem::path dir, qv::FileSystem& files) : dir_(std::move(dir)), files_(files) {}
  ~StagingGuard();
  StagingGuard(const StagingGuard&) = delete;
  StagingGuard& operator=(const StagingGuard&) = delete;

 private:
  std::filesystem::path dir_;
  qv::FileSystem& files_;
};

// Runs `body`; an allocation that fails ("out of memory") or a thread that cannot start comes back
// as the export's failure rather than leaving the command as an exception.
qv::Result<void, api::ApiError> without_exceptions(const std::function<qv::Result<void, api::ApiError>()>& body);

}  // namespace export_
