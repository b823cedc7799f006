// The `event-types` subcommands: add, delete, edit, get and list, the --custom-property values they
// take, the key lookup that get and list show, and the group's factory.
#include "commands/event_types/commands.h"

#include <optional>
#include <unordered_map>
#include <utility>

#include <fmt/core.h>

#include "api/client.h"
#include "base/utf8.h"
#include "cli/message.h"
#include "cli/refusals.h"
#include "records/records.h"

namespace cli {

ValueResult<EventTypeCustomPropertyArg> parse_event_type_custom_property(std::string_view raw) {
  // Checked before the text is cut or trimmed, and reported as its own kind of error, apart from a
  // blank id.
  if (!qv::utf8::valid(raw)) return qv::fail(ValueError::utf8());
  constexpr std::string_view kSuffix = ":required";
  EventTypeCustomPropertyArg out;
  std::string_view id = raw;
  // The match is case-sensitive and made once: "p1:Required" is all id, and "p1:required:required"
  // gives the id "p1:required" with required set.
  if (id.ends_with(kSuffix)) {
    out.required = true;
    id.remove_suffix(kSuffix.size());
  }
  // Trimming after the cut also removes space in front of the suffix: "  p1  :required" gives
  // "p1".
  id = qv::utf8::trim_white_space(id);
  // Reached by blank input and by a bare ":required", whose id is empty once the suffix is gone.
  if (id.empty()) return qv::fail(ValueError::invalid("cannot be empty"));
  out.id = std::string(id);
  return out;
}

}  // namespace cli

