// Custom-property definitions as the /v1/custom-properties resource exchanges and prints them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/outcome.h"
#include "json/record.h"

namespace custom_properties {

struct CustomProperty {
  std::string id;
  std::string key;
  std::string label;
  std::string resource_type;  // held as received: the server decides what is valid
  std::string value_type;
  std::vector<std::string> enum_values;  // absent or null: none
  std::optional<bool> has_associated_data;

  static constexpr std::string_view HEADERS[] = {
      "ID", "Key", "Label", "Resource Type", "Value Type", "Enum Values", "Has Associated Data"};
  std::vector<std::string> fields() const;

  static constexpr auto json_fields() {
    using C = CustomProperty;
    return json::record<C>(
        "CustomProperty", json::field("id", &C::id), json::field("key", &C::key),
        json::field("label", &C::label), json::field("resourceType", &C::resource_type),
        json::field("valueType", &C::value_type),
        json::field("enumValues", &C::enum_values, json::defaulted | json::null_as_default),
        json::field("hasAssociatedData", &C::has_associated_data));
  }
};

// The reply to a create.
struct CustomPropertyIdResponse {
  std::string id;

  static constexpr auto json_fields() {
    return json::record<CustomPropertyIdResponse>("CustomPropertyIdResponse",
                                                  json::field("id", &CustomPropertyIdResponse::id));
  }
};

// "/v1/custom-properties/{id}" with the id as one percent-encoded segment.
std::string custom_property_endpoint(std::string_view id);

// "Custom property not found: {id}" with the id as the user gave it.
cli::Outcome custom_property_not_found(std::string_view id);

}  // namespace custom_properties
