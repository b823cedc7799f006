/*
 * Turns one raw option value into a property id and a required flag, refusing invalid UTF-8 and
 * blank ids.
 */
#include "commands/event_types/custom_property_arg.h"
#include "base/utf8.h"

namespace cli {

ValueResult<EventTypeCustomPropertyArg> parse_event_type_custom_property(std::string_view raw) {
  if (!qv::utf8::valid(raw)) return qv::fail(ValueError::utf8());
  constexpr std::string_view kSuffix = ":required";
  EventTypeCustomPropertyArg out;
  std::string_view id = raw;
  if (id.ends_with(kSuffix)) {
    out.required = true;
    id.remove_suffix(kSuffix.size());
  }
  id = qv::utf8::trim_white_space(id);
  // A bare ":required" ends up here, since nothing is left once the suffix is off.
  if (id.empty()) return qv::fail(ValueError::invalid("cannot be empty"));
  out.id = std::string(id);
  return out;
}

}  // namespace cli
