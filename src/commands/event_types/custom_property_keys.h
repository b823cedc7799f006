// The custom-property keys of event types: tables and CSV show an attached property by the key
// of its event-scoped definition.
#pragma once

#include <string>
#include <vector>

#include "api/error.h"
#include "base/result.h"
#include "cli/outcome.h"
#include "commands/event_types/records.h"
#include "json/record.h"
#include "output.h"

namespace event_types {

// One entry of the event-scoped custom-property definitions, as the key lookup reads it.
struct CustomPropertyDefinition {
  std::string id;
  std::string key;
  static constexpr auto json_fields() {
    return json::record<CustomPropertyDefinition>("CustomPropertyDefinition",
                                                  json::field("id", &CustomPropertyDefinition::id),
                                                  json::field("key", &CustomPropertyDefinition::key));
  }
};

// Sets the key of every attached property from the definitions (the last definition of an id
// wins); a property whose id has no definition is left without key.
void apply_custom_property_keys(std::vector<EventType>& types,
                                const std::vector<CustomPropertyDefinition>& definitions);

// Whether rendering `types` in `format` needs the keys: only tables and CSV, and only when some
// type has an attached property.
bool needs_custom_property_keys(const std::vector<EventType>& types, output::Format format);

// The rendered outcome, with the warning of a failed lookup appended to its standard error.
cli::Outcome with_lookup_warning(cli::Outcome outcome, const qv::Result<void, api::ApiError>& lookup);

}  // namespace event_types

// The codec of the definitions' reply, compiled once in records_codecs.cc.
QV_JSON_EXTERN(std::vector<event_types::CustomPropertyDefinition>);
