/*
 * Answers `config get`, `config set` and `config unset` with a failure outcome and a fixed message
 * each; the arguments are ignored and no setting is touched.
 */
#include "cli/local_commands.h"

namespace cli {

Outcome run_config_get(const std::optional<std::string>&) {
  return Outcome::failure("`quorvane config get` is not available yet\n");
}
Outcome run_config_set(const std::string&, const std::optional<std::string>&) {
  return Outcome::failure("`quorvane config set` is not available yet\n");
}
Outcome run_config_unset(const std::optional<std::string>&) {
  return Outcome::failure("`quorvane config unset` is not available yet\n");
}

}  // namespace cli
