// The `coverage` group: list. The records are in records.h.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "cli/kit.h"
#include "commands/coverage/records.h"

namespace coverage {

struct CoverageListArgs : cli::QueryArgs<CoverageListQuery> {
  static constexpr cli::CommandInfo command{"list", "List coverage ranges"};
  std::optional<double> tolerance;  // seconds; the query gets its text
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

}  // namespace coverage

namespace cli {

std::unique_ptr<CommandGroup> make_coverage_group();

}  // namespace cli
