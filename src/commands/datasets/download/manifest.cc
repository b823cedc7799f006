// The manifest's text: its reading, its pretty written form, its time stamp and the status codec.
#include "commands/datasets/download/manifest.h"

#include <fmt/core.h>

#include "commands/datasets/download/generated_at.h"
#include "json/compact.h"
#include "records/timestamp.h"
#include "records/utc_date_time.h"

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

std::string generated_at_text(std::chrono::system_clock::time_point now) {
  const records::DateTime t = records::utc_date_time(now);
  if (t.year < 0 || t.year > 9999) return {};
  auto text = records::format_rfc3339(t);
  return text ? std::move(text).value() : std::string();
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
