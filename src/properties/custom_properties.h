// Typed custom-property values: repeated `--property key:value` texts checked against the
// platform's definitions of one resource type ("device", "event", "episode", "session") and turned
// into the properties object of create and edit requests; `--remove-property` keys become nulls.
// Every failure is a message without a trailing newline; nothing here prints.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "json/record.h"

namespace api {
class QuorvaneClient;
}

namespace custom_properties {

// The help of the repeatable `-p,--property KEY:VALUE` option of every command that sets them.
inline constexpr std::string_view kAssignmentHelp =
    "Custom property colon-separated key/value pair; repeat a multi-enum key to set its full list of "
    "values";

// Key to typed value; std::map keeps the keys in ascending byte order, as request bodies list them.
using Properties = std::map<std::string, json::Any>;

// One element of the definitions list, read only as far as typing values needs.
struct CustomPropertyDefinition {
  std::string key;
  std::string value_type;
  std::vector<std::string> enum_values;  // absent: none, so every value is refused

  static constexpr auto json_fields() {
    using D = CustomPropertyDefinition;
    return json::record<D>("CustomPropertyDefinition", json::field("key", &D::key),
                           json::field("valueType", &D::value_type),
                           json::field("enumValues", &D::enum_values, json::defaulted));
  }
};

// No texts: no properties and no request. Otherwise the definitions of `resource_type` are
// fetched once and the texts typed against them.
qv::Result<std::optional<Properties>, std::string> properties(const api::QuorvaneClient& client,
                                                              std::string_view resource_type,
                                                              const std::vector<std::string>& texts);

// The texts in order against the definitions (a key defined twice: the later one counts). The
// last text for a key wins; a multi-enum key gathers its distinct values in first-seen order.
qv::Result<Properties, std::string> typed_properties(std::vector<CustomPropertyDefinition> definitions,
                                                     const std::vector<std::string>& texts);

// The local checks of an edit, before any definitions are fetched: every text has a ':' and no
// key is both set and removed. The refusal, if any.
std::optional<std::string> check_property_edits(const std::vector<std::string>& texts,
                                                const std::vector<std::string>& removals);

// Each removed key as a JSON null, creating the object when there are keys to remove.
void remove_properties(std::optional<Properties>& properties, const std::vector<std::string>& removals);

// A "number" value text as JSON: an unsigned or signed integer when its shortest positional
// digits are integral and fit, else a float. None when refused (not the accepted form, or not
// finite).
std::optional<json::Any> number_value(std::string_view text);

}  // namespace custom_properties
