// The writes of a run's manifest, stamped with the command's wall clock, for the run's files that
// know the directory only by its text.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "base/result.h"
#include "commands/datasets/download/earlier_run.h"
#include "commands/datasets/download/manifest_records.h"

namespace cli {
struct Context;
}  // namespace cli
namespace datasets {
struct DatasetEpisode;
}  // namespace datasets

namespace datasets::download {

// checkpoint() in ctx.files() at cli::now(ctx).
qv::Result<void, std::error_code> checkpoint_now(const cli::Context& ctx, const std::string& directory,
                                                 Manifest& manifest, std::span<const DatasetEpisode> remaining,
                                                 const EarlierRun& earlier, std::string_view prefix);

// write_manifest() in ctx.files() at cli::now(ctx).
qv::Result<void, std::error_code> write_manifest_now(const cli::Context& ctx, const std::string& directory,
                                                     Manifest& manifest);

}  // namespace datasets::download
