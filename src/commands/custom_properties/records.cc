// The definitions' enum cell and path, and the codecs of the group's records and the definition table, compiled once.
#include "commands/custom_properties/records.h"

#include "api/url.h"

namespace custom_properties {

std::string CustomProperty::enum_values_cell(const std::vector<std::string>& values) {
  return records::join(values, ", ");
}

std::string custom_property_endpoint(std::string_view id) {
  return "/v1/custom-properties/" + url::encode_path_segment(id);
}

}  // namespace custom_properties

QV_RECORD_INSTANTIATE(custom_properties::CustomProperty);
QV_JSON_INSTANTIATE(std::vector<custom_properties::CustomProperty>);
QV_JSON_INSTANTIATE(custom_properties::CustomPropertyIdResponse);
QV_JSON_INSTANTIATE_WRITER(custom_properties::CreateCustomPropertyRequest);
QV_JSON_INSTANTIATE_WRITER(custom_properties::EditCustomPropertyRequest);
QV_JSON_INSTANTIATE_WRITER(custom_properties::CustomPropertyListQuery);
