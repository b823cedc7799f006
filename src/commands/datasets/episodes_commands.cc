// The `datasets episodes` membership patches: add, update and remove.
#include "commands/datasets/commands.h"

#include <fmt/core.h>

#include "cli/message.h"
#include "cli/refusals.h"
#include "commands/datasets/records.h"

namespace datasets {
namespace {

using api::ApiError;

// One entry of a membership patch: the bare id, or the id with the version to select.
struct EpisodeReference {
  std::string id;
  std::optional<std::int32_t> version;
};

struct EpisodesPatchRequest {
  MembershipChange change;
  std::vector<EpisodeReference> references;
};

std::string_view change_word(MembershipChange c) {
  switch (c) {
    case MembershipChange::Add:
      return "add";
    case MembershipChange::Update:
      return "update";
    case MembershipChange::Remove:
      return "remove";
  }
  return "add";
}

}  // namespace
}  // namespace datasets

namespace json {
template <>
struct Codec<datasets::EpisodeReference> {
  static void write(Writer& w, const datasets::EpisodeReference& r) {
    if (!r.version) return w.string(r.id);
    w.begin_object();
    w.key("id");
    w.string(r.id);
    w.key("version");
    w.number(static_cast<std::int64_t>(*r.version));
    w.end_object();
  }
};
template <>
struct Codec<datasets::EpisodesPatchRequest> {
  static void write(Writer& w, const datasets::EpisodesPatchRequest& r) {
    w.begin_object();
    w.key(datasets::change_word(r.change));
    w.begin_array();
    for (const auto& ref : r.references) Codec<datasets::EpisodeReference>::write(w, ref);
    w.end_array();
    w.end_object();
  }
};
}  // namespace json

namespace datasets {

// ---- datasets episodes ----

namespace {

void declare_ids(cli::Declare& d, DatasetEpisodeMutationArgs& ids) {
  d.positional("DATASET_ID", ids.dataset_id, "");
  d.positionals("EPISODE_ID", ids.episode_ids, "");
}

void declare_pin(cli::Declare& d, DatasetEpisodeMutationArgs& ids, std::optional<std::int32_t>& version) {
  declare_ids(d, ids);
  d.i32("--episode-version", version, "EPISODE_VERSION", "Episode version to select for each ID (default: latest)")
      .refuses_hyphen_values();
}

}  // namespace

cli::Outcome patch_dataset_episodes(std::optional<std::int32_t> episode_version, const api::QuorvaneClient& client,
                                    const DatasetEpisodeMutationArgs& args, MembershipChange change) {
  constexpr std::size_t kMaxIds = 2000;
  if (args.episode_ids.size() > kMaxIds) {
    return cli::Outcome::failure(
        fmt::format("At most {} episode IDs can be changed at once (got {}). Split the IDs into "
                    "more than one command.\n",
                    kMaxIds, args.episode_ids.size()));
  }
  EpisodesPatchRequest body{change, {}};
  body.references.reserve(args.episode_ids.size());
  for (const std::string& id : args.episode_ids) body.references.push_back({id, episode_version});
  auto r = client.patch<EpisodesPatchResponse>(dataset_endpoint(args.dataset_id) + "/episodes", api::Query{}, body);
  if (!r) {
    return cli::failure_for("dataset", args.dataset_id, fmt::format("Failed to {} episodes", change_word(change)),
                            r.error());
  }
  std::string err;
  switch (change) {
    case MembershipChange::Remove:
      err = removals(*r, args.episode_ids);
      break;
    case MembershipChange::Update:
      err = updates(*r, args.episode_ids);
      break;
    case MembershipChange::Add:
      err = additions(*r);
      break;
  }
  if (r->added != 0 || r->removed != 0 || r->updated != 0) err += commit_hint(args.dataset_id);
  return cli::Outcome::success({}, std::move(err));
}

void DatasetEpisodeAddArgs::declare(cli::Declare& d) { declare_pin(d, ids, episode_version); }
cli::Outcome DatasetEpisodeAddArgs::run(const cli::Context& ctx) const {
  return patch_dataset_episodes(episode_version, ctx.client(), ids, MembershipChange::Add);
}

void DatasetEpisodeUpdateArgs::declare(cli::Declare& d) { declare_pin(d, ids, episode_version); }
cli::Outcome DatasetEpisodeUpdateArgs::run(const cli::Context& ctx) const {
  return patch_dataset_episodes(episode_version, ctx.client(), ids, MembershipChange::Update);
}

void DatasetEpisodeRemoveArgs::declare(cli::Declare& d) { declare_ids(d, ids); }
cli::Outcome DatasetEpisodeRemoveArgs::run(const cli::Context& ctx) const {
  return patch_dataset_episodes(std::nullopt, ctx.client(), ids, MembershipChange::Remove);
}

}  // namespace datasets
