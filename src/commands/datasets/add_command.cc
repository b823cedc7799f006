// The `datasets add` command: a new dataset, with episodes in its draft when named.
#include "commands/datasets/commands.h"

#include <fmt/core.h>

#include "cli/message.h"
#include "cli/refusals.h"
#include "commands/datasets/records.h"
#include "output.h"

namespace datasets {

namespace {

// Creates a dataset with one POST built from command-line options. declare binds the options to
// fields; run refuses a blank name or a missing project before any request goes out, then fills
// this body and words the reply for standard error. An empty episode list is left out of the body
// altogether.
struct CreateDatasetRequest {
  std::string project_id;
  std::string name;
  std::optional<std::string> description;
  std::vector<std::string> episode_ids;

  static constexpr auto json_fields() {
    using R = CreateDatasetRequest;
    return json::record<R>("CreateDatasetRequest", json::field("projectId", &R::project_id),
                           json::field("name", &R::name), json::field("description", &R::description),
                           json::field("episodeIds", &R::episode_ids, json::omit_empty));
  }
};

}  // namespace

void DatasetAddArgs::declare(cli::Declare& d) {
  d.text("--description", description, "DESCRIPTION", "Optional display description");
  d.list("--episode-id", episode_id, "EPISODE_ID", "Episode to add to the dataset; repeat to add more", cli::parse_id);
  d.text("--name", name, "NAME", "Display name, unique within the project").required();
  d.project_id(project_id,
               "Project ID (required; defaults to QUORVANE_DEFAULT_PROJECT_ID, then saved "
               "default_project_id; cannot be empty)");
}

cli::Outcome DatasetAddArgs::run(const cli::Context& ctx) const {
  const std::string& display = *name;
  // The name is checked before the project, so a command lacking both reports --name.
  if (cli::is_blank(display)) return cli::empty_refusal("--name");
  auto required = cli::required_project(project_id, ctx, "creating a dataset");
  if (!required) return std::move(required).error();
  const std::string& project = *required;
  CreateDatasetRequest body{project, display, cli::non_empty(description), episode_id};
  auto r = ctx.client().post<CreateDatasetResponse>("/v1/datasets", body);
  if (!r) {
    // Only a 404 that concerns the project gets the short message. One that names an episode falls
    // through to the general failure, which carries the server's text.
    if (r.error().is_not_found_for("project")) {
      return cli::failure_line("Project not found: {}", project);
    }
    return cli::failure("Failed to create dataset", r.error());
  }
  // The id comes from the reply and is printed to a terminal, so it is escaped once here and
  // reused in the commit hint.
  const std::string id = output::escape_terminal_text(r->id);
  std::string err = fmt::format("Dataset created: {}\n", id);
  if (!episode_id.empty()) err += additions(r->counts);
  if (r->counts.added != 0) err += commit_hint(id);
  return cli::Outcome::success({}, std::move(err));
}

}  // namespace datasets
