// The project a command acts on: its own --project-id, else the default project.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace records {

struct ProjectFallback {
  // A given value wins even when empty (an explicit empty --project-id bypasses the default);
  // otherwise the fallback, which is empty when there is no default project.
  static std::string or_project(const std::optional<std::string>& project_id, std::string_view fallback);
};

}  // namespace records
