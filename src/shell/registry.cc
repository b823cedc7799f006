// Hooking a command group in: declare its factory in the group's commands.h, define it in the
// group's commands file, include that header below, add its row to `kCommands` and raise the
// array's size by one. Nothing else changes: the root adds the subtree, the `help` subcommand and
// the required-subcommand rule, and the router runs the parsed command. Rows stay in this order;
// it is the order of the root help. Each factory and each include has a line of its own, so that
// groups hooked in on different branches merge cleanly.
#include "shell/registry.h"

#include <array>

#include "commands/attachments/commands.h"
#include "commands/auth/commands.h"
#include "commands/automations/commands.h"
#include "commands/coverage/commands.h"
#include "commands/custom_properties/commands.h"
#include "commands/datasets/commands.h"
#include "commands/device_tokens/commands.h"
#include "commands/devices/commands.h"
#include "commands/episodes/commands.h"
#include "commands/event_types/commands.h"
#include "commands/events/commands.h"
#include "commands/export/commands.h"
#include "commands/extensions/commands.h"
#include "commands/lake_files/commands.h"
#include "commands/layouts/commands.h"
#include "commands/org_members/commands.h"
#include "commands/pending_imports/commands.h"
#include "commands/projects/commands.h"
#include "commands/recordings/commands.h"
#include "commands/sessions/commands.h"
#include "commands/site_notification_tokens/commands.h"
#include "commands/site_tokens/commands.h"
#include "commands/sites/commands.h"
#include "commands/topics/commands.h"
#include "commands/upload/commands.h"
#include "shell/local_commands.h"

namespace cli {
namespace {

constexpr std::string_view kAutomationsLong =
    "Automations run an AI agent on your data on a schedule, when an event occurs, or on demand. "
    "Each automation acts as its owner, with the owner's access to data in the automation's "
    "project.\n"
    "\n"
    "Signed-in members and personal access tokens can create automations. Who can edit, delete, "
    "or run an automation depends on its permissions, which `automations get` shows: the owner "
    "and organization admins can delete it and enable or disable its trigger. Organization API "
    "keys can list automations and their runs, and start runs that use only the automation's "
    "saved instructions, but can't edit or delete automations.\n"
    "\n"
    "Automations are in beta.";

constexpr std::string_view kUploadLong =
    "Upload a local data file to Quorvane. On success, prints the upload request ID to stderr. "
    "The file is then imported in the background; see `pending-imports list`.";

const std::array<TopLevelCommand, 29> kCommands = {{
    {"attachments", "Query and modify data attachments", "", make_attachments_group},
    {"auth", "Manage authentication", "", make_auth_group},
    {"automations", "List, manage, and run automations (beta)", kAutomationsLong, make_automations_group},
    {"completion", "Generate a shell completion script", "", make_completion_group},
    {"config", "Manage CLI configuration values", "", make_config_group},
    {"coverage", "Inspect data coverage", "", make_coverage_group},
    {"custom-properties", "List and manage custom properties", "", make_custom_properties_group},
    {"datasets", "List and manage datasets", "", make_datasets_group},
    {"device-tokens", "List and manage device tokens", "", make_device_tokens_group},
    {"devices", "List and manage devices", "", make_devices_group},
    {"episodes", "List and manage episodes", "", make_episodes_group},
    {"event-types", "List and manage event types", "", make_event_types_group},
    {"events", "List and manage events", "", make_events_group},
    {"export", "Export data by recording, session, episode, or device and time range", "", make_export_group},
    {"extensions", "List, inspect, and publish Zantor extensions", "", make_extensions_group},
    {"import-errors", "List import errors", "", make_import_errors_group},
    {"lake-files", "List files in a self-managed Primary Site's lake bucket", "", make_lake_files_group},
    {"layouts", "List and manage layouts", "", make_layouts_group},
    {"org-members", "List organization members", "", make_org_members_group},
    {"pending-imports", "List pending imports", "", make_pending_imports_group},
    {"projects", "List and manage projects", "", make_projects_group},
    {"recordings", "Query recordings", "", make_recordings_group},
    {"sessions", "List and manage sessions", "", make_sessions_group},
    {"site-notification-tokens", "List and manage tokens that authenticate a Primary Site's bucket notifications", "",
     make_site_notification_tokens_group},
    {"site-tokens", "List and manage site tokens", "", make_site_tokens_group},
    {"sites", "List and manage sites", "", make_sites_group},
    {"topics", "List topics", "", make_topics_group},
    {"upload", "Upload a local data file to Quorvane", kUploadLong, make_upload_group},
    {"version", "Print Quorvane CLI version", "", make_version_command},
}};

}  // namespace

std::span<const TopLevelCommand> top_level_commands() { return kCommands; }

}  // namespace cli
