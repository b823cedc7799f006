// episodes edit's options, local checks and patch, and the messages of refused edits.
#include "commands/episodes/edit.h"

#include <fmt/core.h>

#include "api/text.h"
#include "cli/message.h"
#include "cli/refusals.h"
#include "commands/episodes/commands.h"
#include "properties/custom_properties.h"
#include "records/time_range.h"

namespace episodes {

// Declares the options of a single-episode edit, checks them into a patch, and words the messages
// for refused single and bulk edits. episode_patch works on the parsed arguments alone and returns
// the first failed check's message in place of a patch. It leaves the patch's properties unset
// even when property edits were given, so its caller must fill them in before sending.
void EpisodeEditArgs::declare(cli::Declare& d) {
  d.positional("EPISODE_ID", episode_id, "", cli::parse_id);
  d.list("-p,--property", property, "PROPERTY", custom_properties::kAssignmentHelp);
  d.list("--remove-property", remove_property, "REMOVE_PROPERTY", "Remove a property assignment; repeat for more keys",
         cli::parse_non_blank)
      .refuses_hyphen_values();
  d.i32("--applies-to-version", applies_to_version, "APPLIES_TO_VERSION", "Require this current episode version", 1)
      .refuses_hyphen_values();
  d.text("--start", start, "START", "New start of the episode window (ISO 8601)", cli::parse_non_blank);
  d.text("--end", end, "END", "New end of the episode window (ISO 8601)", cli::parse_non_blank);
  d.list("--add-recording-id", add_recording_id, "ADD_RECORDING_ID", "Add a recording; repeat for more IDs",
         cli::parse_id)
      .refuses_hyphen_values();
  d.list("--remove-recording-id", remove_recording_id, "REMOVE_RECORDING_ID", "Remove a recording; repeat for more IDs",
         cli::parse_id)
      .refuses_hyphen_values();
}

}  // namespace episodes

namespace episodes::edit {

qv::Result<EpisodePatch, std::string> episode_patch(const EpisodeEditArgs& args) {
  // A version is a condition on the edit, not a change, so --applies-to-version 3 on its own still
  // counts as nothing to update.
  if (args.property.empty() && args.remove_property.empty() && args.add_recording_id.empty() &&
      args.remove_recording_id.empty() && !args.start && !args.end) {
    return qv::fail(std::string(cli::kNothingToUpdate));
  }
  if (auto refused = custom_properties::check_property_edits(args.property, args.remove_property)) {
    return qv::fail(std::move(*refused));
  }
  // Ids are compared as exact text: adding a and b while removing b stops at b.
  for (const auto& added : args.add_recording_id) {
    for (const auto& removed : args.remove_recording_id) {
      if (added == removed) {
        return qv::fail(fmt::format("cannot add and remove recording {} in the same edit", added));
      }
    }
  }
  EpisodePatch patch;
  patch.applies_to_version = args.applies_to_version;
  // With both lists empty, recordings stays unset instead of becoming an empty change.
  if (!args.add_recording_id.empty() || !args.remove_recording_id.empty()) {
    patch.recordings = RecordingChanges{args.add_recording_id, args.remove_recording_id};
  }
  // A side not given is passed as empty text, and a time left empty in the patch is omitted from
  // its JSON.
  auto times = records::parse_times(args.start.value_or(""), args.end.value_or(""));
  if (!times) return qv::fail(std::move(times).error());
  patch.start_time = std::move(times->first);
  patch.end_time = std::move(times->second);
  return patch;
}

bool is_episode_not_found(const api::ApiError& error) {
  return error.is_bare_not_found() || api::ascii_iequals(error.text(), "one or more episodes were not found");
}

std::string edit_failure(const api::ApiError& error, std::string_view episode_id, bool applies_to_version_given) {
  const std::string id = cli::terminal_safe(episode_id);
  // Tested before the conflict, so a conflict whose text says the episodes were not found gets
  // this message and no version hint.
  if (is_episode_not_found(error)) return fmt::format("Episode not found: {}\n", id);
  const std::string text = cli::terminal_safe(error.text());
  if (cli::is_conflict(error) && applies_to_version_given) {
    return fmt::format("Failed to edit episode: {}\nRun quorvane episodes get {} to see its latest version.\n", text,
                       id);
  }
  return fmt::format("Failed to edit episode: {}\n", text);
}

std::string bulk_edit_failure(const api::ApiError& error) {
  const std::string text = cli::terminal_safe(error.text());
  // Here the expected versions sit in the file, so the advice needs no flag saying that one was
  // given.
  if (cli::is_conflict(error)) {
    return fmt::format(
        "Failed to edit episodes: {}\nNo edits were applied. Get the conflicting episodes again "
        "and review their changes, then update appliesToVersion in the file before retrying.\n",
        text);
  }
  return fmt::format("Failed to edit episodes: {}\n", text);
}

}  // namespace episodes::edit
