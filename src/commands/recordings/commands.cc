// `recordings get` and `delete`, and the path of one recording.
#include "commands/recordings/commands.h"

#include "api/url.h"
#include "cli/message.h"

namespace recordings {

std::string recording_path(const std::string& id) { return "/v1/recordings/" + url::encode_path_segment(id); }

cli::Outcome RecordingDeleteArgs::run(const cli::Context& ctx) const {
  auto r = ctx.client().delete_(recording_path(id));
  if (!r) return cli::failure_for("recording", id, "Failed to delete recording", r.error());
  return cli::confirmation("Recording deleted: {}", id);
}

cli::Outcome RecordingGetArgs::run(const cli::Context& ctx) const {
  auto r = ctx.client().get<Recording>(recording_path(id));
  if (!r) return cli::failure_for("recording", id, "Failed to get recording", r.error());
  return records::format_record(*r, format.format);
}

}  // namespace recordings
