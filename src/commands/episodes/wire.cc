#include "commands/episodes/wire.h"

#include "api/url.h"

namespace episodes {

std::string episode_endpoint(std::string_view episode_id) {
  return "/v1/episodes/" + url::encode_path_segment(episode_id);
}

}  // namespace episodes
