#include "commands/event_types/custom_property_arg.h"

namespace cli {

ValueResult<EventTypeCustomPropertyArg> parse_event_type_custom_property(std::string_view raw) {
  if (!is_valid_utf8(raw)) return qv::fail(ValueError::utf8());
  constexpr std::string_view kSuffix = ":required";
  EventTypeCustomPropertyArg out;
  std::string_view id = raw;
  if (id.ends_with(kSuffix)) {
    out.required = true;
    id.remove_suffix(kSuffix.size());
  }
  id = trim_unicode_whitespace(id);
  if (id.empty()) return qv::fail(ValueError::invalid("cannot be empty"));
  out.id = std::string(id);
  return out;
}

}  // namespace cli
