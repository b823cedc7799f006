// layouts get and layouts list: the two reads.
#include <vector>

#include "api/client.h"
#include "cli/refusals.h"
#include "commands/layouts/commands.h"
#include "records/timestamp.h"

namespace layouts {

void LayoutGetArgs::declare(cli::Declare& d) {
  d.format(format);
  declare_layout_id(d, layout_id);
  d.flag("--include-data", include_data, "INCLUDE_DATA", "Include the layout data in JSON output");
}

cli::Outcome LayoutGetArgs::run(const cli::Context& ctx) const {
  // With an empty updated_since the query leaves updatedSince out, so reading one layout sends
  // includeData alone.
  const LayoutQuery query{include_data, ""};
  auto r = ctx.client().get<Layout>(layout_endpoint(layout_id), query);
  // The layout id is handed over with the error, so the failure can be tied to the layout that was
  // asked for.
  if (!r) return cli::failure_for("layout", layout_id, "Failed to get layout", r.error());
  return records::format_record(*r, format.format);
}

void LayoutListArgs::declare(cli::Declare& d) {
  d.format(format);
  d.flag("--include-data", include_data, "INCLUDE_DATA", "Include each layout's data in JSON output");
  d.text("--updated-since", updated_since, "UPDATED_SINCE", "Only layouts updated since this time (ISO 8601)");
}

cli::Outcome LayoutListArgs::run(const cli::Context& ctx) const {
  // An absent option is parsed as empty text, which succeeds and stays empty. A malformed time
  // ends the command here, before any request is made.
  auto since = records::parse_timestamp(updated_since.value_or(""), "updated since");
  if (!since) return cli::parse_failure("--updated-since", since.error());
  // What is sent is the parser's RFC 3339 text, not what the user typed, and updatedSince is left
  // out when that text is empty.
  const LayoutQuery query{include_data, std::move(since).value()};
  auto r = ctx.client().get<std::vector<Layout>>(kLayoutCollection, query);
  if (!r) return cli::failure("Failed to list layouts", r.error());
  return records::format_output(*r, format.format);
}

}  // namespace layouts
