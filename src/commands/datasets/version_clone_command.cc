// The `datasets versions clone` command: a new dataset from a committed version.
#include <fmt/core.h>

#include "cli/message.h"
#include "cli/refusals.h"
#include "commands/datasets/commands.h"
#include "commands/datasets/records.h"
#include "commands/datasets/versions.h"

namespace datasets {

namespace {

using namespace versions;

// JSON body of the clone request. A false include_history is left out of the body, so the key is
// sent only when the flag was given.
struct CloneRequest {
  std::string name;
  std::optional<std::string> description;
  bool include_history = false;
  static constexpr auto json_fields() {
    using R = CloneRequest;
    return json::record<R>("CloneRequest", json::field("name", &R::name), json::field("description", &R::description),
                           json::field("includeHistory", &R::include_history, json::omit_false));
  }
};

}  // namespace

void DatasetVersionCloneArgs::declare(cli::Declare& d) {
  declare_version(d, dataset_id, version);
  d.text("--description", description, "DESCRIPTION", "Optional display description of the new dataset");
  d.flag("--include-history", include_history, "INCLUDE_HISTORY",
         "Copy the versions up to and including the cloned version");
  d.text("--name", name, "NAME", "Display name of the new dataset, unique within the project").required();
}

// Refuses a blank name, posts to the version's clone path, then turns an error into the most
// specific line that fits it.
cli::Outcome DatasetVersionCloneArgs::run(const cli::Context& ctx) const {
  const std::int64_t v = version;
  // The dereference relies on declare having marked --name as required.
  const std::string& display = *name;
  // This check comes before the post, so a blank name never reaches the server.
  if (cli::is_blank(display)) return cli::empty_refusal("--name");
  CloneRequest body{display, cli::non_empty(description), include_history};
  auto r = ctx.client().post<ClonedDataset>(version_path(dataset_id, v) + "/clone", body);
  if (!r) {
    // A missing dataset or version is reported first; an empty result means another kind of error,
    // which falls through to the conflict test.
    if (auto line = committed_not_found_line(r.error(), dataset_id, v)) return *line;
    // A conflict is taken to mean that the name is already in use.
    if (cli::is_conflict(r.error())) {
      return cli::failure_line("A dataset named {} already exists in this project", cli::quoted_form(display));
    }
    return cli::failure(fmt::format("Failed to clone version {}", v), r.error());
  }
  return cli::Outcome::success({}, cli::message("Dataset created: {}", r->id) +
                                       cli::message("Cloned from version {} of dataset {}", v, dataset_id));
}

}  // namespace datasets
