// `datasets episodes`: the member episodes of a dataset version (the membership record around an
// episode and the page the listing endpoints return), the list query, the patch of a draft's
// members, and the add, update, list and remove subcommands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/kit.h"
#include "episode/record.h"
#include "json/record.h"
#include "records/records.h"

namespace datasets {

struct DatasetEpisode {
  std::string added_at;
  std::int64_t added_in_version = 0;
  std::optional<bool> has_missing_recordings;
  episodes::Episode episode;

  // The eleven membership cells, shared with the comparison rows.
  std::vector<std::string> membership_fields() const;

  static constexpr auto json_fields() {
    using D = DatasetEpisode;
    return json::record<D>(
        "DatasetEpisode", json::field("addedAt", &D::added_at), json::field("addedInVersion", &D::added_in_version),
        json::field("hasMissingRecordings", &D::has_missing_recordings), json::field("episode", &D::episode));
  }
  static constexpr auto table_columns() {
    using D = DatasetEpisode;
    using records::col;
    return records::columns<D>(
        col("Episode ID", [](const D& d) { return d.episode.id; }),
        col("Project ID", [](const D& d) { return d.episode.project_id; }),
        col("Start Time", [](const D& d) { return d.episode.start_time; }),
        col("End Time", [](const D& d) { return d.episode.end_time; }),
        col("Recordings", [](const D& d) { return d.episode.recording_ids(); }), col("Added At", &D::added_at),
        col("Added In Version", &D::added_in_version),
        col("Created At", [](const D& d) { return d.episode.created_at; }),
        col("Version", [](const D& d) { return std::to_string(d.episode.version); }),
        col("Latest Version", [](const D& d) { return std::to_string(d.episode.latest_version); }),
        col("Custom Properties", [](const D& d) { return d.episode.property_cell(); }),
        col("Missing Recordings", [](const D& d) -> std::string {
          if (!d.has_missing_recordings) return "";
          return *d.has_missing_recordings ? "true" : "false";
        }));
  }
};

struct DatasetEpisodeListResponse {
  std::vector<DatasetEpisode> episodes;

  static constexpr auto json_fields() {
    return json::page_record<DatasetEpisodeListResponse>(
        "DatasetEpisodeListResponse", json::field("episodes", &DatasetEpisodeListResponse::episodes, json::defaulted));
  }
};

struct DatasetEpisodeListQuery {
  std::optional<std::string> cursor;           // an empty one is sent; the command leaves it out
  std::string end;                             // as typed in the parsed arguments, RFC 3339 when sent
  std::optional<bool> has_missing_recordings;  // false is sent
  std::string include;
  std::int64_t limit = cli::kDefaultListLimit;
  std::string recording_id;
  std::string sort_by;
  std::string sort_order;
  std::string start;                            // as typed in the parsed arguments, RFC 3339 when sent
  std::optional<std::string> properties_query;  // an empty value is sent

  static constexpr auto json_fields() {
    using Q = DatasetEpisodeListQuery;
    return json::request_record<Q>(
        "DatasetEpisodeListQuery", json::field("cursor", &Q::cursor), json::field("end", &Q::end),
        json::field("hasMissingRecordings", &Q::has_missing_recordings), json::field("include", &Q::include),
        json::field("limit", &Q::limit), json::field("recordingId", &Q::recording_id),
        json::field("sortBy", &Q::sort_by), json::field("sortOrder", &Q::sort_order), json::field("start", &Q::start),
        json::field("propertiesQuery", &Q::properties_query));
  }
};

enum class MembershipChange { Add, Update, Remove };

// One entry of a membership patch: the bare id, or the id with the version to select.
struct EpisodeReference {
  std::string id;
  std::optional<std::int32_t> version;
};

// The patch of a draft's members: one key, the change's verb, over the list of references.
struct EpisodesPatchRequest {
  MembershipChange change;
  std::vector<EpisodeReference> references;
};

// ---- the subcommands ----

// `datasets episodes list --version`: a version number or the draft.
struct DatasetVersionSelector {
  enum class Kind { Number, Draft };
  Kind kind = Kind::Number;
  std::int64_t number = 0;
  bool operator==(const DatasetVersionSelector&) const = default;
};

struct DatasetEpisodeMutationArgs {
  std::string dataset_id;
  std::vector<std::string> episode_ids;
};

struct DatasetEpisodeAddArgs {
  static constexpr cli::CommandInfo command{"add", "Add episodes to a dataset as pending changes"};
  DatasetEpisodeMutationArgs ids;
  std::optional<std::int32_t> episode_version;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct DatasetEpisodeUpdateArgs {
  static constexpr cli::CommandInfo command{"update", "Update episode versions selected in the dataset draft"};
  DatasetEpisodeMutationArgs ids;
  std::optional<std::int32_t> episode_version;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct DatasetEpisodeListArgs {
  static constexpr cli::CommandInfo command{"list", "List the episodes in a dataset"};
  cli::FormatArgs format;
  std::string dataset_id;
  DatasetEpisodeListQuery query;  // the window, the include list and the cursor are set when run
  bool include_creation_context = false;
  bool include_recordings = false;
  std::optional<std::string> version_text;  // checked when parsed
  bool include_properties = false;

  std::optional<DatasetVersionSelector> version() const;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct DatasetEpisodeRemoveArgs {
  static constexpr cli::CommandInfo command{"remove", "Remove episodes from a dataset as pending changes"};
  DatasetEpisodeMutationArgs ids;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct DatasetEpisodesCommand {
  static constexpr cli::CommandInfo command{"episodes", "List, add, or remove the episodes in a dataset"};
  using subcommands = cli::subcommands<DatasetEpisodeAddArgs, DatasetEpisodeUpdateArgs, DatasetEpisodeListArgs,
                                       DatasetEpisodeRemoveArgs>;
};

}  // namespace datasets

namespace json {
// Written by hand: the object's one key is the change's verb.
template <>
struct Codec<datasets::EpisodesPatchRequest> {
  static void write(Writer& w, const datasets::EpisodesPatchRequest& r);
};
}  // namespace json

QV_RECORD_EXTERN(datasets::DatasetEpisode);
QV_JSON_EXTERN(datasets::DatasetEpisodeListResponse);
QV_JSON_EXTERN(std::vector<datasets::DatasetEpisode>);
QV_JSON_EXTERN_WRITER(datasets::DatasetEpisodeListQuery);
