// `episodes versions`: an episode's version history, its entries and the page of them a list reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/kit.h"
#include "json/record.h"
#include "records/records.h"

namespace episodes {

// GET /v1/episodes/{id}/versions.
struct VersionsQuery {
  // A plain number without an omit mark, so it is sent even at its default, as `limit=50`.
  std::int64_t limit = 50;
  // Left out when unset but sent when set to ""; the list command clears an empty one first.
  std::optional<std::string> cursor;
  // Pairs are sent in this order, for example `limit=10&cursor=c1`.
  static constexpr auto json_fields() {
    return json::record<VersionsQuery>("Query", json::field("limit", &VersionsQuery::limit),
                                       json::field("cursor", &VersionsQuery::cursor));
  }
};

// The reader demands version, createdAt and changedFields; only the two creator fields may be
// missing. Unknown keys are skipped, and key names must match exactly, including case.
struct EpisodeVersion {
  std::int32_t version = 0;
  std::string created_at;
  std::optional<std::string> creator_org_member_id;
  // An empty string and an unset value look alike in the table but not in JSON, where the empty
  // string is written and the unset key is left out.
  std::optional<std::string> creator_api_key_id;
  std::vector<std::string> changed_fields;

  bool operator==(const EpisodeVersion&) const = default;

  // Cells follow this order. The last column goes through a lambda because the list has to be
  // joined into one text first.
  static constexpr auto table_columns() {
    using V = EpisodeVersion;
    using records::col;
    return records::columns<V>(col("Version", &V::version), col("Created At", &V::created_at),
                               col("Creator Member ID", &V::creator_org_member_id),
                               col("Creator API Key ID", &V::creator_api_key_id),
                               col("Changed Fields", [](const V& v) { return v.changed_fields_cell(); }));
  }
  // Names joined by commas without spaces, as in "startTime,properties".
  std::string changed_fields_cell() const;

  // Besides the written key order, this fixes the positions of an entry given as an array:
  // version, createdAt, the two creators, then changedFields.
  static constexpr auto json_fields() {
    using V = EpisodeVersion;
    return json::record<V>(
        "EpisodeVersion", json::field("version", &V::version), json::field("createdAt", &V::created_at),
        json::field("creatorOrgMemberId", &V::creator_org_member_id),
        json::field("creatorApiKeyId", &V::creator_api_key_id), json::field("changedFields", &V::changed_fields));
  }
};

// The key must be present and hold a list; an empty list is a valid page, while null or no key
// fails the read.
struct EpisodeVersionsResponse {
  std::vector<EpisodeVersion> versions;
  static constexpr auto json_fields() {
    return json::record<EpisodeVersionsResponse>("EpisodeVersionsResponse",
                                                 json::field("versions", &EpisodeVersionsResponse::versions));
  }
};

// declare binds the fields to the command line and run reads them, so the parse has to come
// between the two. run is const and leaves the parsed query as it was.
struct EpisodeVersionListArgs {
  static constexpr cli::CommandInfo command{"list", "List episode versions, newest first"};
  cli::FormatArgs format;
  std::string episode_id;
  VersionsQuery query;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

// Holds no arguments of its own; it only groups the subcommands under `versions`.
struct EpisodeVersionsCommand {
  static constexpr cli::CommandInfo command{"versions", "Inspect episode version history"};
  using subcommands = cli::subcommands<EpisodeVersionListArgs>;
};

}  // namespace episodes

QV_RECORD_EXTERN(episodes::EpisodeVersion);
QV_JSON_EXTERN(episodes::EpisodeVersionsResponse);
QV_JSON_EXTERN(std::vector<episodes::EpisodeVersion>);
QV_JSON_EXTERN_WRITER(episodes::VersionsQuery);
