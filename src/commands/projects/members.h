// Giving and taking project access: one PATCH for up to kMaxMemberIds members, and its summary.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.h"
#include "cli/outcome.h"
#include "commands/projects/records.h"

namespace projects {

inline constexpr std::size_t kMaxMemberIds = 50;

// Sends the change and words its result; more than kMaxMemberIds ids are refused unsent.
cli::Outcome change_project_members(const api::QuorvaneClient& client, const std::string& project_id,
                                    const std::vector<std::string>& member_ids, MemberChange action);

// "Added 2 members to project P: a, c (1 unchanged)\n". The unchanged count compares distinct
// requested ids with the number affected, and is left out when not positive.
std::string member_change_summary(MemberChange action, std::string_view project_id,
                                  const std::vector<std::string>& requested, const std::vector<std::string>& affected);

}  // namespace projects
