// The `datasets edit` and `datasets delete` commands.
#include "commands/datasets/commands.h"

#include "cli/message.h"
#include "cli/refusals.h"
#include "commands/datasets/records.h"

namespace datasets {

namespace {

// A description that is left out, cleared (null) or set.
struct EditDatasetRequest {
  // Builds and sends the edit and delete requests for one dataset. Edit checks its options before
  // any request, copies them into EditDatasetRequest and patches the dataset; delete needs only
  // the ID. Both turn a failed call into a message naming the dataset.
  std::optional<std::string> name;
  // The outer optional says whether the field was given, the inner one whether it holds text or
  // null.
  std::optional<std::optional<std::string>> description;

  static constexpr auto json_fields() {
    using R = EditDatasetRequest;
    return json::record<R>("EditDatasetRequest", json::field("name", &R::name),
                           json::field("description", &R::description));
  }
};

}  // namespace

void DatasetEditArgs::declare(cli::Declare& d) {
  d.positional("DATASET_ID", dataset_id, "");
  d.text("--description", description, "DESCRIPTION", "New display description; pass an empty value to clear it");
  d.text("--name", name, "NAME", "New display name, unique within the project");
}

cli::Outcome DatasetEditArgs::run(const cli::Context& ctx) const {
  // A blank name is refused, whereas an empty description is a valid request to clear it.
  if (name && cli::is_blank(*name)) return cli::empty_refusal("--name");
  if (!name && !description) return cli::nothing_to_update();
  EditDatasetRequest body;
  body.name = name;
  if (description) {
    // An empty option assigns an empty inner optional, which sets the outer one. Assigning
    // std::nullopt directly would empty the outer one and lose the request to clear.
    body.description = description->empty() ? std::optional<std::string>() : description;
  }
  auto r = ctx.client().patch<json::Any>(dataset_endpoint(dataset_id), api::Query{}, body);
  if (!r) return cli::failure_for("dataset", dataset_id, "Failed to edit dataset", r.error());
  return cli::confirmation("Dataset updated: {}", dataset_id);
}

void DatasetDeleteArgs::declare(cli::Declare& d) { d.positional("DATASET_ID", dataset_id, ""); }

cli::Outcome DatasetDeleteArgs::run(const cli::Context& ctx) const {
  auto r = ctx.client().delete_(dataset_endpoint(dataset_id));
  if (!r) return cli::failure_for("dataset", dataset_id, "Failed to delete dataset", r.error());
  return cli::confirmation("Dataset deleted: {}", dataset_id);
}

}  // namespace datasets
