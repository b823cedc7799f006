// Sites as the /v1/sites resource exchanges and prints them, and a site's saved ingest path
// policy revision.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/number.h"
#include "json/record.h"
#include "records/records.h"

namespace sites {

struct Site {
  std::string id;
  std::string name;
  std::string type;  // passed through: the client never reads it
  std::string url;   // empty: the site exposes none
  // Kept as the number read, so 3600.0 is shown back as 3600.0 and 3600 as 3600.
  std::optional<json::Number> retain_recordings_seconds;

  static constexpr auto json_fields() {
    using T = Site;
    return json::record<T>("Site", json::field("id", &T::id), json::field("name", &T::name),
                           json::field("type", &T::type),
                           json::field("url", &T::url, json::defaulted | json::omit_empty),
                           json::field("retainRecordingsSeconds", &T::retain_recordings_seconds));
  }
  static constexpr auto table_columns() {
    using T = Site;
    using records::col;
    return records::columns<T>(col("ID", &T::id), col("Name", &T::name), col("Type", &T::type), col("URL", &T::url),
                               col("Retain Recordings Seconds", [](const T& s) { return s.retain_text(); }));
  }
  // The retention as written in JSON; empty when the site has none.
  std::string retain_text() const;
};

struct PolicyRevision {
  std::int64_t revision = 0;
  std::string created_at;  // as the server wrote it
  json::Any policy;        // null is a value here

  static constexpr auto json_fields() {
    using T = PolicyRevision;
    return json::record<T>("PolicyRevision", json::field("revision", &T::revision),
                           json::field("createdAt", &T::created_at), json::field("policy", &T::policy));
  }
};

struct CreateSiteRequest {
  std::string name;
  std::optional<std::string> type;  // a required option: always given
  std::optional<std::uint64_t> retain_recordings_seconds;

  static constexpr auto json_fields() {
    using R = CreateSiteRequest;
    return json::record<R>("CreateSiteRequest", json::field("name", &R::name), json::field("type", &R::type),
                           json::field("retainRecordingsSeconds", &R::retain_recordings_seconds));
  }
};

// Only what was given: no field can be cleared through it.
struct EditSiteRequest {
  std::optional<std::string> name;
  std::optional<std::uint64_t> retain_recordings_seconds;
  std::optional<std::string> url;

  bool empty() const { return !name && !retain_recordings_seconds && !url; }
  static constexpr auto json_fields() {
    using R = EditSiteRequest;
    return json::record<R>("EditSiteRequest", json::field("name", &R::name),
                           json::field("retainRecordingsSeconds", &R::retain_recordings_seconds),
                           json::field("url", &R::url));
  }
};

// "/v1/sites/{id}" with the id as one percent-encoded segment.
std::string site_endpoint(std::string_view id);
// "/v1/sites/{id}/ingest-path-policy", the id encoded as in site_endpoint.
std::string policy_endpoint(std::string_view id);

}  // namespace sites

QV_RECORD_EXTERN(sites::Site);

// The codecs of the group's exchanges, compiled once in records.cc.
QV_JSON_EXTERN(std::vector<sites::Site>);
QV_JSON_EXTERN_WRITER(sites::CreateSiteRequest);
QV_JSON_EXTERN_WRITER(sites::EditSiteRequest);
QV_JSON_EXTERN(sites::PolicyRevision);
