// Sign-in commands: device-code login, API-key configuration and the sign-in status.
//
// `auth login` and `auth configure-api-key` are local commands that the main task calls directly
// with the streams it holds; `auth info` is reached through the router with the loaded runtime.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cli/group.h"
#include "cli/outcome.h"

namespace runtime {
struct Runtime;
}

namespace cli {
class InputReader;
class OutputWriter;
}  // namespace cli

namespace auth {

// `auth login [--base-url URL]`
struct LoginArgs {
  std::optional<std::string> base_url;
};

// `auth configure-api-key [--api-key KEY] [--base-url URL]`
struct ConfigureApiKeyArgs {
  std::optional<std::string> api_key;
  std::optional<std::string> base_url;
};

// The global options that reach the local sign-in commands.
struct GlobalOptions {
  std::optional<std::string> config_path;  // --config
  std::optional<std::string> client_id;    // --client-id
  bool debug = false;                      // --debug
};

// Device-code login. Writes the instructions to `out` (the main task's standard output) and the
// requests' debug lines to `err`; exit code 130 after Ctrl-C.
cli::Outcome login(const GlobalOptions& globals, const LoginArgs& args, cli::OutputWriter& out, cli::OutputWriter& err);

// The help of `--base-url`, which names the default server.
std::string base_url_help();

// Sign-in status of the routed `auth info`.
cli::Outcome info(const runtime::Runtime& runtime);

inline constexpr std::string_view kNotSignedIn =
    "Not signed in. Run `quorvane auth login` or `quorvane auth configure-api-key` to continue.\n";

}  // namespace auth

namespace cli {

// `auth configure-api-key`: stores an API key given on the command line or typed at a prompt (no echo
// on a terminal). Uses only `globals.config_path`.
Outcome configure_api_key(const auth::ConfigureApiKeyArgs& args, const auth::GlobalOptions& globals, InputReader& in,
                          OutputWriter& out);

}  // namespace cli

namespace cli {

// The group, for its row of the registry.
std::unique_ptr<CommandGroup> make_auth_group();

}  // namespace cli
