// The `datasets episodes` membership patches: add, update and remove.
#include "commands/datasets/commands.h"

#include <fmt/core.h>

#include "cli/message.h"
#include "cli/refusals.h"
#include "commands/datasets/records.h"

namespace datasets {

// ---- datasets episodes ----

namespace {

// Shared by the three subcommands. The dataset ID is declared first so that it takes the first
// positional and the episode IDs take the rest.
void declare_ids(cli::Declare& d, DatasetEpisodeMutationArgs& ids) {
  d.positional("DATASET_ID", ids.dataset_id, "");
  d.positionals("EPISODE_ID", ids.episode_ids, "");
}

void declare_pin(cli::Declare& d, DatasetEpisodeMutationArgs& ids, std::optional<std::int32_t>& version) {
  declare_ids(d, ids);
  // One version applies to every ID named. Left unset it stays nullopt, and send_membership_patch
  // then writes each entry as a bare ID string instead of an object with id and version.
  d.i32("--episode-version", version, "EPISODE_VERSION", "Episode version to select for each ID (default: latest)")
      .refuses_hyphen_values();
}

}  // namespace

// Common body of add, update and remove: checks the ID count, sends one patch, then words the
// reply's counts according to the change.
cli::Outcome patch_dataset_episodes(std::optional<std::int32_t> episode_version, const api::QuorvaneClient& client,
                                    const DatasetEpisodeMutationArgs& args, MembershipChange change) {
  constexpr std::size_t kMaxIds = 2000;
  // Checked before anything is sent, on the list as typed, so repeated IDs count: 2000 pass, 2001
  // are refused.
  if (args.episode_ids.size() > kMaxIds) {
    return cli::Outcome::failure(
        fmt::format("At most {} episode IDs can be changed at once (got {}). Split the IDs into "
                    "more than one command.\n",
                    kMaxIds, args.episode_ids.size()));
  }
  auto r = send_membership_patch(client, args.dataset_id, change, args.episode_ids, episode_version);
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
  // already_present is not tested: a reply with 0 added and 3 already present changed nothing in
  // the draft, so no commit is suggested.
  if (r->added != 0 || r->removed != 0 || r->updated != 0) err += commit_hint(args.dataset_id);
  // The first text stays empty; the summary and the hint travel together in the second.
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
  // A removal selects no version, so its entries are sent as bare IDs.
  return patch_dataset_episodes(std::nullopt, ctx.client(), ids, MembershipChange::Remove);
}

}  // namespace datasets
