// layouts delete and layouts restore, which brings a deleted layout back.
#include "api/client.h"
#include "cli/message.h"
#include "commands/layouts/commands.h"
#include "records/empty_request.h"

namespace layouts {

void LayoutDeleteArgs::declare(cli::Declare& d) { declare_layout_id(d, layout_id); }

cli::Outcome LayoutDeleteArgs::run(const cli::Context& ctx) const {
  // Only success or failure matters here; an empty 200 reply is enough.
  auto r = ctx.client().delete_(layout_endpoint(layout_id));
  if (!r) return cli::failure_for("layout", layout_id, "Failed to delete layout", r.error());
  // The one argument fills both places. In the suggested command an id with a blank is quoted, as
  // in 'l 1'.
  return cli::confirmation("Layout deleted: {0}\nRestore it with quorvane layouts restore {0}", layout_id);
}

void LayoutRestoreArgs::declare(cli::Declare& d) { declare_layout_id(d, layout_id); }

cli::Outcome LayoutRestoreArgs::run(const cli::Context& ctx) const {
  // Any JSON value is accepted and then ignored, but an empty body is an error. The request body
  // is an empty object.
  auto r = ctx.client().post<json::Any>(layout_endpoint(layout_id) + "/restore", records::EmptyRequest{});
  if (!r) return cli::failure_for("layout", layout_id, "Failed to restore layout", r.error());
  return cli::confirmation("Layout restored: {}", layout_id);
}

}  // namespace layouts
