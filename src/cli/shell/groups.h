// Factories of the command groups, one per top-level command that a group module supplies.
// A module defines its factory in its own files; the registry (cli/registry.cc) names it in the
// command's row. Declared here so that hooking a group in touches one line of the registry.
#pragma once

#include <memory>

#include "cli/group.h"

namespace cli {

std::unique_ptr<CommandGroup> make_attachments_group();
std::unique_ptr<CommandGroup> make_automations_group();
std::unique_ptr<CommandGroup> make_coverage_group();
std::unique_ptr<CommandGroup> make_custom_properties_group();
std::unique_ptr<CommandGroup> make_datasets_group();
std::unique_ptr<CommandGroup> make_device_tokens_group();
std::unique_ptr<CommandGroup> make_devices_group();
std::unique_ptr<CommandGroup> make_episodes_group();
std::unique_ptr<CommandGroup> make_event_types_group();
std::unique_ptr<CommandGroup> make_events_group();
std::unique_ptr<CommandGroup> make_export_group();
std::unique_ptr<CommandGroup> make_extensions_group();
std::unique_ptr<CommandGroup> make_import_errors_group();
std::unique_ptr<CommandGroup> make_lake_files_group();
std::unique_ptr<CommandGroup> make_layouts_group();
std::unique_ptr<CommandGroup> make_org_members_group();
std::unique_ptr<CommandGroup> make_pending_imports_group();
std::unique_ptr<CommandGroup> make_projects_group();
std::unique_ptr<CommandGroup> make_recordings_group();
std::unique_ptr<CommandGroup> make_sessions_group();
std::unique_ptr<CommandGroup> make_site_notification_tokens_group();
std::unique_ptr<CommandGroup> make_site_tokens_group();
std::unique_ptr<CommandGroup> make_sites_group();
std::unique_ptr<CommandGroup> make_topics_group();
std::unique_ptr<CommandGroup> make_upload_group();

// The front end's own commands (cli/local_commands.cc).
std::unique_ptr<CommandGroup> make_auth_group();
std::unique_ptr<CommandGroup> make_completion_group();
std::unique_ptr<CommandGroup> make_config_group();
std::unique_ptr<CommandGroup> make_version_command();

}  // namespace cli
