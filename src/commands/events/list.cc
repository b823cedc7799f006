// `events list`: the query fields checked and the page of events.
#include "commands/events/commands.h"

#include <utility>

#include <fmt/core.h>

#include "records/records.h"

namespace events {

// Checks each --query-field value before a query is built or sent, then has list_query turn the
// options into the query and prints the events that come back as one page.
cli::Outcome EventListArgs::run(const cli::Context& ctx) const {
  for (const auto& f : query_field) {
    if (f != "metadata" && f != "properties") {
      return cli::refusal(fmt::format("Invalid --query-field value \"{}\": must be \"metadata\" or \"properties\"", f));
    }
  }
  auto q = list_query(*this, cli::project_or_default(project_id, ctx));
  if (!q) return cli::refusal(q.error());
  auto found = ctx.client().get<std::vector<Event>>("/v1/events", *q);
  if (!found) return cli::failure("Failed to list events", found.error());
  // The limit is read from the built query, so the page is formatted with the number that was
  // sent.
  return records::format_offset_page(*found, format.format, q->limit);
}

}  // namespace events
