// `auth login` as a whole: the client, the saved credential and the sign-in after the poll.
#include "commands/auth/login.h"

#include <utility>

#include "commands/auth/credentials.h"
#include "commands/auth/login_flow.h"
#include "output.h"
#include "runtime.h"

namespace auth {

std::string without_trailing_space(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '\t')) {
    text.pop_back();
  }
  return text;
}

cli::Outcome login(const GlobalOptions& globals, const LoginArgs& args, cli::OutputWriter& out,
                   const LoginEnvironment& env) {
  const std::string base_url = args.base_url && !args.base_url->empty() ? *args.base_url : env.default_base_url;
  auto client = api::QuorvaneClient::create(base_url, globals.client_id.value_or(env.default_client_id), std::string(),
                                            runtime::user_agent(), env.client_options);
  if (!client) {
    return cli::Outcome::failure("Login failed: " + output::terminal_text(client.error().text()) + "\n");
  }
  client->set_debug(globals.debug);

  auto config = CredentialFile::load(globals.config_path, env.environment);
  if (!config) return cli::Outcome::failure("Login failed: " + output::terminal_text(config.error()));
  if (auto path = config->path(); !path)
    return cli::Outcome::failure("Login failed: " + output::terminal_text(path.error()));

  api::CancellationToken token = env.cancellation_token();
  auto failed = [&](const std::string& text) {
    if (token.is_cancelled()) return cli::Outcome::cancelled();
    return cli::Outcome::failure("Login failed: " + text + "\n");
  };

  auto started = start_login(*client, out, token, env);
  if (!started) return std::move(started).error();

  auto id_token = complete_login(*client, started->device_code, token, *env.clock, *env.sleeper);
  stop_browser(started->browser);
  if (!id_token) return failed(id_token.error());

  auto signed_in = sign_in(*client, *id_token, token);
  if (!signed_in) return failed("failed to sign in: " + output::terminal_text(signed_in.error().text()));
  client->set_token(*signed_in);

  if (auto saved = config->save(1, base_url, *signed_in); !saved) {
    return cli::Outcome::failure("Login failed: failed to configure auth: " +
                                 output::terminal_text(without_trailing_space(saved.error())) + "\n");
  }
  return cli::Outcome::success();
}

}  // namespace auth
