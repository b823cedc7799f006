/*
 * Turns a custom property into table cells and builds the resource's endpoint path and not-found
 * failure.
 */
#include "custom_properties/custom_property.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "api/url.h"

namespace custom_properties {

std::vector<std::string> CustomProperty::fields() const {
  // Three states: an absent flag gives an empty cell, distinct from "false".
  std::string flag = has_associated_data ? (*has_associated_data ? "true" : "false") : "";
  // Cell order must match HEADERS; enum values share one cell, as "a, b".
  return {id, key, label, resource_type, value_type, fmt::format("{}", fmt::join(enum_values, ", ")),
          std::move(flag)};
}

std::string custom_property_endpoint(std::string_view id) {
  return "/v1/custom-properties/" + url::encode_path_segment(id);
}

cli::Outcome custom_property_not_found(std::string_view id) {
  return cli::Outcome::failure(fmt::format("Custom property not found: {}\n", id));
}

}  // namespace custom_properties
