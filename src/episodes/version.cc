#include "episodes/version.h"

#include <fmt/format.h>

namespace episodes {

std::vector<std::string> EpisodeVersion::fields() const {
  return {std::to_string(version), created_at, creator_org_member_id.value_or(""),
          creator_api_key_id.value_or(""), fmt::format("{}", fmt::join(changed_fields, ","))};
}

}  // namespace episodes
