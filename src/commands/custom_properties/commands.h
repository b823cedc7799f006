// The `custom-properties` group: add, delete, edit, get and list of the definitions.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/kit.h"
#include "commands/custom_properties/records.h"

namespace custom_properties {

// Holds the parsed arguments of each subcommand, one struct per command. Each has a static
// `command` with its name and help text, a `declare` that binds the members to the command line,
// and a const `run` that acts on them. `declare` has to come first, because `run` trusts what
// parsing has filled in and checked.
struct CustomPropertyAddArgs {
  static constexpr cli::CommandInfo command{"add", "Create a custom property"};
  std::vector<std::string> enum_value;
  // Optional even though `declare` makes these four required: they start unset, and parsing
  // refuses the command if one is missing.
  std::optional<std::string> key;
  std::optional<std::string> label;
  std::optional<std::string> resource_type;
  std::optional<std::string> value_type;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct CustomPropertyIdArgs {
  static constexpr cli::CommandInfo command{
      "delete", "Delete a custom property",
      "Delete a custom property. Deleting a device custom property removes all of its values. An "
      "event custom property can only be deleted when no event has a value for it."};
  std::string custom_property_id;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct CustomPropertyEditArgs {
  static constexpr cli::CommandInfo command{"edit", "Edit a custom property's label or enum values"};
  std::string custom_property_id;
  // Empty means the flag was not given; an edit cannot clear the list.
  std::vector<std::string> enum_value;
  std::optional<std::string> label;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct CustomPropertyGetArgs {
  static constexpr cli::CommandInfo command{"get", "Get a custom property"};
  cli::FormatArgs format;
  std::string custom_property_id;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct CustomPropertyListArgs {
  static constexpr cli::CommandInfo command{"list", "List custom properties"};
  cli::FormatArgs format;
  std::optional<std::string> resource_type;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

}  // namespace custom_properties

namespace cli {

// The group, for its row of the registry.
std::unique_ptr<CommandGroup> make_custom_properties_group();

}  // namespace cli
