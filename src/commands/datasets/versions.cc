#include "commands/datasets/versions.h"

#include <fmt/core.h>

#include "commands/datasets/records.h"
#include "records/records.h"

namespace datasets::versions {

std::string pending_changes(std::uint64_t additions, std::uint64_t removals, std::uint64_t updates) {
  std::vector<std::string> parts;
  if (additions != 0) parts.push_back(records::plural(additions, "pending addition"));
  if (removals != 0) parts.push_back(records::plural(removals, "pending removal"));
  if (updates != 0) parts.push_back(records::plural(updates, "pending episode version update"));
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += i + 1 == parts.size() ? " and " : ", ";
    out += parts[i];
  }
  return out;
}

std::string compare_summary(std::uint64_t added, std::uint64_t removed, std::uint64_t changed,
                            const std::optional<std::string>& next) {
  std::string out =
      fmt::format("{} added, {} removed, {} changed\n", records::plural(added, "episode"), removed, changed);
  if (next) {
    out += fmt::format("More changes exist; rerun with --cursor {} to fetch the next page.\n",
                       output::escape_terminal_text(*next));
  }
  return out;
}

std::string restore_summary(const RestoreResponse& reply, std::string_view dataset_id, std::int64_t version) {
  std::string out;
  if (reply.discarded_adds != 0 || reply.discarded_removes != 0 || reply.discarded_updates != 0) {
    out +=
        "Discarded " + pending_changes(reply.discarded_adds, reply.discarded_removes, reply.discarded_updates) + "\n";
  }
  if (reply.added == 0 && reply.removed == 0 && reply.updated == 0) {
    out += fmt::format("The draft matches version {}\n", version);
    return out;
  }
  out += fmt::format("Restored version {} into the draft: {} added, {} removed", version,
                     records::plural(reply.added, "episode"), reply.removed);
  if (reply.updated != 0) out += fmt::format(", {} changed", reply.updated);
  out += '\n';
  out += commit_hint(dataset_id);
  return out;
}

std::string committed_line(const CommitResponse& reply) {
  const DatasetVersion& v = reply.committed;
  std::string changed;
  if (v.changed_episode_count) changed = fmt::format(", {} changed", *v.changed_episode_count);
  std::string draft;
  if (reply.editable_version_number) {
    draft = fmt::format("; version {} is now the draft", *reply.editable_version_number);
  }
  return fmt::format("Committed version {} with {} ({} added, {} removed{}){}\n", v.version_number,
                     records::plural(v.episode_count, "episode"), v.added_episode_count, v.removed_episode_count,
                     changed, draft);
}

}  // namespace datasets::versions
