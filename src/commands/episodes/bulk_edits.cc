// The file of `episodes edit-bulk`, checked before any request; walked through the JSON library.
#include <map>

#include <fmt/core.h>

#include "base/utf8.h"
#include "commands/episodes/edit.h"
#include "json/any.h"

namespace episodes::edit {

qv::Result<json::Any, std::string> bulk_edits(std::string_view bytes) {
  auto parsed = json::parse_any(bytes);
  if (!parsed) return qv::fail(fmt::format("Invalid edit JSON: {}", parsed.error().text()));
  const nlohmann::json& document = parsed->library();
  auto list = document.is_object() ? document.find("episodes") : document.end();
  if (list == document.end() || !list->is_array()) {
    return qv::fail(std::string("The file must contain an episodes array"));
  }
  if (list->empty() || list->size() > kMaxBulkEdits) {
    return qv::fail(fmt::format("The file contains {} edits; it must contain 1-{}", list->size(), kMaxBulkEdits));
  }
  std::map<std::string, std::size_t> seen;  // id as written -> its edit's number
  std::size_t number = 0;
  for (const auto& edit : *list) {
    ++number;
    auto id = edit.is_object() ? edit.find("id") : edit.end();
    if (id == edit.end() || !id->is_string() || qv::utf8::trim_white_space(id->get_ref<const std::string&>()).empty()) {
      return qv::fail(fmt::format("Edit {} needs a nonempty episode id", number));
    }
    const auto& text = id->get_ref<const std::string&>();
    auto [earlier, fresh] = seen.emplace(text, number);
    if (!fresh) {
      return qv::fail(fmt::format("Edits {} and {} have the same episode ID: {}", earlier->second, number, text));
    }
  }
  return std::move(parsed).value();
}

}  // namespace episodes::edit
