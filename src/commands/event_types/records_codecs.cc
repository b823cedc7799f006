// The JSON codecs of the group's replies, compiled here once.
#include "commands/event_types/custom_property_keys.h"
#include "commands/event_types/records.h"

QV_JSON_INSTANTIATE(event_types::EventTypeIdResponse);
QV_JSON_INSTANTIATE(std::vector<event_types::CustomPropertyDefinition>);
QV_JSON_INSTANTIATE(std::vector<event_types::EventType>);
QV_JSON_INSTANTIATE(std::vector<event_types::EventTypeCustomProperty>);
