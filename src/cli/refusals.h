// The local refusals and error tests that many commands share, spelled once.
#pragma once

#include <string_view>

#include "api/error.h"
#include "cli/outcome.h"

namespace cli {

// An edit that changes nothing is refused before anything is sent.
inline constexpr std::string_view kNothingToUpdate = "Nothing to update";
Outcome nothing_to_update();

// "{option} cannot be empty\n", exit 1 (e.g. "--name cannot be empty").
Outcome empty_refusal(std::string_view option);

// True when the text is empty or only Unicode white space.
bool is_blank(std::string_view text);

// A 404 reply, whatever resource the server's text names (api::ApiError::is_not_found_for
// matches the name too).
bool is_not_found(const api::ApiError& error);

// A 409 reply: the platform refused the change because of the resource's current state.
bool is_conflict(const api::ApiError& error);

// "Failed to parse value of {option}: {error}\n", exit 1: an option's value that its parser
// refused after the parse (e.g. a --updated-since that is no date), the error escaped.
Outcome parse_failure(std::string_view option, std::string_view error);

}  // namespace cli
