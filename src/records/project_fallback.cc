/*
 * Chooses between an optional text and a fallback, returning an owned string.
 */
#include "records/project_fallback.h"

namespace records {

std::string ProjectFallback::or_project(const std::optional<std::string>& project_id, std::string_view fallback) {
  if (project_id) return *project_id;
  return std::string(fallback);
}

}  // namespace records
