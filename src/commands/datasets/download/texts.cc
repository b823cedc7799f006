// The --topics list of a dataset download and the lines it prints.
#include "commands/datasets/download/download.h"

#include <fmt/core.h>

#include "base/utf8.h"
#include "cli/message.h"

namespace datasets::download {

// Parses the topic option and formats the messages of a download. topic_list returns nothing both
// when the option is absent and when it holds no topic, so callers see one case for the two. The
// formatters return text and leave the printing to their callers.
std::optional<std::vector<std::string>> topic_list(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::vector<std::string> topics;
  std::string_view rest = *text;
  while (true) {
    std::size_t comma = rest.find(',');
    // Without a comma `comma` is npos, and substr then takes the whole remainder.
    std::string_view piece = qv::utf8::trim_white_space(rest.substr(0, comma));
    // "a, ,b," gives "a" and "b".
    if (!piece.empty()) topics.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (topics.empty()) return std::nullopt;
  return topics;
}

std::string incomplete_version_message(std::string_view dataset_id, std::int64_t version, std::uint64_t count) {
  return fmt::format(
      "Version {} can't be downloaded: {} {} recordings that are no longer available.\n"
      "Select another version with --version, or remove the affected episodes from the dataset "
      "and commit a new version.\n"
      "List them with: quorvane datasets episodes list {} --version {} --has-missing-recordings\n",
      version, count, count == 1 ? "episode has" : "episodes have", cli::terminal_safe(dataset_id), version);
}

std::string summary(const SummaryCounts& counts, std::string_view directory) {
  return fmt::format("Downloaded {} of {} episodes to {} ({} failed)\n", counts.downloaded, counts.total,
                     cli::terminal_safe(directory), counts.failed);
}

std::string not_attempted_line(std::uint64_t count, std::string_view reason) {
  // `reason` goes in as it is, so the caller has to escape it first, as run_episodes does.
  return fmt::format("{} more {} not attempted: {}\n", count, count == 1 ? "episode" : "episodes", reason);
}

}  // namespace datasets::download
