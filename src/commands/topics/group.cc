// The `topics` command group as the kit builds it from its subcommand types.
#include "commands/topics/commands.h"

std::unique_ptr<cli::CommandGroup> cli::make_topics_group() { return cli::group<topics::TopicListArgs>(); }
