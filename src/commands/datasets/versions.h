// `datasets versions`: the version records of a dataset (the editable draft and committed
// versions), the comparison of two versions, the replies of commit, discard, clone and restore and
// the phrases their summaries are made of, and the list, get, edit, clone, compare and restore
// subcommands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "cli/kit.h"
#include "commands/datasets/episodes.h"
#include "episode/record.h"
#include "json/record.h"
#include "records/records.h"

namespace datasets::versions {

// A version is the draft exactly when it has no commit time; no separate status is stored, so the
// Status columns and draft checks all go through is_draft().
struct DatasetVersion {
  // The one key a reply must carry: it has neither a default nor an optional type, so a body
  // without it fails with "missing field `versionNumber`".
  std::int64_t version_number = 0;
  std::optional<std::string> committed_at;
  std::string created_at;
  // The counts are unsigned, so a reply with -1 is refused when it is decoded instead of wrapping
  // to a huge number.
  std::uint64_t episode_count = 0;
  std::uint64_t added_episode_count = 0;
  std::uint64_t removed_episode_count = 0;
  // Unset and 0 mean different things: the commit line ends with "0 changed" for a count of 0 and
  // drops that part when the reply gave none.
  std::optional<std::uint64_t> changed_episode_count;
  std::optional<std::string> description;
  // The committer can be a member or an API key. Each has its own optional id and its own column,
  // so neither value has to be told apart by its form.
  std::optional<std::string> committed_by_org_member_id;
  std::optional<std::string> committed_by_api_key_id;

  // A null and an absent committedAt both count as a draft. Only the presence of the value is
  // tested, so an empty text would make the version a committed one.
  bool is_draft() const { return !committed_at.has_value(); }

  static constexpr auto json_fields() {
    using V = DatasetVersion;
    // The order of the fields is part of the format. It sets the order of the keys when written,
    // and a reply may also be an array read by position: [3,"t","c",10] gives version 3, commit
    // time "t", creation time "c" and 10 episodes. Moving a field changes both. A json::defaulted
    // key may be absent, but null is still refused for it.
    return json::record<V>(
        "DatasetVersion", json::field("versionNumber", &V::version_number),
        json::field("committedAt", &V::committed_at), json::field("createdAt", &V::created_at, json::defaulted),
        json::field("episodeCount", &V::episode_count, json::defaulted),
        json::field("addedEpisodeCount", &V::added_episode_count, json::defaulted),
        json::field("removedEpisodeCount", &V::removed_episode_count, json::defaulted),
        json::field("changedEpisodeCount", &V::changed_episode_count), json::field("description", &V::description),
        json::field("committedByOrgMemberId", &V::committed_by_org_member_id),
        json::field("committedByApiKeyId", &V::committed_by_api_key_id));
  }
  static constexpr auto table_columns() {
    using V = DatasetVersion;
    using records::col;
    // Status and Changed are computed by lambdas because no member holds their text; the other
    // columns point straight at members, optional ones included.
    return records::columns<V>(col("Version", &V::version_number),
                               col("Status", [](const V& v) { return v.is_draft() ? "draft" : "committed"; }),
                               col("Committed At", &V::committed_at), col("Episode Count", &V::episode_count),
                               col("Added", &V::added_episode_count), col("Removed", &V::removed_episode_count),
                               col("Changed", [](const V& v) { return v.changed_cell(); }),
                               col("Created At", &V::created_at), col("Description", &V::description),
                               col("Committed By Member", &V::committed_by_org_member_id),
                               col("Committed By API Key", &V::committed_by_api_key_id));
  }
  // Keeps an unknown count apart from zero in the table: unset gives an empty cell, 0 gives "0".
  // The detail record calls it too, so both tables agree.
  std::string changed_cell() const {
    return changed_episode_count ? std::to_string(*changed_episode_count) : std::string();
  }
};

// One version as `versions get` shows it: the version's keys and the missing-recordings flag.
struct DatasetVersionDetail {
  // Its keys are read and written at the top level of the detail object, not nested under a
  // "version" key.
  DatasetVersion version;
  // Stays false when the reply leaves the key out.
  bool has_missing_recordings = false;

