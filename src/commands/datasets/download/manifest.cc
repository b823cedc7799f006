#include "commands/datasets/download/manifest.h"

#include <random>

#include <fmt/core.h>

#include "commands/datasets/episodes.h"
#include "json/compact.h"
#include "records/timestamp.h"

namespace datasets::download {

qv::Result<Manifest, json::Error> read_manifest(std::string_view text) { return json::from_text<Manifest>(text); }

std::string manifest_text(const Manifest& manifest) {
  // The record writer fixes the key order (and sorts the keys of free values); the pretty form
  // is laid out over that compact text, never a tree of it (a manifest may hold every episode's
  // properties).
  const std::string compact = json::to_text(manifest);
  std::string out;
  out.reserve(compact.size() + compact.size() / 4);
  json::compact::append_pretty(out, compact);
  return out;
}

EarlierRun previously_downloaded(qv::FileSystem& fs, const std::filesystem::path& directory, const Manifest& run) {
  EarlierRun map;
  // A manifest that is no regular file (a FIFO, a link to /dev/zero) or is too large to be one
  // this program wrote is unreadable, which counts as none.
  constexpr std::size_t kMaxManifestBytes = 256 << 20;
  auto bytes = fs.read_file(directory / "manifest.json", kMaxManifestBytes);
  if (!bytes) return map;
  auto earlier = read_manifest(*bytes);
  if (!earlier) return map;
  const Manifest& e = *earlier;
  if (e.dataset.id != run.dataset.id || e.version.version_number != run.version.version_number ||
      e.selection.topics != run.selection.topics ||
      e.selection.include_attachments != run.selection.include_attachments ||
      e.selection.episode_count != run.selection.episode_count) {
    return map;
  }
  for (const ManifestEpisode& entry : e.episodes) {
    if (!entry.file || !entry.byte_size) continue;
    map.insert_or_assign(episode_file_name(entry.index, entry.id), entry);
  }
  return map;
}

qv::Result<void, std::error_code> checkpoint(qv::FileSystem& fs, const std::filesystem::path& directory,
                                             Manifest& manifest, const std::vector<DatasetEpisode>& remaining,
                                             const EarlierRun& earlier, std::string_view prefix,
                                             std::chrono::system_clock::time_point now) {
  const std::size_t n = manifest.episodes.size();
  if (!earlier.empty()) {
    for (std::size_t k = 0; k < remaining.size(); ++k) {
      const episodes::Episode& ep = remaining[k].episode;
      const std::string name = episode_file_name(n + k, ep.id);
      auto found = earlier.find(name);
      if (found == earlier.end()) continue;
      ManifestEpisode copy = found->second;
      copy.file = fmt::format("{}/{}", prefix, name);
      copy.properties = ep.properties;
      manifest.episodes.push_back(std::move(copy));
    }
  }
  auto written = write_manifest(fs, directory, manifest, now);
  manifest.episodes.resize(n);
  return written;
}

std::string generated_at_text(std::chrono::system_clock::time_point now) {
  const records::DateTime t = records::utc_date_time(now);
  if (t.year < 0 || t.year > 9999) return {};
  auto text = records::format_rfc3339(t);
  return text ? std::move(text).value() : std::string();
}

qv::Result<void, std::error_code> write_manifest(qv::FileSystem& fs, const std::filesystem::path& directory,
                                                 Manifest& manifest, std::chrono::system_clock::time_point now) {
  manifest.generated_at = generated_at_text(now);
  const std::string text = manifest_text(manifest);
  std::random_device entropy;
  std::unique_ptr<qv::File> file;
  std::filesystem::path temporary;
  // A name taken by someone else (or a planted link) is never opened: try another.
  for (int attempt = 0;; ++attempt) {
    temporary = directory / fmt::format(".manifest.json.{}.{:08x}{:08x}.tmp", fs.process_id(), entropy(), entropy());
    auto created = fs.create_new(temporary, 0666);
    if (created) {
      file = std::move(created).value();
      break;
    }
    if (created.error() != std::errc::file_exists || attempt == 8) return qv::fail(created.error());
  }
  auto written = file->write(text);
  auto closed = file->close();
  if (written && !closed) written = qv::fail(closed.error());
  if (written) written = fs.rename(temporary, directory / "manifest.json");
  if (!written) (void)fs.remove(temporary);
  return written;
}

}  // namespace datasets::download

namespace json {

qv::Result<void, Error> Codec<datasets::download::Status>::read(Source& src, datasets::download::Status& out) {
  using datasets::download::Status;
  auto k = src.peek();
  if (!k) return qv::fail(std::move(k).error());
  std::string name;
  if (*k == Next::String) {
    auto s = src.take_string();
    if (!s) return qv::fail(std::move(s).error());
    name = std::move(s).value();
  } else if (*k == Next::Object) {
    // A one-key object whose value is null names the status too.
    if (auto r = src.begin_object(); !r) return r;
    auto more = src.next_key(name);
    if (!more) return qv::fail(std::move(more).error());
    if (!*more) return qv::fail(src.not_an_enum());
    if (auto r = src.value_follows(); !r) return r;
    auto v = src.peek();
    if (!v) return qv::fail(std::move(v).error());
    if (*v != Next::Null) return qv::fail(src.invalid_type("unit"));
    if (auto r = src.take_null(); !r) return r;
    std::string extra;
    auto end = src.next_key(extra);
    if (!end) return qv::fail(std::move(end).error());
    if (*end) return qv::fail(src.not_an_enum());
    if (auto r = src.end_object(); !r) return r;
  } else {
    return qv::fail(src.not_an_enum());
  }
  if (name == "downloaded") {
    out = Status::Downloaded;
  } else if (name == "failed" || name == "skipped") {
    out = Status::Failed;
  } else {
    return qv::fail(src.place_here(Error("unknown variant `" + name + "`, expected " + expecting())));
  }
  return {};
}

void Codec<datasets::download::Status>::write(Writer& w, datasets::download::Status s) {
  w.string(s == datasets::download::Status::Downloaded ? "downloaded" : "failed");
}

}  // namespace json
