// The `custom-properties` command group as the kit builds it from its subcommand types.
#include "commands/custom_properties/commands.h"

std::unique_ptr<cli::CommandGroup> cli::make_custom_properties_group() {
  using namespace custom_properties;
  return cli::group<CustomPropertyAddArgs, CustomPropertyIdArgs, CustomPropertyEditArgs, CustomPropertyGetArgs,
                    CustomPropertyListArgs>();
}
