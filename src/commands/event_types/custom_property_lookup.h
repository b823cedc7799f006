// The custom-property key lookup of event types: the event-scoped definitions read with one
// request, only when the output shows the keys.
#pragma once

#include <vector>

#include "api/error.h"
#include "base/result.h"
#include "commands/event_types/custom_property_keys.h"
#include "commands/event_types/records.h"
#include "output.h"

namespace api {
class QuorvaneClient;
}  // namespace api

namespace event_types {

// Reads the event-scoped definitions (one GET) when the keys are needed and fills them in. A
// failure leaves every key absent.
qv::Result<void, api::ApiError> resolve_custom_property_keys(const api::QuorvaneClient& client,
                                                             std::vector<EventType>& types, output::Format format);

}  // namespace event_types
