// The save time a layout's add or edit sends: the one given, or for an edit by a signed-in user,
// now.
#pragma once

#include <optional>
#include <string>

#include "base/result.h"
#include "cli/outcome.h"

namespace cli {
struct Context;
}  // namespace cli

namespace layouts {

// A --saved-at value as RFC 3339 text, or the refusal to print.
qv::Result<std::optional<std::string>, cli::Outcome> given_saved_at(const std::optional<std::string>& saved_at);

// The save time of an edit without --saved-at: now in UTC as RFC 3339 text (seconds always, a
// fraction only when not zero) for a signed-in user, none for an API key, which has no local save
// to speak of. The failure is the text of a time that cannot be written.
qv::Result<std::optional<std::string>, std::string> edit_saved_at_now(const cli::Context& ctx);

}  // namespace layouts
