#include "commands/device_tokens/records.h"

#include <fmt/format.h>

#include "api/url.h"

namespace device_tokens {

std::string device_token_endpoint(std::string_view id) {
  return "/v1/device-tokens/" + url::encode_path_segment(id);
}

cli::Outcome device_token_not_found(std::string_view id) {
  return cli::Outcome::failure(fmt::format("Device token not found: {}\n", id));
}

}  // namespace device_tokens
