// The options of every `event-types` subcommand, as each declares them to the kit.
#include "commands/event_types/commands.h"

#include "properties/custom_properties.h"

namespace event_types {

void EventTypeAddArgs::declare(cli::Declare& d) {
  // Unlike the events options, none of these takes a word beginning with "-" as its value.
  d.text("--color", request.color_name, "COLOR", "Color name, such as red", cli::parse_non_blank)
      .refuses_hyphen_values();
  // The parser is a template argument and handles one value at a time: "p1:required" becomes id p1
  // with required set, "p2" becomes id p2 without it.
  d.list<cli::parse_event_type_custom_property>(
       "--custom-property", custom_property, "ID[:required]",
       "Custom property ID to attach, with a :required suffix if events must set it; repeat in "
       "display order")
      .refuses_hyphen_values();
  // The create request holds the name as a plain string with no unset state, so the option has to
  // be given.
  d.text("--name", request.name, "NAME", "Event type name, unique within your organization", cli::parse_non_blank)
      .required()
      .refuses_hyphen_values();
}

void EventTypeIdArgs::declare(cli::Declare& d) { d.positional("EVENT_TYPE_ID", event_type_id, "", cli::parse_id); }

void EventTypeGetArgs::declare(cli::Declare& d) {
  d.format(format);
  d.positional("EVENT_TYPE_ID", event_type_id, "", cli::parse_id);
}

void EventTypeListArgs::declare(cli::Declare& d) { d.format(format); }

void EventTypeEditArgs::declare(cli::Declare& d) {
  d.positional("EVENT_TYPE_ID", event_type_id, "", cli::parse_id);
  // The handle is kept so that --custom-property can exclude this flag. EventTypeEditArgs::run
  // tests the flag first, so without the exclusion any listed properties would be dropped
  // silently.
  const cli::Arg clear = d.plain_flag("--clear-custom-properties", clear_custom_properties,
                                      "Remove every custom property from the event type");
  // Written straight into the optional in request; when the option is absent the field stays unset
  // and is left out of the body.
  d.text("--color", request.color_name, "COLOR", "New color name, such as red", cli::parse_non_blank)
      .refuses_hyphen_values();
  d.list<cli::parse_event_type_custom_property>(
       "--custom-property", custom_property, "ID[:required]",
       "Custom property ID, with a :required suffix if events must set it; replaces the existing "
       "list, so repeat for each property in display order")
      .excludes(clear)
      .refuses_hyphen_values();
  // Not required, unlike in add: an edit may leave the name alone, and run() refuses one that
  // changes nothing.
  d.text("--name", request.name, "NAME", "New name, unique within your organization", cli::parse_non_blank)
      .refuses_hyphen_values();
}

}  // namespace event_types
