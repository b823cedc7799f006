// What the program's login takes from its surroundings: the default server, the clock, Ctrl-C,
// the browser and where debug lines go.
#include <memory>
#include <string>

#include "cli/io.h"
#include "commands/auth/browser.h"
#include "commands/auth/login.h"
#include "runtime.h"

namespace auth {

LoginEnvironment default_login_environment() {
  LoginEnvironment env;
  env.default_base_url = std::string(runtime::default_base_url());
  env.default_client_id = std::string(runtime::default_client_id());
  env.clock = api::system_clock();
  env.sleeper = api::system_sleeper();
  env.cancellation_token = [] { return api::ctrl_c_cancellation_token(); };
  env.browser = [] { return std::make_unique<OpenCommandLauncher>(); };
  return env;
}

cli::Outcome login(const GlobalOptions& globals, const LoginArgs& args, cli::OutputWriter& out,
                   cli::OutputWriter& err) {
  LoginEnvironment env = default_login_environment();
  // Debug lines of the sign-in requests go where the command's other messages go.
  env.client_options.debug_sink = [&err](std::string_view text) { (void)err.write_all(text); };
  return login(globals, args, out, env);
}

}  // namespace auth
