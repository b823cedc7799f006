// Viewer extensions as the /v1/extensions resource lists and returns them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "json/record.h"
#include "records/records.h"

namespace extensions {

struct Extension {
  std::string id;
  std::string name;
  std::string publisher;
  std::string display_name;
  std::optional<std::string> description;
  std::optional<std::string> active_version;
  std::optional<std::string> sha256_sum;  // as the server writes it

  static constexpr auto json_fields() {
    using E = Extension;
    return json::record<E>("Extension", json::field("id", &E::id), json::field("name", &E::name),
                           json::field("publisher", &E::publisher), json::field("displayName", &E::display_name),
                           json::field("description", &E::description, json::write_null),
                           json::field("activeVersion", &E::active_version, json::write_null),
                           json::field("sha256Sum", &E::sha256_sum, json::write_null));
  }
  static constexpr auto table_columns() {
    using E = Extension;
    using records::col;
    return records::columns<E>(col("ID", &E::id), col("Name", &E::name), col("Publisher", &E::publisher),
                               col("Display Name", &E::display_name), col("Description", &E::description),
                               col("Active Version", &E::active_version),
                               col("SHA-256 Sum", [](const E& e) { return e.sha256_sum.value_or(""); }));
  }
};

// One extension on its own: its keys, flat, and the signed link of its package.
struct ExtensionDetails {
  Extension extension;
  std::string zelk;  // empty when the reply has none

  static constexpr auto json_fields() {
    using D = ExtensionDetails;
    return json::record<D>("ExtensionDetails", json::flat(&D::extension),
                           json::field("zelk", &D::zelk, json::or_default));
  }
  static constexpr auto table_columns() {
    using D = ExtensionDetails;
    return records::columns_of(&D::extension, records::col("Download Link", &D::zelk));
  }
};

// "/v1/extensions/{id}" with the id as one percent-encoded segment, otherwise as typed.
std::string extension_path(std::string_view id);

}  // namespace extensions

QV_RECORD_EXTERN(extensions::Extension);
QV_RECORD_EXTERN(extensions::ExtensionDetails);
QV_JSON_EXTERN(std::vector<extensions::Extension>);
