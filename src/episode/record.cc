/*
 * Renders an episode's properties and recordings as table cells, and moves the whole record to and
 * from JSON by the field list in the header.
 */
#include "episode/record.h"

#include "cli/internal_fault.h"

namespace episodes {

std::string Episode::property_cell() const {
  // Only an absent map gives an empty cell; a present map without entries goes on and gives "{}".
  if (!properties) return {};
  std::string out;
  json::Writer writer(out);
  json::Codec<std::map<std::string, json::Any>>::write(writer, *properties);
  // Every text in the map was read as UTF-8, so the writer has nothing to replace.
  if (writer.fault()) cli::internal_fault("property values are JSON");
  return out;
}

std::string Episode::recording_ids() const {
  std::string out;
  if (!recordings) return out;
  for (std::size_t i = 0; i < recordings->size(); ++i) {
    if (i > 0) out.push_back(',');
    // Order and repeats are kept, so recordings r1, r2, r1 give "r1,r2,r1".
    out += (*recordings)[i].id;
  }
  return out;
}

qv::Result<Episode, json::Error> Episode::deserialize(std::string_view text) { return json::from_text<Episode>(text); }

qv::Result<Episode, json::Error> Episode::deserialize(const json::Value& held) {
  return json::from_held<Episode>(held);
}

void Episode::serialize(std::string& out) const {
  json::Writer writer(out);
  json::Codec<Episode>::write(writer, *this);
}

}  // namespace episodes

QV_RECORD_INSTANTIATE(episodes::Episode);
