// Layouts as /v1/layouts exchanges them, the query of the reads and the bodies of add and edit.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "json/record.h"
#include "records/records.h"

namespace layouts {

struct Layout {
  std::string id;
  std::string name;
  std::string created_at;  // times stay as the server wrote them
  std::string updated_at;
  std::string saved_at;     // empty: never saved
  std::string folder_name;  // empty: in no folder
  std::string permission;
  // The viewer's own data, passed on uninterpreted; written back with sorted keys.
  std::optional<json::Any> data;

  static constexpr auto json_fields() {
    using L = Layout;
    constexpr unsigned text = json::or_default | json::omit_empty;
    return json::record<L>("Layout", json::field("id", &L::id), json::field("name", &L::name),
                           json::field("createdAt", &L::created_at), json::field("updatedAt", &L::updated_at),
                           json::field("savedAt", &L::saved_at, text), json::field("folderName", &L::folder_name, text),
                           json::field("permission", &L::permission), json::field("data", &L::data));
  }
  static constexpr auto table_columns() {
    using L = Layout;
    using records::col;
    return records::columns<L>(col("ID", &L::id), col("Name", &L::name), col("Folder", &L::folder_name),
                               col("Permission", &L::permission), col("Created At", &L::created_at),
                               col("Updated At", &L::updated_at), col("Saved At", &L::saved_at));
  }
};

struct LayoutQuery {
  bool include_data = false;  // always sent
  std::string updated_since;  // RFC 3339, sent when not empty

  static constexpr auto json_fields() {
    using Q = LayoutQuery;
    return json::record<Q>("LayoutQuery", json::field("includeData", &Q::include_data),
                           json::field("updatedSince", &Q::updated_since, json::omit_empty));
  }
};

struct CreateLayoutRequest {
  std::optional<std::string> id;
  std::string name;
  std::optional<std::string> saved_at;
  std::optional<std::string> folder_name;  // present and empty: sent as ""
  std::string permission;
  json::Any data = json::Any::object();

  static constexpr auto json_fields() {
    using R = CreateLayoutRequest;
    return json::record<R>("CreateLayoutRequest", json::field("id", &R::id), json::field("name", &R::name),
                           json::field("savedAt", &R::saved_at), json::field("folderName", &R::folder_name),
                           json::field("permission", &R::permission), json::field("data", &R::data));
  }
};

// Only what is present is sent; an empty folder name takes the layout out of its folder.
struct EditLayoutRequest {
  std::optional<std::string> name;
  std::optional<std::string> saved_at;
  std::optional<std::string> folder_name;
  std::optional<std::string> permission;
  std::optional<json::Any> data;

  static constexpr auto json_fields() {
    using R = EditLayoutRequest;
    return json::record<R>("EditLayoutRequest", json::field("name", &R::name), json::field("savedAt", &R::saved_at),
                           json::field("folderName", &R::folder_name), json::field("permission", &R::permission),
                           json::field("data", &R::data));
  }
};

// "/v1/layouts/{id}" with the id as one percent-encoded segment.
std::string layout_endpoint(std::string_view id);

}  // namespace layouts

QV_RECORD_EXTERN(layouts::Layout);

// The codecs of the group's exchanges, compiled once in records.cc.
QV_JSON_EXTERN(std::vector<layouts::Layout>);
QV_JSON_EXTERN_WRITER(layouts::CreateLayoutRequest);
QV_JSON_EXTERN_WRITER(layouts::EditLayoutRequest);
QV_JSON_EXTERN_WRITER(layouts::LayoutQuery);
