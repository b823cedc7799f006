// The patch of `events edit`, built from its options.
#include "cli/refusals.h"
#include "commands/events/commands.h"
#include "records/timestamp.h"

namespace events {

// Turns the edit options into a patch without sending anything, or returns the first refusal.
// Property conflicts are checked before metadata, then start, then end. Properties are only
// checked here; EventEditArgs::run fills them in.
qv::Result<EventPatch, std::string> event_patch(const EventEditArgs& args) {
  if (!args.start && !args.end && !args.event_type_id && !args.remove_event_type && !args.clear_metadata &&
      args.metadata.empty() && args.property.empty() && args.remove_property.empty()) {
    return qv::fail(std::string(cli::kNothingToUpdate));
  }
  if (auto refused = custom_properties::check_property_edits(args.property, args.remove_property)) {
    return qv::fail(std::move(*refused));
  }
  EventPatch patch;
  // An empty object is set rather than nothing, so the body carries "metadata":{} and the request
  // asks for a change.
  if (args.clear_metadata) {
    patch.metadata = Metadata{};
  } else if (!args.metadata.empty()) {
    auto pairs = metadata(args.metadata);
    if (!pairs) return qv::fail(std::move(pairs).error());
    patch.metadata = std::move(pairs).value();
  }
  if (args.start) {
    auto start = records::parse_timestamp(*args.start, "start");
    if (!start) return qv::fail(std::move(start).error());
    patch.start = std::move(start).value();
  }
  if (args.end) {
    auto end = records::parse_timestamp(*args.end, "end");
    if (!end) return qv::fail(std::move(end).error());
    patch.end = std::move(end).value();
  }
  if (args.remove_event_type) {
    // Sent as "eventTypeId":"", whereas an option not given leaves the field out of the body.
    patch.event_type_id = "";
  } else {
    patch.event_type_id = args.event_type_id;
  }
  return patch;
}

}  // namespace events
