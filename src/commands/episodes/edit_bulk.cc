// `episodes edit-bulk`: the file checked before any request, then one PATCH of the whole document.
#include "commands/episodes/edit_bulk.h"

#include <map>
#include <optional>
#include <vector>

#include <fmt/core.h>

#include "base/utf8.h"
#include "cli/files.h"
#include "cli/message.h"
#include "cli/refusals.h"

namespace episodes::edit {

// The file's compact text is walked once, keeping only each edit's id, so the check holds no
// tree of the whole document.
namespace {

// One edit as the check needs it: its id when it is a text, none for anything else.
using EditId = std::optional<std::string>;

// The id of the edit that comes next: an object's "id" text, or none.
qv::Result<EditId, json::Error> edit_id(json::TextSource& src) {
  auto kind = src.peek();
  if (!kind) return qv::fail(std::move(kind).error());
  EditId id;
  if (*kind != json::Next::Object) {
    if (auto r = src.skip(); !r) return qv::fail(std::move(r).error());
    return id;
  }
  auto walked = json::read_members(src, [&](const std::string& key) -> qv::Result<void, json::Error> {
    auto next = src.peek();
    if (!next) return qv::fail(std::move(next).error());
    if (key != "id" || *next != json::Next::String) return src.skip();
    auto text = src.take_string();
    if (!text) return qv::fail(std::move(text).error());
    id = std::move(text).value();
    return {};
  });
  if (!walked) return qv::fail(std::move(walked).error());
  return id;
}

// The edits of the "episodes" array: how many, and the ids of the first up to one past the limit.
struct EditList {
  std::size_t count = 0;
  std::vector<EditId> ids;
};

// The document's "episodes" array, none when it holds no such array; `text` is the free value's
// compact form, whose keys are unrepeated.
qv::Result<std::optional<EditList>, json::Error> edit_list(std::string_view text) {
  json::TextSource src(text);
  auto kind = src.peek();
  if (!kind) return qv::fail(std::move(kind).error());
  std::optional<EditList> found;
  if (*kind != json::Next::Object) return found;
  auto walked = json::read_members(src, [&](const std::string& key) -> qv::Result<void, json::Error> {
    auto next = src.peek();
    if (!next) return qv::fail(std::move(next).error());
    if (key != "episodes" || *next != json::Next::Array) return src.skip();
    if (auto r = src.begin_array(); !r) return r;
    EditList& list = found.emplace();
    while (true) {
      auto item = src.next_element();
      if (!item) return qv::fail(std::move(item).error());
      if (!*item) break;
      if (++list.count > kMaxBulkEdits) {
        if (auto r = src.skip(); !r) return r;
        continue;
      }
      auto id = edit_id(src);
      if (!id) return qv::fail(std::move(id).error());
      list.ids.push_back(std::move(id).value());
    }
    return src.end_array();
  });
  if (!walked) return qv::fail(std::move(walked).error());
  return found;
}

}  // namespace

qv::Result<json::Any, std::string> bulk_edits(std::string_view bytes) {
  auto parsed = json::parse_any(bytes);
  if (!parsed) return qv::fail(fmt::format("Invalid edit JSON: {}", parsed.error().text()));
  auto list = edit_list(json::to_text(*parsed));
  // The text was written from a value just read, so it reads back; a failure would be ours.
  if (!list) return qv::fail(fmt::format("Invalid edit JSON: {}", list.error().text()));
  if (!*list) return qv::fail(std::string("The file must contain an episodes array"));
  const EditList& edits = **list;
  if (edits.count == 0 || edits.count > kMaxBulkEdits) {
    return qv::fail(fmt::format("The file contains {} edits; it must contain 1-{}", edits.count, kMaxBulkEdits));
  }
  std::map<std::string, std::size_t> seen;  // id as written -> its edit's number
  std::size_t number = 0;
  for (const EditId& id : edits.ids) {
    ++number;
    if (!id || qv::utf8::trim_white_space(*id).empty()) {
      return qv::fail(fmt::format("Edit {} needs a nonempty episode id", number));
    }
    auto [earlier, fresh] = seen.emplace(*id, number);
    if (!fresh) {
      return qv::fail(fmt::format("Edits {} and {} have the same episode ID: {}", earlier->second, number, *id));
    }
  }
  return std::move(parsed).value();
}

std::string bulk_edit_failure(const api::ApiError& error) {
  const std::string text = cli::terminal_safe(error.text());
  if (cli::is_conflict(error)) {
    return fmt::format(
        "Failed to edit episodes: {}\nNo edits were applied. Get the conflicting episodes again "
        "and review their changes, then update appliesToVersion in the file before retrying.\n",
        text);
  }
  return fmt::format("Failed to edit episodes: {}\n", text);
}

}  // namespace episodes::edit

namespace episodes {

void EpisodeBulkEditArgs::declare(cli::Declare& d) {
  d.format(format);
  d.file_positional("FILE", file, "JSON file with an episodes array of edits (1-2000 unique IDs)");
}

cli::Outcome EpisodeBulkEditArgs::run(const cli::Context& ctx) const {
  // 2000 edits with their properties fit many times over.
  constexpr std::size_t kMaxFileBytes = 64 << 20;
  // The file may be a pipe whose wait takes over Ctrl-C: the request then answers to it too.
  const api::CancellationToken token = ctx.ctrl_c_token();
  auto bytes = cli::read_file(ctx, file, kMaxFileBytes);
  if (!bytes) return cli::read_failure(file, bytes.error());
  auto document = edit::bulk_edits(*bytes);
  if (!document) return cli::refusal(document.error());
  auto results =
      ctx.client().patch_with_cancellation<edit::EpisodeEditsResponse>("/v1/episodes", api::Query{}, *document, token);
  if (!results && results.error().kind() == api::ApiError::Kind::Cancelled) return cli::Outcome::cancelled();
  if (!results) return cli::Outcome::failure(edit::bulk_edit_failure(results.error()));
  return records::format_output(results->episodes, format.format);
}

}  // namespace episodes

QV_RECORD_INSTANTIATE(episodes::edit::EpisodeEditResult);
QV_JSON_INSTANTIATE(episodes::edit::EpisodeEditsResponse);
QV_JSON_INSTANTIATE(std::vector<episodes::edit::EpisodeEditResult>);
