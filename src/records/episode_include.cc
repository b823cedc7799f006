/*
 * Builds a comma-separated word list from three flags, empty when none is set.
 */
#include "records/episode_include.h"

#include <string_view>

namespace records {

std::string episode_include(bool recordings, bool creation_context, bool properties) {
  std::string out;
  auto add = [&out](bool on, std::string_view word) {
    if (!on) return;
    // Flags false, true, true give "creationContext,properties", with no leading comma.
    if (!out.empty()) out.push_back(',');
    out += word;
  };
  add(recordings, "recordings");
  add(creation_context, "creationContext");
  add(properties, "properties");
  return out;
}

}  // namespace records
