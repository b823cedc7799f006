// `recordings list`: the project scope, the device and session filters and the page shown.
#include "commands/recordings/commands.h"

#include "cli/list_scope.h"

namespace recordings {

cli::Outcome RecordingListArgs::run(const cli::Context& ctx) const {
  auto q = cli::scoped_query(ctx, project_id, query);
  if (!q) return std::move(q).error();
  if (without_device) q->device_id = "";
  if (without_session) q->session_id = "";
  auto r = list_recordings(ctx.client(), *q);
  if (!r) return cli::failure("Failed to list recordings", r.error());
  return records::format_offset_page(*r, format.format, q->limit);
}

}  // namespace recordings
