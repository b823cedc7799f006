// Where a recording file lies in object storage; held by recordings and by episode recordings.
#pragma once

#include <optional>
#include <string>

#include "json/record.h"

namespace records {

struct RecordingObjectLocation {
  std::optional<std::string> scheme;
  std::string bucket;
  std::string path;
  std::optional<std::string> azure_storage_account_name;

  bool operator==(const RecordingObjectLocation&) const = default;
  static constexpr auto json_fields() {
    using L = RecordingObjectLocation;
    return json::record<L>("RecordingObjectLocation", json::field("scheme", &L::scheme),
                           json::field("bucket", &L::bucket), json::field("path", &L::path),
                           json::field("azureStorageAccountName", &L::azure_storage_account_name));
  }
};

}  // namespace records

QV_JSON_EXTERN(records::RecordingObjectLocation);
QV_JSON_EXTERN(std::optional<records::RecordingObjectLocation>);
