// The path of one extension, and the group's records compiled once.
#include "commands/extensions/records.h"

#include "api/url.h"

namespace extensions {

std::string extension_path(std::string_view id) { return "/v1/extensions/" + url::encode_path_segment(id); }

}  // namespace extensions

QV_RECORD_INSTANTIATE(extensions::Extension);
QV_RECORD_INSTANTIATE(extensions::ExtensionDetails);
QV_JSON_INSTANTIATE(std::vector<extensions::Extension>);