  static constexpr auto json_fields() {
    using D = DatasetVersionDetail;
    // json::flat merges the version's keys with the flag, version first. A key given twice, such
    // as two versionNumber entries, is refused, and so is the array form that a plain
    // DatasetVersion accepts.
    return json::record<D>("DatasetVersionDetail", json::flat(&D::version),
                           json::field("hasMissingRecordings", &D::has_missing_recordings, json::defaulted));
  }
  static constexpr auto table_columns() {
    using D = DatasetVersionDetail;
    using records::col;
    // Member pointers can't reach through `version`, so the eleven columns of DatasetVersion are
    // spelled out again as lambdas, in the same order and with the same labels, before the extra
    // flag. A column changed in one table has to be changed in the other to keep them alike. Unset
    // optionals become empty cells through value_or("").
    return records::columns<D>(
        col("Version", [](const D& d) { return std::to_string(d.version.version_number); }),
        col("Status", [](const D& d) { return d.version.is_draft() ? "draft" : "committed"; }),
        col("Committed At", [](const D& d) { return d.version.committed_at.value_or(""); }),
        col("Episode Count", [](const D& d) { return std::to_string(d.version.episode_count); }),
        col("Added", [](const D& d) { return std::to_string(d.version.added_episode_count); }),
        col("Removed", [](const D& d) { return std::to_string(d.version.removed_episode_count); }),
        col("Changed", [](const D& d) { return d.version.changed_cell(); }),
        col("Created At", [](const D& d) { return d.version.created_at; }),
        col("Description", [](const D& d) { return d.version.description.value_or(""); }),
        col("Committed By Member", [](const D& d) { return d.version.committed_by_org_member_id.value_or(""); }),
        col("Committed By API Key", [](const D& d) { return d.version.committed_by_api_key_id.value_or(""); }),
        col("Missing Recordings", &D::has_missing_recordings));
  }
};

struct DatasetVersionListResponse {
  std::vector<DatasetVersion> versions;

  static constexpr auto json_fields() {
    // The cursor of the next page is not a field here: the list command takes it from the page
    // object that get_page returns, beside the decoded data. A body without "versions" decodes to
    // an empty list.
    return json::page_record<DatasetVersionListResponse>(
        "DatasetVersionListResponse", json::field("versions", &DatasetVersionListResponse::versions, json::defaulted));
  }
};

struct CommitResponse {
  DatasetVersion committed;
  // The draft that follows the commit. When it is unset, the commit line leaves out its "; version
  // 4 is now the draft" ending.
  std::optional<std::int64_t> editable_version_number;

  static constexpr auto json_fields() {
    // `committed` has no default, so a reply that holds only editableVersionNumber fails to decode
    // and can't pass for a commit of version 0.
    return json::record<CommitResponse>("CommitResponse", json::field("committed", &CommitResponse::committed),
                                        json::field("editableVersionNumber", &CommitResponse::editable_version_number));
  }
};

// Each count falls back to 0 when its key is absent, so an empty object reads as nothing
// discarded.
struct DiscardResponse {
  std::uint64_t discarded_adds = 0;
  std::uint64_t discarded_removes = 0;
  std::uint64_t discarded_updates = 0;

  static constexpr auto json_fields() {
    using D = DiscardResponse;
    return json::record<D>("DiscardResponse", json::field("discardedAdds", &D::discarded_adds, json::defaulted),
                           json::field("discardedRemoves", &D::discarded_removes, json::defaulted),
                           json::field("discardedUpdates", &D::discarded_updates, json::defaulted));
  }
};

// Only the id is kept from the reply, and it is required: a reply without it is a decoding
// failure, not a dataset with an empty id.
struct ClonedDataset {
  std::string id;

  static constexpr auto json_fields() {
    return json::record<ClonedDataset>("ClonedDataset", json::field("id", &ClonedDataset::id));
  }
};

// Two groups of three: what the restore changed in the draft, then what pending changes were
// dropped for it. The members are filled by position in places, as in {1, 2, 4, 2, 0, 0} for 1
// added, 2 removed, 4 updated and 2 discarded additions, so their order matters.
struct RestoreResponse {
  std::uint64_t added = 0;
  std::uint64_t removed = 0;
  // Printed as "changed" in the restore summary: 4 gives ", 4 changed", and 0 leaves the phrase
  // out.
  std::uint64_t updated = 0;
  std::uint64_t discarded_adds = 0;
  std::uint64_t discarded_removes = 0;
  std::uint64_t discarded_updates = 0;

