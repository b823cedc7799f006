// Feeds arbitrary bytes to the episode reader and to the bulk-edit file check. An episode that
// reads must read the same from its held value and write back as text that reads to the same
// episode; a bulk-edit document that passes must pass again, unchanged, as the body it is sent as.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "commands/episodes/edit_bulk.h"
#include "episode/record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  auto episode = episodes::Episode::deserialize(text);
  auto held = json::parse_held(text);
  if (held.ok() && episode.ok() != episodes::Episode::deserialize(*held).ok()) std::abort();
  if (episode.ok()) {
    std::string out;
    episode->serialize(out);
    auto again = episodes::Episode::deserialize(out);
    if (!again.ok() || !(*again == *episode)) std::abort();
    (void)records::row_of(*episode);
  }

  auto edits = episodes::edit::bulk_edits(text);
  if (edits.ok()) {
    auto body = json::encode(*edits);
    if (!body.ok()) std::abort();
    auto resent = episodes::edit::bulk_edits(*body);
    if (!resent.ok() || json::encode(*resent).value() != *body) std::abort();
  }
  return 0;
}
