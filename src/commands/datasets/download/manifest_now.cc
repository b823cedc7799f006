// The writes of a run's manifest, stamped with the command's wall clock.
#include "commands/datasets/download/manifest_now.h"

#include "cli/context.h"
#include "cli/seams.h"
#include "commands/datasets/download/manifest_files.h"

namespace datasets::download {

// Reads the clock at the moment of the call, so each checkpoint is stamped with its own time. The
// directory text turns into a path implicitly in the call.
qv::Result<void, std::error_code> checkpoint_now(const cli::Context& ctx, const std::string& directory,
                                                 Manifest& manifest, std::span<const DatasetEpisode> remaining,
                                                 const EarlierRun& earlier, std::string_view prefix) {
  return checkpoint(ctx.files(), directory, manifest, remaining, earlier, prefix, cli::now(ctx));
}

// The manifest is not const because the write sets its `generated_at`, and that new stamp stays in
// it even when the write fails.
qv::Result<void, std::error_code> write_manifest_now(const cli::Context& ctx, const std::string& directory,
                                                     Manifest& manifest) {
  return write_manifest(ctx.files(), directory, manifest, cli::now(ctx));
}

}  // namespace datasets::download
