// The records of a dataset download's `manifest.json` and their JSON codecs.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/record.h"

namespace datasets::download {

// Reading also maps "skipped" to Failed, and Failed is written as "failed", so "skipped" does not
// survive a read and a rewrite.
enum class Status { Downloaded, Failed };

struct ManifestDataset {
  std::string id;
  std::string name;
  std::string project_id;

  // The order of the fields here is the order of the keys in the written text.
  static constexpr auto json_fields() {
    return json::record<ManifestDataset>("ManifestDataset", json::field("id", &ManifestDataset::id),
                                         json::field("name", &ManifestDataset::name),
                                         json::field("projectId", &ManifestDataset::project_id));
  }
};

struct ManifestVersion {
  std::int64_t version_number = 0;
  // Left out of the written text when unset, not written as null.
  std::optional<std::string> committed_at;
  // Written only when true (the draft); absent reads as false.
  std::optional<bool> uncommitted;

  static constexpr auto json_fields() {
    return json::record<ManifestVersion>("ManifestVersion",
                                         json::field("versionNumber", &ManifestVersion::version_number),
                                         json::field("committedAt", &ManifestVersion::committed_at),
                                         json::field("uncommitted", &ManifestVersion::uncommitted));
  }
};

struct ManifestSelection {
  std::optional<std::vector<std::string>> topics;
  // Absent when attachments were included; the writer never writes true.
  std::optional<bool> include_attachments;
  // Set by manifest_head before any entry exists, so in a checkpoint it can differ from the size
  // of `episodes`.
  std::uint64_t episode_count = 0;

  static constexpr auto json_fields() {
    return json::record<ManifestSelection>("ManifestSelection", json::field("topics", &ManifestSelection::topics),
                                           json::field("includeAttachments", &ManifestSelection::include_attachments),
                                           json::field("episodeCount", &ManifestSelection::episode_count));
  }
};

using Properties = std::map<std::string, json::Any>;

struct ManifestEpisode {
  std::uint64_t index = 0;
  std::string id;
  std::optional<std::int32_t> version;
  // Set when a complete file is recorded, from this run or kept from an earlier one. It carries
  // the directory prefix, as in "out/episode_0000_e-1.mcap".
  std::optional<std::string> file;
  std::string start_time;
  std::string end_time;
  std::optional<Properties> properties;
  std::optional<std::uint64_t> byte_size;
  // Failed does not imply that there is no file: a failed episode whose earlier file is kept has
  // this together with `file` and `byte_size`.
  Status status = Status::Failed;
  // Holds the error of a failed episode, or the stop reason after "Not attempted: ".
  std::optional<std::string> reason;
  std::optional<bool> episode_has_missing_recordings;  // read only: true bars reuse

  // Compiled once in manifest_records.cc rather than in every file that copies or keeps an entry.
  ManifestEpisode();
  ManifestEpisode(const ManifestEpisode& other);
  // Keep this noexcept: a growing std::vector moves its elements only if the move cannot throw,
  // and would otherwise copy every entry with its properties.
  ManifestEpisode(ManifestEpisode&& other) noexcept;
  ManifestEpisode& operator=(const ManifestEpisode& other);
  ManifestEpisode& operator=(ManifestEpisode&& other) noexcept;
  ~ManifestEpisode();

  static constexpr auto json_fields() {
    using E = ManifestEpisode;
    return json::record<E>(
        "ManifestEpisode", json::field("index", &E::index), json::field("id", &E::id),
        json::field("version", &E::version), json::field("file", &E::file), json::field("startTime", &E::start_time),
        json::field("endTime", &E::end_time), json::field("properties", &E::properties),
        json::field("byteSize", &E::byte_size), json::field("status", &E::status), json::field("reason", &E::reason),
        json::field("episodeHasMissingRecordings", &E::episode_has_missing_recordings, json::read_only));
  }
};

struct Manifest {
  std::uint32_t format_version = 1;
  // Empty until write_manifest sets it, and replaced by each write, checkpoints included. Reading
  // refuses a manifest without this key.
  std::string generated_at;
  ManifestDataset dataset;
  ManifestVersion version;
  ManifestSelection selection;
  // A checkpoint may append the earlier run's entries here and then cuts the list back to its
  // former size. Do not hold references to entries across one, since the growth may reallocate.
  std::vector<ManifestEpisode> episodes;

  // Compiled once in manifest_copy.cc, with those of its list of entries.
  Manifest();
  Manifest(const Manifest& other);
  Manifest(Manifest&& other) noexcept;
  Manifest& operator=(const Manifest& other);
  Manifest& operator=(Manifest&& other) noexcept;
  ~Manifest();

  static constexpr auto json_fields() {
    return json::record<Manifest>(
        "Manifest", json::field("formatVersion", &Manifest::format_version),
        json::field("generatedAt", &Manifest::generated_at), json::field("dataset", &Manifest::dataset),
        json::field("version", &Manifest::version), json::field("selection", &Manifest::selection),
        json::field("episodes", &Manifest::episodes));
  }
};

// Adds `entry` at the end of the manifest's entries.
void append_entry(Manifest& manifest, ManifestEpisode&& entry);

}  // namespace datasets::download

namespace json {
// Has to be declared before anything instantiates the codec of a record that holds a Status, or
// the primary template would be chosen for it.
template <>
struct Codec<datasets::download::Status> {
  // Ends the error for an unknown name, so it lists what reading accepts, including `skipped`,
  // which is never written.
  static std::string expecting() { return "one of `downloaded`, `failed`, `skipped`"; }
  // Accepts a string or a one-key object with a null value, such as {"downloaded": null}. `out` is
  // assigned only on success.
  static qv::Result<void, Error> read(Source& src, datasets::download::Status& out);
  static void write(Writer& w, datasets::download::Status s);
};
}  // namespace json

// The manifest's codecs, compiled once in manifest_codecs.cc and manifest_episode_codec.cc.
QV_JSON_EXTERN(datasets::download::Manifest);
QV_JSON_EXTERN(datasets::download::ManifestEpisode);
