// The save times of layouts add and edit.
#include "commands/layouts/saved_at.h"

#include "cli/context.h"
#include "cli/refusals.h"
#include "cli/seams.h"
#include "records/timestamp.h"
#include "records/utc_date_time.h"
#include "runtime.h"

namespace layouts {

qv::Result<std::optional<std::string>, cli::Outcome> given_saved_at(const std::optional<std::string>& saved_at) {
  // Not given is a success holding no value, which keeps it apart from the error that a malformed
  // time produces.
  if (!saved_at) return std::optional<std::string>();
  auto parsed = records::parse_timestamp(*saved_at, "saved at");
  if (!parsed) return qv::fail(cli::parse_failure("--saved-at", parsed.error()));
  return std::optional<std::string>(std::move(parsed).value());
}

qv::Result<std::optional<std::string>, std::string> edit_saved_at_now(const cli::Context& ctx) {
  // An empty success makes the edit leave savedAt out of its body, since the optional member stays
  // unset.
  if (ctx.rt.uses_api_key()) return std::optional<std::string>();
  // The clock is read through the context rather than directly from the system.
  auto now = records::format_rfc3339(records::utc_date_time(cli::now(ctx)));
  if (!now) return qv::fail(std::move(now).error());
  return std::optional<std::string>(std::move(now).value());
}

}  // namespace layouts
