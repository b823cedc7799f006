// The site records' codecs and table, compiled once, with the group's exchanges and paths.
#include "commands/sites/records.h"

#include "api/url.h"

namespace sites {

std::string Site::retain_text() const {
  return retain_recordings_seconds ? json::to_text(*retain_recordings_seconds) : std::string();
}

std::string site_endpoint(std::string_view id) { return "/v1/sites/" + url::encode_path_segment(id); }

std::string policy_endpoint(std::string_view id) { return site_endpoint(id) + "/ingest-path-policy"; }

}  // namespace sites

QV_RECORD_INSTANTIATE(sites::Site);

QV_JSON_INSTANTIATE(std::vector<sites::Site>);
QV_JSON_INSTANTIATE_WRITER(sites::CreateSiteRequest);
QV_JSON_INSTANTIATE_WRITER(sites::EditSiteRequest);
QV_JSON_INSTANTIATE(sites::PolicyRevision);