  static constexpr auto json_fields() {
    using R = RestoreResponse;
    return json::record<R>("RestoreResponse", json::field("added", &R::added, json::defaulted),
                           json::field("removed", &R::removed, json::defaulted),
                           json::field("updated", &R::updated, json::defaulted),
                           json::field("discardedAdds", &R::discarded_adds, json::defaulted),
                           json::field("discardedRemoves", &R::discarded_removes, json::defaulted),
                           json::field("discardedUpdates", &R::discarded_updates, json::defaulted));
  }
};

// One episode of a comparison of two versions.
struct DatasetEpisodeChange {
  // Required, unlike the previous version and episode: an entry without it is refused with
  // "missing field `change`".
  std::string change;
  // Held in 32 bits, while dataset version numbers use 64. A value of 2147483648, one past the
  // largest that fits, fails the decoding of the entry.
  std::optional<std::int32_t> previous_version;
  // When unset, the Previous Custom Properties cell is empty.
  std::optional<episodes::Episode> previous_episode;
  DatasetEpisode member;

  static constexpr auto json_fields() {
    using C = DatasetEpisodeChange;
    // The member is flattened last, so "change" comes first in written text even if the reply had
    // it at the end. The member's keys share the object with the others, so none of them may
    // appear twice.
    return json::record<C>("DatasetEpisodeChange", json::field("change", &C::change),
                           json::field("previousVersion", &C::previous_version),
                           json::field("previousEpisode", &C::previous_episode), json::flat(&C::member));
  }
  static constexpr auto table_columns() {
    using C = DatasetEpisodeChange;
    using records::col;
    // The indexes tie each label to a position in the member's membership_fields(): 0 is the
    // episode id, 4 the recordings, 10 the custom properties. If that order changes, these labels
    // must follow, since nothing here checks that a label fits its value.
    return records::columns<C>(
        col("Change", &C::change), col("Episode ID", [](const C& c) { return c.cell(0); }),
        col("Project ID", [](const C& c) { return c.cell(1); }),
        col("Start Time", [](const C& c) { return c.cell(2); }), col("End Time", [](const C& c) { return c.cell(3); }),
        col("Recordings", [](const C& c) { return c.cell(4); }), col("Added At", [](const C& c) { return c.cell(5); }),
        col("Added In Version", [](const C& c) { return c.cell(6); }),
        col("Created At", [](const C& c) { return c.cell(7); }), col("Version", [](const C& c) { return c.cell(8); }),
        col("Latest Version", [](const C& c) { return c.cell(9); }),
        col("Custom Properties", [](const C& c) { return c.cell(10); }), col("Previous Version", &C::previous_version),
        col("Previous Custom Properties",
            [](const C& c) { return c.previous_episode ? c.previous_episode->property_cell() : std::string(); }));
  }
  // The member's membership cell at `i` (0 to 10).
  std::string cell(std::size_t i) const { return member.membership_fields()[i]; }
};

struct DatasetChangesetResponse {
  std::vector<DatasetEpisodeChange> changes;
  std::uint64_t added_count = 0;
  std::uint64_t removed_count = 0;
  std::uint64_t changed_count = 0;
  // Unlike the version list, this reply keeps the cursor as a field of its own. Unset means there
  // is no further page to hint at.
  std::optional<std::string> next_cursor;

