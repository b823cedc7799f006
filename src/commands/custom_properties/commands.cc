// The `custom-properties` subcommands: add, delete, edit, get and list of the definitions, and the
// group's factory.
#include "commands/custom_properties/commands.h"

#include <fmt/core.h>

#include "api/client.h"
#include "cli/message.h"
#include "cli/refusals.h"

namespace custom_properties {

// Turns parsed command lines into calls on /v1/custom-properties. In each subcommand, `declare`
// binds flags and positionals to members of the argument struct, and `run` reads those members,
// sends at most one request through the context's client and turns the result into an Outcome.
// Argument checks in `run` come before the request, so a command refused there sends nothing.
// Failures return early; add, edit and delete end in a confirmation, while get and list render the
// received records in the chosen format.
void CustomPropertyAddArgs::declare(cli::Declare& d) {
  d.list("--enum-value", enum_value, "ENUM_VALUE",
         "Allowed value for an enum or multi-enum property; repeat to add more, in display order",
         cli::parse_non_blank);
  d.text("--key", key, "KEY",
         "Key used to set and query the property, such as partNumber (letters, digits, - and _; "
         "cannot be changed later)",
         cli::parse_non_blank)
      .required();
  d.text("--label", label, "LABEL", "Display label", cli::parse_non_blank).required();
  d.text("--resource-type", resource_type, "RESOURCE_TYPE",
         "Resource type the property applies to: device, event, session, or episode", cli::parse_non_blank)
      .required();
  d.text("--value-type", value_type, "VALUE_TYPE",
         "Value type: string, multiline-string, number, boolean, enum, or multi-enum", cli::parse_non_blank)
      .required();
}

cli::Outcome CustomPropertyAddArgs::run(const cli::Context& ctx) const {
  const std::string& type = value_type.value();
  // The comparison is exact and case-sensitive. `multi-enum` without values passes both checks,
  // and so does `Enum`, which is posted as typed; the server then decides.
  if (type == "enum" && enum_value.empty()) {
    return cli::refusal("--value-type enum requires at least one --enum-value");
  }
  if (type != "enum" && type != "multi-enum" && !enum_value.empty()) {
    return cli::refusal(
        fmt::format("--enum-value can only be used with --value-type enum or multi-enum, not {}", type));
  }
  // The dereferences rely on `declare` marking these flags required, since reading an unset
  // optional this way is undefined behaviour. The initialisers are positional and must follow the
  // field order of CreateCustomPropertyRequest.
  const CreateCustomPropertyRequest request{*key, *label, *resource_type, type, enum_value};
  auto created = ctx.client().post<CustomPropertyIdResponse>("/v1/custom-properties", request);
  if (!created) return cli::failure("Failed to create custom property", created.error());
  return cli::confirmation("Custom property created: {}", created->id);
}

void CustomPropertyIdArgs::declare(cli::Declare& d) { d.positional("CUSTOM_PROPERTY_ID", custom_property_id, ""); }

cli::Outcome CustomPropertyIdArgs::run(const cli::Context& ctx) const {
  const std::string& id = custom_property_id;
  auto r = ctx.client().delete_(custom_property_endpoint(id));
  // `failure_for` also gets the noun and the id, so that a 404 about this property can be reported
  // as "Custom property not found: c1" instead of the general failure text.
  if (!r) return cli::failure_for("custom property", id, "Failed to delete custom property", r.error());
  return cli::confirmation("Custom property deleted: {}", id);
}

void CustomPropertyEditArgs::declare(cli::Declare& d) {
  d.positional("CUSTOM_PROPERTY_ID", custom_property_id, "");
  d.list("--enum-value", enum_value, "ENUM_VALUE",
         "Complete list of allowed enum values, in display order; repeat for each value. It must "
         "include every existing value, so it can only reorder or add values",
         cli::parse_non_blank);
  d.text("--label", label, "LABEL", "New display label", cli::parse_non_blank);
}

cli::Outcome CustomPropertyEditArgs::run(const cli::Context& ctx) const {
  const std::string& id = custom_property_id;
  // An empty list counts as not given, because the PATCH body leaves it out; without this check
  // the request would carry no change.
  if (!label && enum_value.empty()) return cli::nothing_to_update();
  // The reply is any JSON document.
  auto r = ctx.client().patch<json::Any>(custom_property_endpoint(id), api::Query{},
                                         EditCustomPropertyRequest{label, enum_value});
  if (!r) return cli::failure_for("custom property", id, "Failed to edit custom property", r.error());
  return cli::confirmation("Custom property updated: {}", id);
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

void CustomPropertyListArgs::declare(cli::Declare& d) {
  d.format(format);
  d.text("--resource-type", resource_type, "RESOURCE_TYPE",
         "Only properties for this resource type: device, event, session, or episode", cli::parse_non_blank);
}

cli::Outcome CustomPropertyListArgs::run(const cli::Context& ctx) const {
  // With no --resource-type the optional stays unset and the request goes to the bare path, which
  // lists every type.
  auto r =
      ctx.client().get<std::vector<CustomProperty>>("/v1/custom-properties", CustomPropertyListQuery{resource_type});
  if (!r) return cli::failure("Failed to list custom properties", r.error());
  return records::format_output(*r, format.format);
}

}  // namespace custom_properties

std::unique_ptr<cli::CommandGroup> cli::make_custom_properties_group() {
  using namespace custom_properties;
  return cli::group<CustomPropertyAddArgs, CustomPropertyIdArgs, CustomPropertyEditArgs, CustomPropertyGetArgs,
                    CustomPropertyListArgs>();
}
