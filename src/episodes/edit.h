// Editing episodes: the reply records of a bulk edit, the check of a bulk-edit file, and the
// rules that turn a refused edit into its message.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api/error.h"
#include "base/result.h"
#include "json/record.h"
#include "records/records.h"

namespace episodes::edit {

inline constexpr std::size_t kMaxBulkEdits = 2000;

struct EpisodeEditResult {
  std::string id;
  std::int32_t version = 0;

  bool operator==(const EpisodeEditResult&) const = default;
  static constexpr auto table_columns() {
    using R = EpisodeEditResult;
    return records::columns<R>(records::col("ID", &R::id),
                               records::col("Version", [](const R& r) { return std::to_string(r.version); }));
  }
  static constexpr auto json_fields() {
    return json::record<EpisodeEditResult>("EpisodeEditResult",
                                           json::field("id", &EpisodeEditResult::id),
                                           json::field("version", &EpisodeEditResult::version));
  }
};

struct EpisodeEditsResponse {
  std::vector<EpisodeEditResult> episodes;
  static constexpr auto json_fields() {
    return json::record<EpisodeEditsResponse>(
        "EpisodeEditsResponse", json::field("episodes", &EpisodeEditsResponse::episodes));
  }
};

// The bulk-edit file parsed and checked: an `episodes` array of 1 to 2000 objects with distinct,
// non-blank string ids. What is checked is the parsed document, which is also what is sent.
qv::Result<json::Any, std::string> bulk_edits(std::string_view bytes);

// The edit's own not-found answer: a bare 404, or any error reading "one or more episodes were
// not found" (the platform sends that text with other statuses too).
bool is_episode_not_found(const api::ApiError& error);

// The message of a refused single edit; the hint on a version conflict only when a version was
// asked for.
std::string edit_failure(const api::ApiError& error, std::string_view episode_id,
                         bool applies_to_version_given);

// The message of a refused bulk edit; a conflict says that nothing was applied.
std::string bulk_edit_failure(const api::ApiError& error);

}  // namespace episodes::edit