  static constexpr auto json_fields() {
    using R = DatasetChangesetResponse;
    // An empty object is a valid reply: no changes, three counts of 0 and no cursor.
    return json::page_record<R>("DatasetChangesetResponse", json::field("changes", &R::changes, json::defaulted),
                                json::field("addedCount", &R::added_count, json::defaulted),
                                json::field("removedCount", &R::removed_count, json::defaulted),
                                json::field("changedCount", &R::changed_count, json::defaulted),
                                json::field("nextCursor", &R::next_cursor));
  }
};

struct VersionListQuery {
  std::optional<std::string> cursor;  // an empty one is sent; the command leaves it out
  std::int64_t limit = cli::kDefaultListLimit;
  std::optional<std::string> sort_order;
  static constexpr auto json_fields() {
    using Q = VersionListQuery;
    return json::request_record<Q>("VersionListQuery", json::field("cursor", &Q::cursor),
                                   json::field("limit", &Q::limit), json::field("sortOrder", &Q::sort_order));
  }
};

// The base version is sent even when it is 0.
struct CompareQuery {
  std::int64_t version = 0;
  std::int64_t limit = cli::kDefaultListLimit;
  std::optional<std::string> cursor;  // an empty one is sent; the command leaves it out
  std::string include;
  static constexpr auto json_fields() {
    using Q = CompareQuery;
    // json::record writes a plain 0 as it stands, which is what keeps base version 0 in the query.
    // The include text needs json::omit_empty because an empty string would otherwise be written
    // as well.
    return json::record<Q>("CompareQuery", json::field("version", &Q::version), json::field("limit", &Q::limit),
                           json::field("cursor", &Q::cursor), json::field("include", &Q::include, json::omit_empty));
  }
};

struct EditVersionRequest {
  std::optional<std::string> description;  // null clears it
  static constexpr auto json_fields() {
    // json::record leaves an unset optional out of the text, so without json::write_null a request
    // to clear the description would go out as an empty object and say nothing about it.
    return json::record<EditVersionRequest>(
        "EditVersionRequest", json::field("description", &EditVersionRequest::description, json::write_null));
  }
};

struct CloneRequest {
  std::string name;
  // Left out when unset, not sent as null as in EditVersionRequest.
  std::optional<std::string> description;
  bool include_history = false;
  static constexpr auto json_fields() {
    using R = CloneRequest;
    // json::omit_false means includeHistory appears only when it is true; a plain clone sends the
    // name and, if given, the description.
    return json::record<R>("CloneRequest", json::field("name", &R::name), json::field("description", &R::description),
                           json::field("includeHistory", &R::include_history, json::omit_false));
  }
};

struct RestoreQuery {
  // False leaves the key out, so the query of an unforced restore is empty.
  bool force = false;
  static constexpr auto json_fields() {
    return json::record<RestoreQuery>("RestoreQuery", json::field("force", &RestoreQuery::force, json::omit_false));
  }
};

// The number of the dataset's draft (the newest version when it has no commit time), or the
// failure that says it has none or could not be looked up.
qv::Result<std::int64_t, cli::Outcome> draft_number(const api::QuorvaneClient& client, const std::string& dataset_id);

// "2 pending additions, 1 pending removal and 3 pending episode version updates"; entries with
// a count of 0 are left out, and no entry gives the empty text.
std::string pending_changes(std::uint64_t additions, std::uint64_t removals, std::uint64_t updates);

// The message of a successful restore of `version` into the draft of `dataset_id`.
std::string restore_summary(const RestoreResponse& reply, std::string_view dataset_id, std::int64_t version);

// "3 episodes added, 1 removed, 2 changed" of a comparison, then the hint to fetch the next page
// when there is one.
std::string compare_summary(std::uint64_t added, std::uint64_t removed, std::uint64_t changed,
                            const std::optional<std::string>& next);

// "Committed version 3 with 10 episodes (2 added, 1 removed); version 4 is now the draft"
std::string committed_line(const CommitResponse& reply);

}  // namespace datasets::versions

