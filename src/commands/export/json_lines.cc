// The `export` to JSON lines, apart from the other ways out so that only this file pays for the
// JSON export engine's header.
#include "commands/export/export.h"

#include "api/stream.h"
#include "export/json_export.h"
#include "export/progress.h"

namespace export_ {

qv::Result<void, api::ApiError> export_json_lines(const cli::Context& ctx, const api::StreamRequest& request,
                                                  const std::optional<std::string>& destination,
                                                  const api::CancellationToken& token) {
  if (destination) return staged_json_export(ctx.client(), request, *destination, token, ctx.files());
  // JSON lines on a terminal go without a progress line between them.
  NoopProgress quiet;
  ExportProgress progress = ExportProgress::on_err(ctx, "exporting");
  DownloadProgress& counter = ctx.out.is_terminal() ? static_cast<DownloadProgress&>(quiet) : progress;
  return stream_json_to_stdout(ctx.client(), request, ctx.out, token, counter);
}

}  // namespace export_
