// The `include` value of an episode fetch, shared by the episode and dataset-episode queries.
#pragma once

#include <string>

namespace records {

// "recordings", "creationContext", "properties" in this order, as flagged.
std::string episode_include(bool recordings, bool creation_context, bool properties);

}  // namespace records
