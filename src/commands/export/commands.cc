// The `export` command: its options, the platform's export request built from them, and the handler with
// its ways out (a staged, resumable download to a file, JSON lines, or the bytes written straight into
// standard output or a destination that is no regular file).
#include "commands/export/commands.h"

#include <optional>
#include <string_view>
#include <system_error>

#include "api/stream.h"
#include "base/file_system.h"
#include "cli/files.h"
#include "cli/message.h"
#include "cli/seams.h"
#include "cli/transfer.h"
#include "export/download.h"
#include "export/json_export.h"
#include "export/progress.h"
#include "records/project_fallback.h"
#include "runtime.h"

namespace export_command {

using cli::Outcome;

// Turns the export options into one StreamRequest and sends the result along one of three ways.
// JSON is rendered as lines, a regular destination file gets a resumable download, and other
// output receives the raw bytes as they arrive. stream_request does the conversion and checking
// for both the debug line and the real run. export_data then opens the destination, if there is
// one, before it starts a transfer, and swaps in a context whose output is that destination when
// it has to be written straight.
void ExportArgs::declare(cli::Declare& d) {
  d.text("--compression", compression, "COMPRESSION",
         "MCAP chunk compression: zstd, lz4, or \"\" for none (default: lz4)");
  d.text("--device-id", device_id, "DEVICE_ID", "Device ID", cli::parse_id);
  d.text("--device-name", device_name, "DEVICE_NAME", "Device name", cli::parse_non_blank);
  // That start and end belong together is only mentioned in the help here; stream_request enforces
  // it.
  d.timestamp("--end", end, "END", "End time (ISO 8601); give with --start");
  cli::Arg episode = d.text("--episode-id", episode_id, "EPISODE_ID", "Episode ID", cli::parse_id);
  d.i32("--episode-version", episode_version, "EPISODE_VERSION",
        "Episode version to export; requires --episode-id (default: latest)")
      .needs(episode);
  d.flag("--include-attachments", include_attachments, "INCLUDE_ATTACHMENTS", "Include MCAP attachments");
  d.text("--key", key, "KEY", "Recording key", cli::parse_non_blank);
  d.path("-o,--output-file", output_file, "OUTPUT_FILE", "Output file");
  d.text("--output-format", output_format, "OUTPUT_FORMAT",
         "Output format: mcap, bag1, or json (default: mcap); json supports only ros1msg and protobuf schemas");
  d.project_id(project_id);
  d.text("--recording-id", recording_id, "RECORDING_ID", "Recording ID", cli::parse_id);
  d.f64("--replay-lookback-seconds", replay_lookback_seconds, "REPLAY_LOOKBACK_SECONDS",
        "Maximum replay lookback in seconds");
  d.text("--replay-policy", replay_policy, "REPLAY_POLICY", "Replay policy");
  d.text("--session-id", session_id, "SESSION_ID", "Session ID", cli::parse_id);
  d.text("--session-key", session_key, "SESSION_KEY", "Session key", cli::parse_non_blank);
  d.timestamp("--start", start, "START", "Start time (ISO 8601); give with --end");
  d.text("--topics", topics, "TOPICS", "Comma-separated topic list");
}

Outcome ExportArgs::run(const cli::Context& ctx) const { return export_data(ctx, *this); }

std::optional<std::string> ExportArgs::debug_preamble(const runtime::Runtime& rt) const {
  return export_debug_request(rt.default_project_id, *this);
}

namespace {

// The JSON lines of `request` into a staged file at `destination`, or to ctx.out as they render
// with a progress line on ctx.err when ctx.out is not a terminal.
qv::Result<void, api::ApiError> export_json_lines(const cli::Context& ctx, const api::StreamRequest& request,
                                                  const std::optional<std::string>& destination,
                                                  const api::CancellationToken& token) {
  using namespace export_;
  // A destination is still set here only for a regular file; export_data clears it when writing
  // straight, and ctx.out is then that destination.
  if (destination) return staged_json_export(ctx.client(), request, *destination, token, ctx.files());
  // JSON lines on a terminal go without a progress line between them.
  NoopProgress quiet;
  ExportProgress progress = ExportProgress::on_err(ctx, "exporting");
  // The cast gives both branches the same base type, so the reference binds to one of the two
  // objects above without a copy.
  DownloadProgress& counter = ctx.out.is_terminal() ? static_cast<DownloadProgress&>(quiet) : progress;
  return stream_json_to_stdout(ctx.client(), request, ctx.out, token, counter);
}

}  // namespace

// For example, \"/a,,/b,\" splits into \"/a\", \"\", \"/b\" and \"\", and yields /a and /b. Spaces
// around a name are kept.
std::vector<std::string> topic_list(std::string_view text) {
  std::vector<std::string> names;
  while (true) {
    const std::size_t comma = text.find(',');
    // Without a comma, the count is npos and the piece is the whole remaining text; the loop ends
    // after handling it.
    std::string_view piece = text.substr(0, comma);
    if (!piece.empty()) names.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return names;
}

qv::Result<api::StreamRequest, std::string> stream_request(const ExportArgs& args,
                                                           const std::string& default_project_id) {
  api::StreamRequest r;
  r.output_format = args.output_format.value_or("");
  // An empty --output-format therefore means the same as leaving it out.
  if (r.output_format.empty()) r.output_format = "mcap";
  r.recording_id = args.recording_id.value_or("");
  r.recording_key = args.key.value_or("");
  r.episode_id = args.episode_id.value_or("");
  r.episode_version = args.episode_version;
  r.project_id = records::ProjectFallback::or_project(args.project_id, default_project_id);
  r.device_id = args.device_id.value_or("");
  r.device_name = args.device_name.value_or("");
  auto start = export_::request_time(args.start, "start");
  if (!start) return qv::fail(std::move(start).error());
  r.start = *start;
  auto end = export_::request_time(args.end, "end");
  if (!end) return qv::fail(std::move(end).error());
  r.end = *end;
  // Passed on as an optional, unlike the texts above, so that an explicit \"\" (no compression)
  // stays distinct from an option that was not given.
  r.compression_format = args.compression;
  r.include_attachments = args.include_attachments;
  r.replay_policy = args.replay_policy.value_or("");
  r.replay_lookback_seconds = args.replay_lookback_seconds.value_or(0.0);
  if (args.topics) {
    r.topics = topic_list(*args.topics);
    // Reached with a value such as \",\" or \"\", which names nothing. Without this refusal, the
    // empty list would look the same as no --topics at all.
    if (r.topics.empty())
      return qv::fail(std::string("--topics must name at least one topic; omit --topics to export all topics"));
  }
  r.session_id = args.session_id.value_or("");
  r.session_key = args.session_key.value_or("");
  // Runs before the start and end pairing check, so its message wins when both would fail.
  if (auto v = r.validate(); !v) return qv::fail(std::move(v).error());
  if (r.start.has_value() != r.end.has_value()) {
    return qv::fail(std::string("both --start and --end must be specified, or neither"));
  }
  return r;
}

// A request that cannot be built prints no debug line; export_data builds it again through the
// same function and reports the failure there.
std::optional<std::string> export_debug_request(const std::string& default_project_id, const ExportArgs& args) {
  auto request = stream_request(args, default_project_id);
  if (!request) return std::nullopt;
  return "[DEBUG] exporting with request: " + output::terminal_text(request->debug_text()) + "\n";
}

cli::Outcome export_data(const cli::Context& ctx, const ExportArgs& args) {
  auto built = stream_request(args, ctx.default_project_id());
  if (!built) return cli::failure_line("Failed to build request: {}", built.error());
  const api::StreamRequest request = std::move(built).value();
  const std::string& format = request.output_format;
  if (format != "mcap" && format != "bag1" && format != "json") {
    return cli::Outcome::failure("Export failed: invalid format: supply mcap, bag1, or json\n");
  }
  std::optional<std::string> destination = args.output_file;
  // An empty --output-file counts as not given, so the export goes to standard output.
  if (destination && destination->empty()) destination.reset();
  // JSON is text and may go to a terminal; the two binary formats may not.
  const auto refuses = [&format](const cli::OutputWriter& out) { return format != "json" && out.is_terminal(); };
  const auto binary_on_terminal = [] {
    return Outcome::failure("Binary output may screw up your terminal. Please redirect to a pipe or file.\n");
  };
  // Checked before a request is made. A named destination has to be opened first, so its check
  // comes later.
  if (!destination && refuses(ctx.out)) return binary_on_terminal();

  const api::CancellationToken token = ctx.ctrl_c_token();
  // A destination that is no regular file (or is reached through a descriptor) is written
  // straight, as standard output is; a regular one is staged beside its final target.
  std::unique_ptr<qv::File> straight;
  if (destination) {
    // Covers the opening alone, which can block, for instance on a FIFO that has no reader yet. An
    // interrupted open ends as cancelled, not as a failed export.
    const cli::CtrlCInterrupt interrupt(ctx);
    auto opened = ctx.files().open_destination(*destination, interrupt);
    if (!opened) {
      if (opened.error() == std::errc::operation_canceled) return Outcome::cancelled();
      return cli::failure_line("Export failed: {}", api::ApiError::io(opened.error()).text());
    }
    if (opened->straight) {
      straight = std::move(opened->straight);
      // Clearing the path sends the branches below down the standard output route, with out
      // pointing at the opened file.
      destination.reset();
    } else {
      // From here on the path is the one open_destination returned, which need not be the text the
      // user typed.
      destination = opened->replace.string();
    }
  }
  // A descriptor is written as standard output is, pieces sized for a pipe; a file of the seam
  // without one (the test fake's) through its own writes.
  std::optional<cli::FdWriter> fd_out;
  std::optional<cli::FileWriter> file_out;
  // The two optionals above are declared outside the branches so that the writer this pointer may
  // refer to lives until the function returns.
  cli::OutputWriter* out = &ctx.out;
  if (straight && straight->descriptor() >= 0) {
    out = &fd_out.emplace(straight->descriptor());
  } else if (straight) {
    out = &file_out.emplace(*straight);
  }
  // The terminal check again, now for a destination that is itself a terminal, such as /dev/tty.
  if (straight && refuses(*out)) return binary_on_terminal();
  // The same context with only the output replaced, so the JSON and raw byte paths need not know
  // where they write. ctrl_c_once is not among the initializers and is copied separately.
  cli::Context out_ctx{ctx.rt, *out, ctx.err, ctx.clock, ctx.sleeper, ctx.seams};
  out_ctx.ctrl_c_once = ctx.ctrl_c_once;

  qv::Result<void, api::ApiError> done;
  bool file_download = false;
  if (format == "json") {
    done = export_json_lines(out_ctx, request, destination, token);
  } else if (destination) {
    file_download = true;
    export_::ExportProgress progress = export_::ExportProgress::on_err(ctx, "exporting");
    done = export_::resumable_download(request, ctx.client(), *destination, token, progress, false, ctx.files(),
                                       cli::wall_clock(ctx));
  } else {
    // The raw MCAP or bag bytes to standard output (or the destination written straight) as they arrive.
    export_::ExportProgress progress = export_::ExportProgress::on_err(ctx, "exporting");
    auto stream = ctx.client().stream_with_cancellation(request, token);
    // If the stream cannot be opened, nothing is drained and its error takes the same way out as a
    // failed transfer.
    done = stream ? cli::drain_to_output(out_ctx, *stream, &progress) : qv::fail(std::move(stream).error());
  }
  // A write error can surface as late as the close, so a failed close turns success into failure.
  // After an earlier error this step is skipped, which keeps the first cause as the one reported.
  if (done && straight) {
    if (auto closed = straight->close(); !closed) done = qv::fail(api::ApiError::io(closed.error()));
  }
  if (!done) {
    // Cancellation is sorted out first, so Ctrl-C during a transfer does not print \"Export
    // failed\".
    if (done.error().kind() == api::ApiError::Kind::Cancelled) return Outcome::cancelled();
    return cli::failure_line("Export failed: {}", done.error().text());
  }
  // Only the resumable download sets the flag, so JSON staged into a file ends without the extra
  // newline, just like streamed output.
  return Outcome::success({}, file_download ? "\n" : "");
}

}  // namespace export_command

namespace cli {

std::unique_ptr<CommandGroup> make_export_group() { return command<export_command::ExportArgs>(); }

}  // namespace cli
