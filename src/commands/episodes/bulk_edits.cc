// The file of `episodes edit-bulk`, checked before any request; walked as a held value.
#include <algorithm>
#include <map>

#include <fmt/core.h>

#include "base/utf8.h"
#include "commands/episodes/edit.h"

namespace episodes::edit {

namespace {

// The member `key` of an object (keys are unrepeated once parsed), or null when absent.
const json::Value* member(const json::Value& object, std::string_view key) {
  if (object.kind != json::Value::Kind::Object) return nullptr;
  auto found = std::find_if(object.members.begin(), object.members.end(),
                            [&](const json::Value::Member& m) { return m.first == key; });
  return found == object.members.end() ? nullptr : &found->second;
}

}  // namespace

qv::Result<json::Any, std::string> bulk_edits(std::string_view bytes) {
  auto parsed = json::parse_any(bytes);
  if (!parsed) return qv::fail(fmt::format("Invalid edit JSON: {}", parsed.error().text()));
  const json::Value document = json::to_held_value(*parsed);
  const json::Value* list = member(document, "episodes");
  if (list == nullptr || list->kind != json::Value::Kind::Array) {
    return qv::fail(std::string("The file must contain an episodes array"));
  }
  if (list->items.empty() || list->items.size() > kMaxBulkEdits) {
    return qv::fail(fmt::format("The file contains {} edits; it must contain 1-{}", list->items.size(), kMaxBulkEdits));
  }
  std::map<std::string, std::size_t> seen;  // id as written -> its edit's number
  std::size_t number = 0;
  for (const auto& edit : list->items) {
    ++number;
    const json::Value* id = member(edit, "id");
    if (id == nullptr || id->kind != json::Value::Kind::String || qv::utf8::trim_white_space(id->string).empty()) {
      return qv::fail(fmt::format("Edit {} needs a nonempty episode id", number));
    }
    auto [earlier, fresh] = seen.emplace(id->string, number);
    if (!fresh) {
      return qv::fail(fmt::format("Edits {} and {} have the same episode ID: {}", earlier->second, number, id->string));
    }
  }
  return std::move(parsed).value();
}

}  // namespace episodes::edit