namespace datasets {

// ---- the subcommands ----

struct DatasetVersionListArgs {
  static constexpr cli::CommandInfo command{
      "list", "List a dataset's versions",
      "List a dataset's versions. The Changed column counts episodes present in this dataset "
      "version and the previous dataset version that use a different episode version. For a "
      "draft, the comparison is against the newest committed dataset version."};
  cli::FormatArgs format;
  std::string dataset_id;
  // The limit, cursor and sort options are bound to the members of this request record, so no step
  // is needed to copy options into a query. run() works on a copy in which an empty cursor is
  // dropped.
  versions::VersionListQuery query;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct DatasetVersionGetArgs {
  static constexpr cli::CommandInfo command{
      "get", "Get a dataset version",
      "Get a dataset version. The Changed column counts episodes present in this dataset version "
      "and the previous dataset version that use a different episode version. For a draft, the "
      "comparison is against the newest committed dataset version."};
  cli::FormatArgs format;
  std::string dataset_id;
  std::int64_t version = 0;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

// Like clone and restore, and unlike list, get and compare, this command has no output format
// member.
struct DatasetVersionEditArgs {
  static constexpr cli::CommandInfo command{"edit", "Edit a dataset version's description"};
  std::string dataset_id;
  std::int64_t version = 0;
  std::optional<std::string> description;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct DatasetVersionCloneArgs {
  static constexpr cli::CommandInfo command{
      "clone", "Create a new dataset from a committed version",
      "Create a new dataset in the same project with the episodes and episode versions of a "
      "committed version. The new dataset is independent of the original. It has a single "
      "committed version, or with --include-history, copies of every version up to and including "
      "the cloned one."};
  std::string dataset_id;
  std::int64_t version = 0;
  std::optional<std::string> description;
  bool include_history = false;
  // Optional on the command line, while CloneRequest::name is a plain string that is written with
  // each request, so a name has to be settled before the request is built.
  std::optional<std::string> name;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct DatasetVersionCompareArgs {
  static constexpr cli::CommandInfo command{"compare",
                                            "List the episodes added, removed, or changed between two versions"};
  cli::FormatArgs format;
  std::string dataset_id;
  std::int64_t base_version = 0;
  // Has no counterpart in CompareQuery, whose `version` field holds the base. Swapping the two
  // reverses the comparison, so additions show as removals.
  std::int64_t target_version = 0;
  versions::CompareQuery query;  // limit and cursor; the base version and the include list are set when run
  bool include_creation_context = false;
  bool include_recordings = false;
  bool include_properties = false;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct DatasetVersionRestoreArgs {
  static constexpr cli::CommandInfo command{"restore", "Restore a committed version's episodes as pending changes"};
  std::string dataset_id;
  std::int64_t version = 0;
  bool force = false;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct DatasetVersionsCommand {
  static constexpr cli::CommandInfo command{"versions", "List, compare, edit, restore, and clone dataset versions"};
  using subcommands = cli::subcommands<DatasetVersionCloneArgs, DatasetVersionCompareArgs, DatasetVersionEditArgs,
                                       DatasetVersionGetArgs, DatasetVersionListArgs, DatasetVersionRestoreArgs>;
};

}  // namespace datasets

// Declares that the code for these types is compiled in one source file. Each entry pairs with an
// INSTANTIATE line there, as DatasetVersion has in versions_records.cc; a new type needs both
// halves.
QV_RECORD_EXTERN(datasets::versions::DatasetVersion);
QV_RECORD_EXTERN(datasets::versions::DatasetVersionDetail);
QV_RECORD_EXTERN(datasets::versions::DatasetEpisodeChange);
QV_JSON_EXTERN(datasets::versions::CommitResponse);
QV_JSON_EXTERN(datasets::versions::DiscardResponse);
QV_JSON_EXTERN(datasets::versions::DatasetVersionListResponse);
// The bare vector has an entry of its own beside the list reply that contains it, matched by its
// own line in versions_codecs.cc.
QV_JSON_EXTERN(std::vector<datasets::versions::DatasetVersion>);
QV_JSON_EXTERN(datasets::versions::ClonedDataset);
QV_JSON_EXTERN(datasets::versions::RestoreResponse);
QV_JSON_EXTERN(datasets::versions::DatasetChangesetResponse);
QV_JSON_EXTERN(std::vector<datasets::versions::DatasetEpisodeChange>);
// Requests are only sent, so these entries ask for the writer and no reader.
QV_JSON_EXTERN_WRITER(datasets::versions::VersionListQuery);
QV_JSON_EXTERN_WRITER(datasets::versions::CompareQuery);
QV_JSON_EXTERN_WRITER(datasets::versions::EditVersionRequest);
QV_JSON_EXTERN_WRITER(datasets::versions::CloneRequest);
QV_JSON_EXTERN_WRITER(datasets::versions::RestoreQuery);
