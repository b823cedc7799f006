#include "cli/refusals.h"

#include <string>

#include "base/utf8.h"
#include "cli/message.h"

namespace cli {

Outcome nothing_to_update() { return Outcome::failure(std::string(kNothingToUpdate) + "\n"); }

Outcome empty_refusal(std::string_view option) { return Outcome::failure(std::string(option) + " cannot be empty\n"); }

bool is_blank(std::string_view text) { return qv::utf8::trim_white_space(text).empty(); }

bool is_not_found(const api::ApiError& error) { return error.kind() == api::ApiError::Kind::NotFound; }

bool is_conflict(const api::ApiError& error) {
  return error.kind() == api::ApiError::Kind::UnexpectedStatus && error.status() == 409;
}

Outcome parse_failure(std::string_view option, std::string_view error) {
  return failure_line("Failed to parse value of {}: {}", option, error);
}

}  // namespace cli
