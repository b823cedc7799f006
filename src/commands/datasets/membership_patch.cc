// The patch of a draft's members: its request, written as the endpoint reads it, sent and its reply
// decoded here once.
#include "api/client.h"
#include "commands/datasets/commands.h"
#include "commands/datasets/records.h"

namespace datasets {
namespace {

// One entry of a membership patch: the bare id, or the id with the version to select.
struct EpisodeReference {
  std::string id;
  std::optional<std::int32_t> version;
};

struct EpisodesPatchRequest {
  MembershipChange change;
  std::vector<EpisodeReference> references;
};

}  // namespace

std::string_view change_word(MembershipChange c) {
  switch (c) {
    case MembershipChange::Add:
      return "add";
    case MembershipChange::Update:
      return "update";
    case MembershipChange::Remove:
      return "remove";
  }
  return "add";
}

}  // namespace datasets

namespace json {
template <>
struct Codec<datasets::EpisodeReference> {
  static void write(Writer& w, const datasets::EpisodeReference& r) {
    if (!r.version) return w.string(r.id);
    w.begin_object();
    w.key("id");
    w.string(r.id);
    w.key("version");
    w.number(static_cast<std::int64_t>(*r.version));
    w.end_object();
  }
};
template <>
struct Codec<datasets::EpisodesPatchRequest> {
  static void write(Writer& w, const datasets::EpisodesPatchRequest& r) {
    w.begin_object();
    w.key(datasets::change_word(r.change));
    w.begin_array();
    for (const auto& ref : r.references) Codec<datasets::EpisodeReference>::write(w, ref);
    w.end_array();
    w.end_object();
  }
};
}  // namespace json

namespace datasets {

qv::Result<EpisodesPatchResponse, api::ApiError> send_membership_patch(const api::QuorvaneClient& client,
                                                                       const std::string& dataset_id,
                                                                       MembershipChange change,
                                                                       const std::vector<std::string>& episode_ids,
                                                                       std::optional<std::int32_t> episode_version) {
  EpisodesPatchRequest body{change, {}};
  body.references.reserve(episode_ids.size());
  for (const std::string& id : episode_ids) body.references.push_back({id, episode_version});
  return client.patch<EpisodesPatchResponse>(dataset_endpoint(dataset_id) + "/episodes", api::Query{}, body);
}

}  // namespace datasets