namespace event_types {
namespace {

// The resource's name in failure lines.
constexpr std::string_view kResource = "event type";

// Joins the definitions to the attached properties by id, through a map so that the definitions
// are scanned once however many types there are.
void apply_custom_property_keys(std::vector<EventType>& types,
                                const std::vector<CustomPropertyDefinition>& definitions) {
  std::unordered_map<std::string, std::string> keys;
  // Overwriting is what makes the last definition of an id win; a plain insert would keep the
  // first.
  for (const auto& d : definitions) keys.insert_or_assign(d.id, d.key);
  for (auto& type : types) {
    for (auto& p : type.custom_properties) {
      const auto it = keys.find(p.id);
      // Assigned in both cases, so a key already present does not outlive a missing definition. An
      // empty key from the server stays an empty string, which is displayed as such, unlike an
      // absent key, for which the id is shown.
      p.key = it == keys.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
  }
}

// Only tables and CSV show the keys, and only when some type has an attached property.
bool needs_custom_property_keys(const std::vector<EventType>& types, output::Format format) {
  if (format == output::Format::json) return false;
  for (const auto& type : types) {
    if (!type.custom_properties.empty()) return true;
  }
  return false;
}

}  // namespace

std::vector<EventTypeCustomProperty> custom_properties(const std::vector<cli::EventTypeCustomPropertyArg>& args) {
  std::vector<EventTypeCustomProperty> out;
  out.reserve(args.size());
  // The key is left absent, and so does not appear in the request body, which carries id and
  // required alone.
  for (const auto& a : args) out.push_back({a.id, a.required, std::nullopt});
  return out;
}

qv::Result<void, api::ApiError> resolve_custom_property_keys(const api::QuorvaneClient& client,
                                                             std::vector<EventType>& types, output::Format format) {
  // A skipped lookup counts as success, so callers add no warning for it.
  if (!needs_custom_property_keys(types, format)) return {};
  auto definitions =
      client.get<std::vector<CustomPropertyDefinition>>("/v1/custom-properties", api::Query{{"resourceType", "event"}});
  // Returns before `types` is touched, so the records can still be shown, with ids in place of
  // keys.
  if (!definitions) return qv::fail(std::move(definitions).error());
  apply_custom_property_keys(types, *definitions);
  return {};
}

// Changes standard error alone: the output and the exit code stay as rendered, so a failed lookup
// does not fail the command.
cli::Outcome with_lookup_warning(cli::Outcome outcome, const qv::Result<void, api::ApiError>& lookup) {
  if (!lookup) {
    // The error text may quote the server's reply, so control characters in it are escaped before
    // they reach the terminal.
    outcome.stderr_text += fmt::format("Showing custom property IDs; failed to load their keys: {}\n",
                                       output::escape_terminal_text(lookup.error().text()));
  }
  return outcome;
}

void EventTypeAddArgs::declare(cli::Declare& d) {
  // Unlike the events options, none of these takes a word beginning with "-" as its value.
  d.text("--color", request.color_name, "COLOR", "Color name, such as red", cli::parse_non_blank)
      .refuses_hyphen_values();
  d.list<cli::parse_event_type_custom_property>(
       "--custom-property", custom_property, "ID[:required]",
       "Custom property ID to attach, with a :required suffix if events must set it; repeat in "
       "display order")
      .refuses_hyphen_values();
  d.text("--name", request.name, "NAME", "Event type name, unique within your organization", cli::parse_non_blank)
      .required()
      .refuses_hyphen_values();
}

cli::Outcome EventTypeAddArgs::run(const cli::Context& ctx) const {
  CreateEventTypeRequest body = request;
  body.custom_properties = custom_properties(custom_property);
  auto created = ctx.client().post<EventTypeIdResponse>("/v1/event-types", body);
  if (!created) return cli::failure("Failed to create event type", created.error());
  // The id is the server's: keep it from steering the terminal.
  return cli::confirmation("Event type created: {}", created->id);
}

// parse_id trims the id, so " t1 " and "t1" address the same event type.
void EventTypeIdArgs::declare(cli::Declare& d) { d.positional("EVENT_TYPE_ID", event_type_id, "", cli::parse_id); }

cli::Outcome EventTypeIdArgs::run(const cli::Context& ctx) const {
  auto deleted = ctx.client().delete_(event_type_endpoint(event_type_id));
  if (!deleted) {
    // Unlike cli::failure, this can answer with "Event type not found: <id>" when the error says
    // so, which is why it needs the resource name and the id.
    return cli::failure_for(kResource, event_type_id, "Failed to delete event type", deleted.error());
  }
  return cli::confirmation("Event type deleted: {}", event_type_id);
}

void EventTypeEditArgs::declare(cli::Declare& d) {
  d.positional("EVENT_TYPE_ID", event_type_id, "", cli::parse_id);
  // Declared ahead of --custom-property because that option needs this handle to exclude it.
  const cli::Arg clear = d.plain_flag("--clear-custom-properties", clear_custom_properties,
                                      "Remove every custom property from the event type");
  d.text("--color", request.color_name, "COLOR", "New color name, such as red", cli::parse_non_blank)
      .refuses_hyphen_values();
  d.list<cli::parse_event_type_custom_property>(
       "--custom-property", custom_property, "ID[:required]",
       "Custom property ID, with a :required suffix if events must set it; replaces the existing "
       "list, so repeat for each property in display order")
      .excludes(clear)
      .refuses_hyphen_values();
  d.text("--name", request.name, "NAME", "New name, unique within your organization", cli::parse_non_blank)
      .refuses_hyphen_values();
}

// Builds the body from a copy, since the parsed arguments are const here. Properties have three
// states: unset leaves the server's list alone, an empty list clears it, and a filled list
// replaces it.
cli::Outcome EventTypeEditArgs::run(const cli::Context& ctx) const {
  EditEventTypeRequest body = request;
  if (clear_custom_properties) {
    // Engages the optional with an empty list, sent as "customProperties":[]. Leaving it unset
    // would drop the field and clear nothing.
    body.custom_properties.emplace();
  } else if (!custom_property.empty()) {
    body.custom_properties = custom_properties(custom_property);
  }
  // Must follow the property step: with --clear-custom-properties alone, the body has nothing in
  // it until then. A truly empty edit ends here without a request.
  if (body.empty()) return cli::nothing_to_update();
  // The reply is decoded although its id is not used, so a successful status with no `id` in the
  // body still counts as a failure.
  auto edited = ctx.client().patch<EventTypeIdResponse>(event_type_endpoint(event_type_id), api::Query{}, body);
  if (!edited) {
    return cli::failure_for(kResource, event_type_id, "Failed to edit event type", edited.error());
  }
  return cli::confirmation("Event type updated: {}", event_type_id);
}

void EventTypeGetArgs::declare(cli::Declare& d) {
  d.format(format);
  d.positional("EVENT_TYPE_ID", event_type_id, "", cli::parse_id);
}

cli::Outcome EventTypeGetArgs::run(const cli::Context& ctx) const {
  auto found = ctx.client().get<EventType>(event_type_endpoint(event_type_id));
  if (!found) return cli::failure_for(kResource, event_type_id, "Failed to get event type", found.error());
  // The lookup works on a list, so the single record is wrapped in one and taken out again for
  // rendering.
  std::vector<EventType> types{std::move(found).value()};
  // Runs before rendering, which reads the keys it fills in; a failure is held until the output
  // exists to attach the warning to.
  const auto lookup = resolve_custom_property_keys(ctx.client(), types, format.format);
  return with_lookup_warning(records::format_record(types.front(), format.format), lookup);
}

void EventTypeListArgs::declare(cli::Declare& d) { d.format(format); }

cli::Outcome EventTypeListArgs::run(const cli::Context& ctx) const {
  auto found = ctx.client().get<std::vector<EventType>>("/v1/event-types");
  if (!found) return cli::failure("Failed to list event types", found.error());
  // One lookup serves the whole list, and it writes the keys into the fetched records in place.
  const auto lookup = resolve_custom_property_keys(ctx.client(), *found, format.format);
  return with_lookup_warning(records::format_output(*found, format.format), lookup);
}

}  // namespace event_types

std::unique_ptr<cli::CommandGroup> cli::make_event_types_group() {
  using namespace event_types;
  // EventTypeIdArgs is the `delete` subcommand; the other types carry their command's name.
  return cli::group<EventTypeAddArgs, EventTypeIdArgs, EventTypeEditArgs, EventTypeGetArgs, EventTypeListArgs>();
}
