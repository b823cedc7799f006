// The `export` handler and its ways out: a staged, resumable download to a file, JSON lines, or
// the bytes to standard output as they arrive.
#include "commands/export/export.h"

#include "api/stream.h"
#include "cli/message.h"
#include "cli/seams.h"
#include "cli/transfer.h"
#include "export/download.h"

namespace export_ {

// Bad options, an unknown format and binary output to a terminal are refused before a transfer
// starts. One of three branches then fills done, and the code after them turns it into the outcome
// in one place.
cli::Outcome export_data(const cli::Context& ctx, const cli::ExportArgs& args) {
  auto built = stream_request(args, ctx.default_project_id());
  if (!built) return cli::failure_line("Failed to build request: {}", built.error());
  const api::StreamRequest request = std::move(built).value();
  const std::string& format = request.output_format;
  if (format != "mcap" && format != "bag1" && format != "json") {
    return cli::Outcome::failure("Export failed: invalid format: supply mcap, bag1, or json\n");
  }
  std::optional<std::string> destination = args.output_file;
  // An empty path counts as no path, so the code below has a single form of "no file" to test.
  if (destination && destination->empty()) destination.reset();
  // JSON is text and may go to a terminal; mcap and bag1 need a file or a redirected output.
  if (!destination && format != "json" && ctx.out.is_terminal()) {
    return cli::Outcome::failure("Binary output may screw up your terminal. Please redirect to a pipe or file.\n");
  }

  const api::CancellationToken token = ctx.ctrl_c_token();
  qv::Result<void, api::ApiError> done;
  bool file_download = false;
  if (format == "json") {
    done = export_json_lines(ctx, request, destination, token);
  } else if (destination) {
    file_download = true;
    ExportProgress progress = ExportProgress::on_err(ctx, "exporting");
    done = resumable_download(request, ctx.client(), *destination, token, progress, false, ctx.files(),
                              [&ctx] { return cli::now(ctx); });
  } else {
    // The raw MCAP or bag bytes to standard output as they arrive.
    ExportProgress progress = ExportProgress::on_err(ctx, "exporting");
    auto stream = ctx.client().stream_with_cancellation(request, token);
    // A stream that fails to open leaves its error in done, just as a failure while draining does.
    done = stream ? cli::drain_to_output(ctx, *stream, &progress) : qv::fail(std::move(stream).error());
  }
  if (!done) {
    // Cancellation gets an outcome of its own, without the "Export failed" text.
    if (done.error().kind() == api::ApiError::Kind::Cancelled) return cli::Outcome::cancelled();
    return cli::failure_line("Export failed: {}", done.error().text());
  }
  // The flag is set only by the resumable download, so JSON and raw output add no newline.
  return cli::Outcome::success({}, file_download ? "\n" : "");
}

}  // namespace export_
