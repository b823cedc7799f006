// The `manifest.json` of a dataset download directory: its records, its text (read again by the
// next run so that complete episodes are not fetched twice), its write, and the names of the
// directory and the episode files it records.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/result.h"
#include "json/record.h"

namespace qv {
class FileSystem;
}  // namespace qv

namespace datasets::download {

enum class Status { Downloaded, Failed };

struct ManifestDataset {
  std::string id;
  std::string name;
  std::string project_id;

  static constexpr auto json_fields() {
    return json::record<ManifestDataset>("ManifestDataset", json::field("id", &ManifestDataset::id),
                                         json::field("name", &ManifestDataset::name),
                                         json::field("projectId", &ManifestDataset::project_id));
  }
};

struct ManifestVersion {
  std::int64_t version_number = 0;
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
  std::optional<std::string> file;
  std::string start_time;
  std::string end_time;
  std::optional<Properties> properties;
  std::optional<std::uint64_t> byte_size;
  Status status = Status::Failed;
  std::optional<std::string> reason;
  std::optional<bool> episode_has_missing_recordings;  // read only: true bars reuse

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
  std::string generated_at;
  ManifestDataset dataset;
  ManifestVersion version;
  ManifestSelection selection;
  std::vector<ManifestEpisode> episodes;

  static constexpr auto json_fields() {
    return json::record<Manifest>(
        "Manifest", json::field("formatVersion", &Manifest::format_version),
        json::field("generatedAt", &Manifest::generated_at), json::field("dataset", &Manifest::dataset),
        json::field("version", &Manifest::version), json::field("selection", &Manifest::selection),
        json::field("episodes", &Manifest::episodes));
  }
};

// Reads a manifest: unknown keys skipped, nothing but white space after the top-level object.
qv::Result<Manifest, json::Error> read_manifest(std::string_view text);
// The written form: two-space pretty JSON, keys of free values in byte order, no final line feed.
std::string manifest_text(const Manifest& manifest);
// RFC 3339 in UTC with "Z"; the fraction only when not zero. Empty outside the years 0 to 9999.
std::string generated_at_text(std::chrono::system_clock::time_point now);

// Sets `generatedAt` from `now` and replaces `manifest.json` in `directory`: the bytes go to a
// new file under an unpredictable name beside it (created exclusively, so a planted link is
// never followed), which is renamed into place; the file is removed when a step fails.
qv::Result<void, std::error_code> write_manifest(qv::FileSystem& fs, const std::filesystem::path& directory,
                                                 Manifest& manifest, std::chrono::system_clock::time_point now);

// Keeps Unicode letters and numbers and "-._"; every run of other characters becomes one "-".
std::string safe_name(std::string_view text);
// "{name}-v{version}" with the safe name trimmed of '-' and cut to 64 characters ("dataset" when
// nothing is left).
std::string default_directory_name(std::string_view dataset_name, std::int64_t version);
// "episode_{:04}_{safe id}.mcap"
std::string episode_file_name(std::uint64_t index, std::string_view episode_id);
// The last component of the canonical `directory`, or `fallback` when it has none: the prefix of
// the files the manifest records.
std::string manifest_prefix(const std::filesystem::path& directory, std::string_view fallback);

}  // namespace datasets::download

namespace json {
template <>
struct Codec<datasets::download::Status> {
  static std::string expecting() { return "one of `downloaded`, `failed`, `skipped`"; }
  static qv::Result<void, Error> read(Source& src, datasets::download::Status& out);
  static void write(Writer& w, datasets::download::Status s);
};
}  // namespace json

QV_JSON_EXTERN(datasets::download::Manifest);
