#include "commands/custom_properties/commands.h"

#include "api/client.h"
#include "cli/message.h"

namespace custom_properties {

void CustomPropertyIdArgs::declare(cli::Declare& d) { d.positional("CUSTOM_PROPERTY_ID", custom_property_id, ""); }

cli::Outcome CustomPropertyIdArgs::run(const cli::Context& ctx) const {
  const std::string& id = custom_property_id;
  auto r = ctx.client().delete_(custom_property_endpoint(id));
  if (!r) return cli::failure_for("custom property", id, "Failed to delete custom property", r.error());
  return cli::confirmation("Custom property deleted: {}", id);
}

void CustomPropertyGetArgs::declare(cli::Declare& d) {
  d.format(format);
  d.positional("CUSTOM_PROPERTY_ID", custom_property_id, "");
}

cli::Outcome CustomPropertyGetArgs::run(const cli::Context& ctx) const {
  const std::string& id = custom_property_id;
  auto r = ctx.client().get<CustomProperty>(custom_property_endpoint(id));
  if (!r) return cli::failure_for("custom property", id, "Failed to get custom property", r.error());
  return records::format_record(*r, format.format);
}

}  // namespace custom_properties
