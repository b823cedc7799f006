// The program's top-level commands in declaration order, as help, completion and the command tree
// list them (each adds the built-in "help" where it shows one).
#pragma once

#include <string>
#include <vector>

namespace qvtest {

inline const std::vector<std::string> kTopLevelCommands = {
    "attachments",
    "auth",
    "automations",
    "completion",
    "config",
    "coverage",
    "custom-properties",
    "datasets",
    "device-tokens",
    "devices",
    "episodes",
    "event-types",
    "events",
    "export",
    "extensions",
    "import-errors",
    "lake-files",
    "layouts",
    "org-members",
    "pending-imports",
    "projects",
    "recordings",
    "sessions",
    "site-notification-tokens",
    "site-tokens",
    "sites",
    "topics",
    "upload",
    "version",
};

}  // namespace qvtest
