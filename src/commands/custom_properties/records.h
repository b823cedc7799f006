// Custom-property definitions as the /v1/custom-properties resource exchanges and prints them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.h"
#include "records/records.h"

namespace custom_properties {

struct CustomProperty {
  std::string id;
  std::string key;
  std::string label;
  std::string resource_type;  // held as received: the server decides what is valid
  std::string value_type;
  std::vector<std::string> enum_values;  // absent or null: none
  std::optional<bool> has_associated_data;

  static constexpr auto json_fields() {
    using C = CustomProperty;
    return json::record<C>("CustomProperty", json::field("id", &C::id), json::field("key", &C::key),
                           json::field("label", &C::label), json::field("resourceType", &C::resource_type),
                           json::field("valueType", &C::value_type),
                           json::field("enumValues", &C::enum_values, json::or_default | json::omit_empty),
                           json::field("hasAssociatedData", &C::has_associated_data));
  }
  static constexpr auto table_columns() {
    using C = CustomProperty;
    using records::col;
    return records::columns<C>(col("ID", &C::id), col("Key", &C::key), col("Label", &C::label),
                               col("Resource Type", &C::resource_type), col("Value Type", &C::value_type),
                               col("Enum Values", [](const C& c) { return enum_values_cell(c.enum_values); }),
                               col("Has Associated Data", &C::has_associated_data));
  }
  // The values joined with ", ".
  static std::string enum_values_cell(const std::vector<std::string>& values);
};

// The reply to a create.
struct CustomPropertyIdResponse {
  std::string id;

  static constexpr auto json_fields() {
    return json::record<CustomPropertyIdResponse>("CustomPropertyIdResponse",
                                                  json::field("id", &CustomPropertyIdResponse::id));
  }
};

// The body of a create: every text as given; enumValues only when some are given.
struct CreateCustomPropertyRequest {
  std::string key;
  std::string label;
  std::string resource_type;
  std::string value_type;
  std::vector<std::string> enum_values;

  static constexpr auto json_fields() {
    using R = CreateCustomPropertyRequest;
    return json::record<R>("CreateCustomPropertyRequest", json::field("key", &R::key), json::field("label", &R::label),
                           json::field("resourceType", &R::resource_type), json::field("valueType", &R::value_type),
                           json::field("enumValues", &R::enum_values, json::omit_empty));
  }
};

// The body of a partial edit. An empty list cannot be sent: it leaves the values unchanged.
struct EditCustomPropertyRequest {
  std::optional<std::string> label;
  std::vector<std::string> enum_values;

  static constexpr auto json_fields() {
    using R = EditCustomPropertyRequest;
    return json::record<R>("EditCustomPropertyRequest", json::field("label", &R::label),
                           json::field("enumValues", &R::enum_values, json::omit_empty));
  }
};

struct CustomPropertyListQuery {
  std::optional<std::string> resource_type;

  static constexpr auto json_fields() {
    return json::record<CustomPropertyListQuery>("CustomPropertyListQuery",
                                                 json::field("resourceType", &CustomPropertyListQuery::resource_type));
  }
};

// "/v1/custom-properties/{id}" with the id as one percent-encoded segment.
std::string custom_property_endpoint(std::string_view id);

}  // namespace custom_properties

QV_RECORD_EXTERN(custom_properties::CustomProperty);
QV_JSON_EXTERN(std::vector<custom_properties::CustomProperty>);
QV_JSON_EXTERN(custom_properties::CustomPropertyIdResponse);
QV_JSON_EXTERN_WRITER(custom_properties::CreateCustomPropertyRequest);
QV_JSON_EXTERN_WRITER(custom_properties::EditCustomPropertyRequest);
QV_JSON_EXTERN_WRITER(custom_properties::CustomPropertyListQuery);
