// One entry of an episode's version history, and the reply that holds a page of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.h"
#include "records/records.h"

namespace episodes {

struct EpisodeVersion {
  // Signed 32-bit: a reply with a number above 2147483647 is refused, not cut down to fit.
  std::int32_t version = 0;
  std::string created_at;
  // Unset when the key is absent or null; the table then shows an empty cell, and JSON output
  // leaves the key out.
  std::optional<std::string> creator_org_member_id;
  std::optional<std::string> creator_api_key_id;
  // Kept in the order received, duplicates included. The field is not marked defaulted, so an
  // entry without the key fails the read.
  std::vector<std::string> changed_fields;

  bool operator==(const EpisodeVersion&) const = default;

  // The order here is the order of the cells in a row. The list has no cell form of its own, so a
  // lambda hands over the joined text.
  static constexpr auto table_columns() {
    using V = EpisodeVersion;
    using records::col;
    return records::columns<V>(col("Version", &V::version), col("Created At", &V::created_at),
                               col("Creator Member ID", &V::creator_org_member_id),
                               col("Creator API Key ID", &V::creator_api_key_id),
                               col("Changed Fields", [](const V& v) { return v.changed_fields_cell(); }));
  }
  std::string changed_fields_cell() const;

  // The order of the fields sets the order of the written keys and also the positions when an
  // entry arrives as an array, so moving one changes both.
  static constexpr auto json_fields() {
    using V = EpisodeVersion;
    return json::record<V>(
        "EpisodeVersion", json::field("version", &V::version), json::field("createdAt", &V::created_at),
        json::field("creatorOrgMemberId", &V::creator_org_member_id),
        json::field("creatorApiKeyId", &V::creator_api_key_id), json::field("changedFields", &V::changed_fields));
  }
};

// Unlike the episode list, `versions` is required: a reply without it is an error, not an empty
// history.
struct EpisodeVersionsResponse {
  std::vector<EpisodeVersion> versions;
  static constexpr auto json_fields() {
    return json::record<EpisodeVersionsResponse>("EpisodeVersionsResponse",
                                                 json::field("versions", &EpisodeVersionsResponse::versions));
  }
};

}  // namespace episodes

QV_RECORD_EXTERN(episodes::EpisodeVersion);

// The codecs of the group's exchanges, compiled once in records_codecs.cc.
QV_JSON_EXTERN(episodes::EpisodeVersionsResponse);
QV_JSON_EXTERN(std::vector<episodes::EpisodeVersion>);
