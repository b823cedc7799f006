// The `topics` group: list. The records are in records.h.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "cli/kit.h"
#include "commands/topics/records.h"

namespace topics {

struct TopicListArgs : cli::QueryArgs<TopicListQuery> {
  static constexpr cli::CommandInfo command{"list", "List topics"};
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

}  // namespace topics

namespace cli {

std::unique_ptr<CommandGroup> make_topics_group();

}  // namespace cli
