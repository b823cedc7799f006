// The JSON codecs of the group's requests, queries and replies, compiled here once.
#include "commands/custom_properties/records.h"

QV_JSON_INSTANTIATE(custom_properties::CustomPropertyIdResponse);
QV_JSON_INSTANTIATE(std::vector<custom_properties::CustomProperty>);
QV_JSON_INSTANTIATE_WRITER(custom_properties::CreateCustomPropertyRequest);
QV_JSON_INSTANTIATE_WRITER(custom_properties::CustomPropertyListQuery);
QV_JSON_INSTANTIATE_WRITER(custom_properties::EditCustomPropertyRequest);
