// `custom-properties edit`: a property's label and enum values changed.
#include "api/client.h"
#include "cli/message.h"
#include "cli/refusals.h"
#include "commands/custom_properties/commands.h"

namespace custom_properties {

// Changes a property's label, its enum values or both with one PATCH. `declare` binds the
// arguments, `run` refuses an edit with nothing in it and otherwise builds the request, and
// `edit_custom_property` sends it. The result comes back to `run`, which turns it into a
// confirmation or a failure message.
void CustomPropertyEditArgs::declare(cli::Declare& d) {
  d.positional("CUSTOM_PROPERTY_ID", custom_property_id, "");
  d.list("--enum-value", enum_value, "ENUM_VALUE",
         "Complete list of allowed enum values, in display order; repeat for each value. It must "
         "include every existing value, so it can only reorder or add values",
         cli::parse_non_blank);
  d.text("--label", label, "LABEL", "New display label", cli::parse_non_blank);
}

cli::Outcome CustomPropertyEditArgs::run(const cli::Context& ctx) const {
  const std::string& id = custom_property_id;
  if (!label && enum_value.empty()) return cli::nothing_to_update();
  auto r = edit_custom_property(ctx.client(), id, EditCustomPropertyRequest{label, enum_value});
  if (!r) return cli::failure_for("custom property", id, "Failed to edit custom property", r.error());
  return cli::confirmation("Custom property updated: {}", id);
}

// Returns the error untouched, leaving the wording to the caller. The reply may be any JSON
// document, but an empty body is a read error.
qv::Result<json::Any, api::ApiError> edit_custom_property(const api::QuorvaneClient& client, const std::string& id,
                                                          const EditCustomPropertyRequest& request) {
  return client.patch<json::Any>(custom_property_endpoint(id), api::Query{}, request);
}

}  // namespace custom_properties
