#include "commands/extensions/records.h"

#include "api/url.h"

namespace extensions {

std::string extension_path(std::string_view id) { return "/v1/extensions/" + url::encode_path_segment(id); }

bool has_package_extension(std::string_view path) {
  // The last named component: trailing "/" and "." components name nothing, ".." has no extension.
  std::string_view name;
  std::string_view rest = path;
  while (!rest.empty()) {
    std::size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    if (!part.empty() && part != ".") name = part;
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  if (name.empty() || name == "..") return false;
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return name.substr(dot + 1) == "zelk";
}

}  // namespace extensions

QV_RECORD_INSTANTIATE(extensions::Extension);
QV_RECORD_INSTANTIATE(extensions::ExtensionDetails);
