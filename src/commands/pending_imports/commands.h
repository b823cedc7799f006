// The `pending-imports` and `import-errors` groups: list. The records are in records.h.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/kit.h"
#include "commands/pending_imports/records.h"

namespace pending_imports {

struct PendingImportListArgs : cli::QueryArgs<PendingImportListQuery> {
  static constexpr cli::CommandInfo command{"list", "List pending and errored import jobs for uploaded recordings"};
  bool without_project = false;  // sends hasProjectId=false instead of a project
  void declare(cli::Declare& d);
  void adjust_scope(cli::ProjectScope& scope) const { scope.without_project = without_project; }
  cli::Outcome run(const cli::Context& ctx) const;
};

struct ImportErrorListArgs : cli::QueryArgs<ImportErrorListQuery> {
  static constexpr cli::CommandInfo command{"list", "List uploaded recordings whose import failed during processing"};
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

// --limit and --offset, and --sort-by with its --sort-order, of either list.
void declare_paging(cli::Declare& d, std::int64_t& limit, std::int64_t& offset);
void declare_sorting(cli::Declare& d, std::string& sort_by, std::string& sort_order, std::string_view sort_by_help);

// A page of imports in the asked format, or `label` and the failure.
cli::Outcome list_outcome(const qv::Result<std::vector<PendingImport>, api::ApiError>& r, std::string_view label,
                          const cli::FormatArgs& format, std::int64_t limit);

}  // namespace pending_imports

namespace cli {

std::unique_ptr<CommandGroup> make_pending_imports_group();
std::unique_ptr<CommandGroup> make_import_errors_group();

}  // namespace cli
