#include "commands/auth/api_key.h"

#include <array>

#include <fmt/core.h>

#include "api/client.h"
#include "base/os_error.h"
#include "base/utf8.h"
#include "cli/io.h"
#include "commands/auth/login.h"
#include "commands/auth/terminal.h"
#include "config.h"
#include "output.h"
#include "runtime.h"

namespace auth {
namespace {

// Far longer than any key the platform issues; a prompt fed an endless stream stops here.
constexpr std::size_t kMaxKeyBytes = 16 * 1024;

}  // namespace

std::string_view first_word(std::string_view line) {
  std::size_t i = 0, start = std::string_view::npos;
  while (i < line.size()) {
    std::size_t at = i;
    const qv::utf8::Decoded d = qv::utf8::next(line, i);
    i += d.len;
    bool space = d.ok && qv::utf8::is_white_space(d.cp);
    if (start == std::string_view::npos) {
      if (!space) start = at;
    } else if (space) {
      return line.substr(start, at - start);
    }
  }
  return start == std::string_view::npos ? std::string_view() : line.substr(start);
}

cli::Outcome configure_api_key(const ConfigureApiKeyArgs& args, const GlobalOptions& globals, cli::InputReader& in,
                               cli::OutputWriter& out, const ApiKeyEnvironment& env) {
  auto config = config::Config::load_from_path(globals.config_path, *env.environment);
  if (!config) return cli::Outcome::failure(output::terminal_text(config.error()));
  auto path = config->path();
  if (!path) return cli::Outcome::failure("Configuration failed: " + output::terminal_text(path.error()));

  const std::string base_url = args.base_url && !args.base_url->empty() ? *args.base_url : env.default_base_url;
  if (auto parsed = api::parse_base_url(base_url); !parsed) {
    return cli::Outcome::failure("Configuration failed: " + output::terminal_text(parsed.error().text()) + "\n");
  }

  std::string key;
  if (args.api_key && !args.api_key->empty()) {
    key = *args.api_key;
  } else {
    auto shown = out.write_all("Enter an API key (will be written to " + path->string() + "):\n");
    if (shown) shown = out.flush();
    if (!shown) return cli::Outcome::failure("failed to write prompt: " + qv::os_error_text(shown.error()) + "\n");
    auto line = read_line_without_echo(in, kMaxKeyBytes);
    if (!line) return cli::Outcome::failure("failed to read input: " + line.error() + "\n");
    if (line->end == PromptLine::End::TooLong) {
      return cli::Outcome::failure(
          fmt::format("failed to read input: the API key is longer than {} bytes\n", kMaxKeyBytes));
    }
    if (line->end == PromptLine::End::EndOfInput && line->text.empty()) {
      return cli::Outcome::failure("failed to read input: EOF\n");
    }
    if (!qv::utf8::valid(line->text)) {
      return cli::Outcome::failure("failed to read input: stream did not contain valid UTF-8\n");
    }
    key = std::string(first_word(line->text));
    if (key.empty()) return cli::Outcome::failure("failed to read input: unexpected newline\n");
  }

  config->set_integer("auth_type", 2);
  config->set_string("base_url", base_url);
  config->set_string("bearer_token", key);
  if (auto saved = config->save(); !saved) {
    return cli::Outcome::failure(
        "Configuration failed: " + output::terminal_text(without_trailing_space(saved.error())) + "\n");
  }
  return cli::Outcome::success();
}

cli::Outcome info(const runtime::Runtime& rt) {
  auto token = rt.config->get_string("bearer_token");
  if (!token || token->empty()) return cli::Outcome::failure(std::string(kNotSignedIn));
  const bool api_key = rt.uses_api_key();
  auto me = rt.client.get<MeResponse>("/v1/me");
  if (!me) {
    const api::ApiError& e = me.error();
    const bool member_required =
        (e.kind() == api::ApiError::Kind::ForbiddenWithDetails || e.kind() == api::ApiError::Kind::NotFound) &&
        e.code() == std::optional<std::string>("MemberCredentialRequired");
    if (api_key && member_required) return cli::Outcome::success("Authenticated with API key\n");
    return cli::Outcome::failure("Info command failed: " + output::terminal_text(e.text()) + "\n");
  }
  static constexpr std::array<std::string_view, 5> kHeaders = {"Email", "Email verified", "Org ID", "Org Slug",
                                                               "Admin"};
  output::Rows rows = {
      {me->email, me->email_verified ? "true" : "false", me->org_id, me->org_slug, me->admin ? "true" : "false"}};
  std::string table;
  if (auto drawn = output::render_table(table, kHeaders, rows); !drawn) {
    return cli::Outcome::failure("Info command failed: " + output::terminal_text(drawn.error()) + "\n");
  }
  std::string text = api_key ? "Authenticated with personal access token\n" : "Authenticated with session token\n";
  return cli::Outcome::success(text + table);
}

}  // namespace auth

namespace cli {

Outcome configure_api_key(const auth::ConfigureApiKeyArgs& args, const auth::GlobalOptions& globals, InputReader& in,
                          OutputWriter& out) {
  return auth::configure_api_key(args, globals, in, out,
                                 auth::ApiKeyEnvironment{std::string(runtime::default_base_url())});
}

}  // namespace cli
