// The option whose value defaults from an environment variable.
#include <CLI/CLI.hpp>

#include "base/utf8.h"
#include "cli/args.h"
#include "cli/context.h"
#include "cli/kit.h"
#include "cli/values.h"

namespace cli {

std::optional<std::string> EnvDefaulted::value(const Context& ctx) const {
  // A given value has already passed the option's parser, so it is returned without another check.
  if (given) return given;
  auto from_env = ctx.env(variable);
  // Trimming serves the blank test only: " env " is returned with its spaces. A variable that is
  // blank or not UTF-8 counts as unset instead of raising an error.
  if (!from_env || !qv::utf8::valid(*from_env) || qv::utf8::trim_white_space(*from_env).empty()) {
    return std::nullopt;
  }
  return from_env;
}

Arg Declare::text_or_env(std::string_view name, EnvDefaulted& into, std::string_view variable,
                         std::string_view value_name, std::string_view help, TextParser parser) {
  into.variable = variable;
  return Arg(add_text_option(app_, std::string(name), into.given, std::string(value_name), std::string(help), parser));
}

}  // namespace cli
