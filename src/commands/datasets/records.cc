// The dataset records' codecs and table, and the texts the dataset commands share.
#include "commands/datasets/records.h"

#include <set>

#include <fmt/core.h>

#include "api/url.h"
#include "cli/message.h"
#include "output.h"
#include "records/records.h"

namespace datasets {

namespace {

// Counts each ID once: e1, e1, e2 gives 2. Without this a repeated ID would show up in the summary
// as one that was not changed.
std::uint64_t distinct(const std::vector<std::string>& ids) {
  return std::set<std::string>(ids.begin(), ids.end()).size();
}

// "Removed 3 episodes (2 not in the draft)": the suffix only when fewer changed than were named.
std::string counted_line(std::string_view verb, std::uint64_t count, std::uint64_t requested, std::string_view rest) {
  std::string line = fmt::format("{} {}", verb, records::plural(count, "episode"));
  // The comparison also guards the unsigned subtraction, which would wrap if the reply counted
  // more than were named. With 3 requested and 2 removed the suffix is "(1 not in the draft)".
  if (requested > count) line += fmt::format(" ({} {})", requested - count, rest);
  line += '\n';
  return line;
}

}  // namespace

// No trailing slash: callers append their own, as in "/episodes".
std::string dataset_endpoint(std::string_view dataset_id) {
  return "/v1/datasets/" + url::encode_path_segment(dataset_id);
}

cli::Outcome version_not_found(std::string_view dataset_id, std::int64_t version) {
  return cli::failure_line("Version {} of dataset {} not found", version, dataset_id);
}

// For failures that do not tell which of the two is missing; the text leaves both open.
cli::Outcome dataset_or_version_not_found(std::string_view dataset_id, std::int64_t version) {
  return cli::failure_line("Dataset {} not found, or it has no version {}", dataset_id, version);
}

// Needs no ID list, unlike removals and updates, because the reply itself counts the episodes that
// were already members.
std::string additions(const EpisodesPatchResponse& reply) {
  std::string line = "Added " + records::plural(reply.added, "episode");
  if (reply.already_present != 0) line += fmt::format(" ({} already present)", reply.already_present);
  line += '\n';
  return line;
}

// ids is the list as typed; repeats are dropped here before the reply's count is compared with it.
std::string removals(const EpisodesPatchResponse& reply, const std::vector<std::string>& ids) {
  return counted_line("Removed", reply.removed, distinct(ids), "not in the draft");
}

std::string updates(const EpisodesPatchResponse& reply, const std::vector<std::string>& ids) {
  return counted_line("Updated", reply.updated, distinct(ids), "unchanged");
}

// The ID goes through output::shell_positional because it lands in a command line the user may
// copy.
std::string commit_hint(std::string_view dataset_id) {
  return cli::message("Run quorvane datasets commit {} to commit the draft as a new version.",
                      output::shell_positional(dataset_id));
}

}  // namespace datasets

// These lines match the extern declarations at the end of records.h; a type added to one list
// needs its line in the other. Request types get a writer only, since they are sent and not read
// back.
QV_RECORD_INSTANTIATE(datasets::Dataset);
QV_JSON_INSTANTIATE(datasets::CreateDatasetResponse);
QV_JSON_INSTANTIATE(datasets::EpisodesPatchResponse);
QV_JSON_INSTANTIATE(std::vector<datasets::Dataset>);
QV_JSON_INSTANTIATE_WRITER(datasets::DatasetListQuery);
QV_JSON_INSTANTIATE_WRITER(datasets::CreateDatasetRequest);
QV_JSON_INSTANTIATE_WRITER(datasets::EditDatasetRequest);
QV_JSON_INSTANTIATE_WRITER(datasets::CommitRequest);
