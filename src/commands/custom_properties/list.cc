// `custom-properties list`: the property definitions, all or a resource type's.
#include "api/client.h"
#include "commands/custom_properties/commands.h"

namespace custom_properties {

// Fetches the property definitions, optionally narrowed to one resource type, and prints them in
// the chosen format.
void CustomPropertyListArgs::declare(cli::Declare& d) {
  d.format(format);
  d.text("--resource-type", resource_type, "RESOURCE_TYPE",
         "Only properties for this resource type: device, event, session, or episode", cli::parse_non_blank);
}

cli::Outcome CustomPropertyListArgs::run(const cli::Context& ctx) const {
  // The filter travels as the `resourceType` query parameter and is sent as typed, so the server
  // decides whether it is valid.
  auto r =
      ctx.client().get<std::vector<CustomProperty>>("/v1/custom-properties", CustomPropertyListQuery{resource_type});
  if (!r) return cli::failure("Failed to list custom properties", r.error());
  return records::format_output(*r, format.format);
}

}  // namespace custom_properties
