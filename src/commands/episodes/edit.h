// Editing episodes: the reply records of a bulk edit, the check of a bulk-edit file, and the
// rules that turn a refused edit into its message.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/error.h"
#include "base/result.h"
#include "cli/outcome.h"
#include "commands/episodes/bulk_edits.h"
#include "json/record.h"
#include "records/records.h"

namespace cli {
struct Context;
}  // namespace cli

namespace episodes {
struct EpisodeBulkEditArgs;
struct EpisodeEditArgs;
}  // namespace episodes

namespace episodes::edit {

// Recordings to add to and remove from an episode.
struct RecordingChanges {
  std::vector<std::string> add;
  std::vector<std::string> remove;
  static constexpr auto json_fields() {
    return json::record<RecordingChanges>("RecordingChanges",
                                          json::field("add", &RecordingChanges::add, json::omit_empty),
                                          json::field("remove", &RecordingChanges::remove, json::omit_empty));
  }
};

// PATCH /v1/episodes/{id}: an absent key leaves that part alone; a property set to null is
// removed.
struct EpisodePatch {
  std::optional<std::int32_t> applies_to_version;
  std::string start_time;
  std::string end_time;
  std::optional<RecordingChanges> recordings;
  std::optional<std::map<std::string, json::Any>> properties;
  static constexpr auto json_fields() {
    using P = EpisodePatch;
    return json::record<P>("EpisodePatch", json::field("appliesToVersion", &P::applies_to_version),
                           json::field("startTime", &P::start_time, json::omit_empty),
                           json::field("endTime", &P::end_time, json::omit_empty),
                           json::field("recordings", &P::recordings), json::field("properties", &P::properties));
  }
};

struct EpisodeEditResult {
  std::string id;
  std::int32_t version = 0;

  bool operator==(const EpisodeEditResult&) const = default;
  static constexpr auto table_columns() {
    using R = EpisodeEditResult;
    return records::columns<R>(records::col("ID", &R::id), records::col("Version", &R::version));
  }
  static constexpr auto json_fields() {
    return json::record<EpisodeEditResult>("EpisodeEditResult", json::field("id", &EpisodeEditResult::id),
                                           json::field("version", &EpisodeEditResult::version));
  }
};

struct EpisodeEditsResponse {
  std::vector<EpisodeEditResult> episodes;
  static constexpr auto json_fields() {
    return json::record<EpisodeEditsResponse>("EpisodeEditsResponse",
                                              json::field("episodes", &EpisodeEditsResponse::episodes));
  }
};

// The local checks of an edit, in order (a change is given, properties, recordings, start, end),
// and the patch they allow, still without its typed properties.
qv::Result<EpisodePatch, std::string> episode_patch(const EpisodeEditArgs& args);

// episodes edit: the checks, then the property definitions when needed, then the PATCH.
cli::Outcome edit_episode(const cli::Context& ctx, const EpisodeEditArgs& args);

// episodes edit-bulk: the file read and checked, then one PATCH of the whole document.
cli::Outcome edit_episodes(const cli::Context& ctx, const EpisodeBulkEditArgs& args);

// The edit's own not-found answer: a bare 404, or any error reading "one or more episodes were
// not found" (the platform sends that text with other statuses too).
bool is_episode_not_found(const api::ApiError& error);

// The message of a refused single edit; the hint on a version conflict only when a version was
// asked for.
std::string edit_failure(const api::ApiError& error, std::string_view episode_id, bool applies_to_version_given);

// The message of a refused bulk edit; a conflict says that nothing was applied.
std::string bulk_edit_failure(const api::ApiError& error);

}  // namespace episodes::edit

QV_RECORD_EXTERN(episodes::edit::EpisodeEditResult);

// The codecs of the group's exchanges, compiled once in records_codecs.cc.
QV_JSON_EXTERN(episodes::edit::EpisodeEditsResponse);
QV_JSON_EXTERN(std::vector<episodes::edit::EpisodeEditResult>);
QV_JSON_EXTERN_WRITER(episodes::edit::EpisodePatch);
QV_JSON_EXTERN_WRITER(episodes::edit::RecordingChanges);
