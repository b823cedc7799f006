// `episodes edit-bulk`: many episodes edited at once from a JSON file, the check of that file, the
// rows the edit returns and the message of a refused one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api/error.h"
#include "base/result.h"
#include "cli/kit.h"
#include "json/record.h"
#include "json/value.h"
#include "records/records.h"

namespace episodes {

struct EpisodeBulkEditArgs {
  static constexpr cli::CommandInfo command{"edit-bulk", "Apply episode edits atomically from a JSON file"};
  cli::FormatArgs format;
  std::string file;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

}  // namespace episodes

namespace episodes::edit {

inline constexpr std::size_t kMaxBulkEdits = 2000;

// The bulk-edit file parsed and checked: an `episodes` array of 1 to 2000 objects with distinct,
// non-blank string ids. What is checked is the parsed document, which is also what is sent.
qv::Result<json::Any, std::string> bulk_edits(std::string_view bytes);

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

// The message of a refused bulk edit; a conflict says that nothing was applied.
std::string bulk_edit_failure(const api::ApiError& error);

}  // namespace episodes::edit

QV_RECORD_EXTERN(episodes::edit::EpisodeEditResult);
QV_JSON_EXTERN(episodes::edit::EpisodeEditsResponse);
QV_JSON_EXTERN(std::vector<episodes::edit::EpisodeEditResult>);
