// The download manifest: its reading, its pretty written form and time stamp, the status codec,
// its write beside the old one, and the names of the directory and the episode files.
#include "commands/datasets/download/manifest.h"

#include <random>

#include <fmt/core.h>
#include <unicode/uchar.h>

#include "base/file_system.h"
#include "base/utf8.h"
#include "json/compact.h"
#include "records/timestamp.h"

namespace datasets::download {

namespace {

// Sixteen lower-case hex digits from the system's entropy source, for the temporary's name.
std::string unpredictable_hex() {
  std::random_device entropy;
  const unsigned high = entropy();
  const unsigned low = entropy();
  return fmt::format("{:08x}{:08x}", high, low);
}

// What a safe name keeps as it is: Unicode letters and numbers, and "-._".
bool keeps(char32_t c) {
  return c == '-' || c == '.' || c == '_' || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) ||
         u_isdigit(static_cast<UChar32>(c)) || u_charType(static_cast<UChar32>(c)) == U_LETTER_NUMBER ||
         u_charType(static_cast<UChar32>(c)) == U_OTHER_NUMBER;
}

}  // namespace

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
  std::unique_ptr<qv::File> file;
  std::filesystem::path temporary;
  // A name taken by someone else (or a planted link) is never opened: try another.
  for (int attempt = 0;; ++attempt) {
    temporary = directory / fmt::format(".manifest.json.{}.{}.tmp", fs.process_id(), unpredictable_hex());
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

std::string safe_name(std::string_view text) {
  std::string out;
  bool in_run = false;
  for (std::size_t i = 0; i < text.size();) {
    const qv::utf8::Decoded d = qv::utf8::next(text, i);
    if (d.ok && keeps(d.cp)) {
      out.append(text.substr(i, d.len));
      in_run = false;
    } else if (!in_run) {
      out.push_back('-');
      in_run = true;
    }
    i += d.len;
  }
  return out;
}

std::string default_directory_name(std::string_view dataset_name, std::int64_t version) {
  std::string safe = safe_name(dataset_name);
  std::size_t begin = safe.find_first_not_of('-');
  std::string_view rest;
  if (begin != std::string::npos) {
    std::size_t end = safe.find_last_not_of('-');
    rest = std::string_view(safe).substr(begin, end - begin + 1);
  }
  // The first 64 characters, not bytes.
  std::size_t cut = 0;
  for (int n = 0; n < 64 && cut < rest.size(); ++n) cut += qv::utf8::next(rest, cut).len;
  std::string name(rest.substr(0, cut));
  if (name.empty()) name = "dataset";
  return fmt::format("{}-v{}", name, version);
}

std::string episode_file_name(std::uint64_t index, std::string_view episode_id) {
  return fmt::format("episode_{:04}_{}.mcap", index, safe_name(episode_id));
}

std::string manifest_prefix(const std::filesystem::path& directory, std::string_view fallback) {
  std::error_code ec;
  std::filesystem::path resolved = std::filesystem::canonical(directory, ec);
  if (ec) resolved = directory;
  std::filesystem::path last = resolved.filename();
  std::string name = last.string();
  if (name.empty() || name == "." || name == ".." || !qv::utf8::valid(name)) {
    return std::string(fallback);
  }
  return name;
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

QV_JSON_INSTANTIATE(datasets::download::Manifest);
