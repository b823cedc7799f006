// The file of `episodes edit-bulk`, checked before any request: its compact text is walked once,
// keeping only each edit's id, so the check holds no tree of the whole document.
#include <map>
#include <optional>
#include <vector>

#include <fmt/core.h>

#include "base/utf8.h"
#include "commands/episodes/edit.h"
#include "json/record.h"

namespace episodes::edit {

namespace {

// One edit as the check needs it: its id when it is a text, none for anything else.
using EditId = std::optional<std::string>;

// The id of the edit that comes next: an object's "id" text, or none.
qv::Result<EditId, json::Error> edit_id(json::TextSource& src) {
  auto kind = src.peek();
  if (!kind) return qv::fail(std::move(kind).error());
  if (*kind != json::Next::Object) {
    if (auto r = src.skip(); !r) return qv::fail(std::move(r).error());
    return EditId();
  }
  if (auto r = src.begin_object(); !r) return qv::fail(std::move(r).error());
  EditId id;
  std::string key;
  while (true) {
    auto more = src.next_key(key);
    if (!more) return qv::fail(std::move(more).error());
    if (!*more) break;
    if (auto r = src.value_follows(); !r) return qv::fail(std::move(r).error());
    auto next = src.peek();
    if (!next) return qv::fail(std::move(next).error());
    if (key == "id" && *next == json::Next::String) {
      auto text = src.take_string();
      if (!text) return qv::fail(std::move(text).error());
      id = std::move(text).value();
    } else if (auto r = src.skip(); !r) {
      return qv::fail(std::move(r).error());
    }
  }
  if (auto r = src.end_object(); !r) return qv::fail(std::move(r).error());
  return id;
}

// The ids of the "episodes" array, counting every edit but keeping ids only up to one past the
// limit; none when the document holds no such array. The text is the free value's compact form,
// whose keys are unrepeated.
qv::Result<std::optional<std::pair<std::size_t, std::vector<EditId>>>, json::Error> edit_ids(std::string_view text) {
  json::TextSource src(text);
  auto kind = src.peek();
  if (!kind) return qv::fail(std::move(kind).error());
  std::optional<std::pair<std::size_t, std::vector<EditId>>> found;
  if (*kind != json::Next::Object) return found;
  if (auto r = src.begin_object(); !r) return qv::fail(std::move(r).error());
  std::string key;
  while (true) {
    auto more = src.next_key(key);
    if (!more) return qv::fail(std::move(more).error());
    if (!*more) break;
    if (auto r = src.value_follows(); !r) return qv::fail(std::move(r).error());
    auto next = src.peek();
    if (!next) return qv::fail(std::move(next).error());
    if (key != "episodes" || *next != json::Next::Array) {
      if (auto r = src.skip(); !r) return qv::fail(std::move(r).error());
      continue;
    }
    if (auto r = src.begin_array(); !r) return qv::fail(std::move(r).error());
    auto& [count, ids] = found.emplace();
    while (true) {
      auto item = src.next_element();
      if (!item) return qv::fail(std::move(item).error());
      if (!*item) break;
      ++count;
      if (count > kMaxBulkEdits) {
        if (auto r = src.skip(); !r) return qv::fail(std::move(r).error());
        continue;
      }
      auto id = edit_id(src);
      if (!id) return qv::fail(std::move(id).error());
      ids.push_back(std::move(id).value());
    }
    if (auto r = src.end_array(); !r) return qv::fail(std::move(r).error());
  }
  return found;
}

}  // namespace

qv::Result<json::Any, std::string> bulk_edits(std::string_view bytes) {
  auto parsed = json::parse_any(bytes);
  if (!parsed) return qv::fail(fmt::format("Invalid edit JSON: {}", parsed.error().text()));
  auto list = edit_ids(json::to_text(*parsed));
  // The text was written from a value just read, so it reads back; a failure would be ours.
  if (!list) return qv::fail(fmt::format("Invalid edit JSON: {}", list.error().text()));
  if (!*list) return qv::fail(std::string("The file must contain an episodes array"));
  const auto& [count, ids] = **list;
  if (count == 0 || count > kMaxBulkEdits) {
    return qv::fail(fmt::format("The file contains {} edits; it must contain 1-{}", count, kMaxBulkEdits));
  }
  std::map<std::string, std::size_t> seen;  // id as written -> its edit's number
  std::size_t number = 0;
  for (const EditId& id : ids) {
    ++number;
    if (!id || qv::utf8::trim_white_space(*id).empty()) {
      return qv::fail(fmt::format("Edit {} needs a nonempty episode id", number));
    }
    auto [earlier, fresh] = seen.emplace(*id, number);
    if (!fresh)
      return qv::fail(fmt::format("Edits {} and {} have the same episode ID: {}", earlier->second, number, *id));
  }
  return std::move(parsed).value();
}

}  // namespace episodes::edit
