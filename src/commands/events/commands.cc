// `events get` and `events delete`, and the refusal line of properties that add and edit share.
#include "commands/events/commands.h"

#include <fmt/core.h>

#include "cli/message.h"
#include "records/records.h"

namespace events {

cli::Outcome property_failure(std::string_view label, const std::string& text) {
  return cli::refusal(fmt::format("{}: {}", label, output::escape_terminal_text(text)));
}

cli::Outcome EventIdArgs::run(const cli::Context& ctx) const {
  auto deleted = ctx.client().delete_(event_endpoint(event_id));
  if (!deleted) return cli::failure_for("event", event_id, "Failed to delete event", deleted.error());
  return cli::confirmation("Event deleted: {}", event_id);
}

cli::Outcome EventGetArgs::run(const cli::Context& ctx) const {
  auto event = ctx.client().get<Event>(event_endpoint(event_id));
  if (!event) return cli::failure_for("event", event_id, "Failed to get event", event.error());
  return records::format_record(*event, format.format);
}

}  // namespace events
