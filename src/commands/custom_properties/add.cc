// `custom-properties add`: a property definition created, its enum values checked first.
#include <fmt/core.h>

#include "api/client.h"
#include "cli/message.h"
#include "commands/custom_properties/commands.h"

namespace custom_properties {

// Creates a custom property definition from the command's flags. declare marks the key, label,
// resource type and value type as required; run checks the value type against the enum values,
// posts one request and prints the ID from the reply. Both refusals come before the post, so a bad
// combination sends nothing.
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
  // Relies on the parser having enforced required() in declare, as do the dereferences in the
  // request below.
  const std::string& type = value_type.value();
  // This applies to enum alone; multi-enum without values passes both checks and is sent.
  if (type == "enum" && enum_value.empty()) {
    return cli::refusal("--value-type enum requires at least one --enum-value");
  }
  // For example, number with one --enum-value is refused, and the message names number.
  if (type != "enum" && type != "multi-enum" && !enum_value.empty()) {
    return cli::refusal(
        fmt::format("--enum-value can only be used with --value-type enum or multi-enum, not {}", type));
  }
  // Filled by position, so the order here must match the request's members.
  const CreateCustomPropertyRequest request{*key, *label, *resource_type, type, enum_value};
  auto created = ctx.client().post<CustomPropertyIdResponse>("/v1/custom-properties", request);
  if (!created) return cli::failure("Failed to create custom property", created.error());
  return cli::confirmation("Custom property created: {}", created->id);
}

}  // namespace custom_properties
