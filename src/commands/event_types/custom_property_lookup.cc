// The custom-property key lookup of event types: one request for the definitions when needed.
#include "commands/event_types/custom_property_lookup.h"

#include <utility>

#include "api/client.h"

namespace event_types {

qv::Result<void, api::ApiError> resolve_custom_property_keys(const api::QuorvaneClient& client,
                                                             std::vector<EventType>& types, output::Format format) {
  if (!needs_custom_property_keys(types, format)) return {};
  auto definitions =
      client.get<std::vector<CustomPropertyDefinition>>("/v1/custom-properties", api::Query{{"resourceType", "event"}});
  if (!definitions) return qv::fail(std::move(definitions).error());
  apply_custom_property_keys(types, *definitions);
  return {};
}

}  // namespace event_types
