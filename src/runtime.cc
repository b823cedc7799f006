/*
 * Assembles what an API command runs with. The load function reads the configuration, reports
 * legacy variables, settles the project, base URL, token and client id, and builds the client from
 * them; its first failure ends it with a text for the user. One environment, the caller's or the
 * process's, serves all these steps, so the settings and the hints in error texts agree. The
 * helpers that name the project's source and tell an API key from a sign-in token need only a
 * loaded configuration.
 */
#include "runtime.h"

#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "base/file_system.h"
#include "base/utf8.h"
#include "config.h"

#if !defined(QV_DEFAULT_BASE_URL) || !defined(QV_DEFAULT_CLIENT_ID) || !defined(QV_API_KEY_PREFIX)
#error "build settings come from cmake/extra/config.cmake"
#endif

namespace runtime {
namespace {

// sizeof of a string literal counts the closing NUL, hence the -1.
static_assert(sizeof(QV_API_KEY_PREFIX) - 1 == 7, "API keys carry a 7-character prefix");
static_assert(sizeof(QV_DEFAULT_CLIENT_ID) - 1 == 32, "the client id has 32 hexadecimal digits");

// A signed 32-bit decimal: optional sign, digits only, nothing around them.
std::optional<std::int32_t> parse_i32(std::string_view s) {
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  // Refuses the empty text and a sign standing alone.
  if (s.empty()) return std::nullopt;
  std::int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
    // Lets 2147483648 through because it is valid after a minus sign; the range check below
    // refuses it without one. Stopping here also keeps v far from overflowing 64 bits, however
    // many digits follow.
    if (v > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return std::nullopt;
  }
  if (neg) v = -v;
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return static_cast<std::int32_t>(v);
}

}  // namespace

std::string user_agent() { return fmt::format("quorvane-cli/{}", kVersion); }

std::string_view default_base_url() { return QV_DEFAULT_BASE_URL; }
std::string_view default_client_id() { return QV_DEFAULT_CLIENT_ID; }
std::string_view api_key_prefix() { return QV_API_KEY_PREFIX; }

DefaultProject default_project(const config::Config& cfg) {
  auto value = cfg.get_string("default_project_id");
  if (!value) return {{}, "none"};
  std::string trimmed(qv::utf8::trim_white_space(*value));
  // A value of nothing but white space counts as no project.
  if (trimmed.empty()) return {{}, "none"};
  // Asks which variable supplied the value; no name means that it came from the file.
  auto name = config::environment_name("default_project_id", cfg.environment());
  if (!name) return {std::move(trimmed), "default_project_id"};
  // Static texts: the source outlives the environment lookup.
  std::string_view source =
      *name == "QUORVANE_DEFAULT_PROJECT_ID" ? "QUORVANE_DEFAULT_PROJECT_ID" : "DEFAULT_PROJECT_ID";
  return {std::move(trimmed), source};
}

bool uses_api_key(const config::Config& cfg) {
  auto auth_type = cfg.get_string("auth_type");
  // The saved auth_type is skipped when the environment supplies the token, which it need not
  // describe.
  if (auth_type && !config::environment_value("bearer_token", cfg.environment())) {
    // Text that is no plain integer, such as "2.0", gives an empty optional. That equals neither 2
    // nor 1, so the prefix decides, as it does for any other number.
    auto n = parse_i32(*auth_type);
    if (n == 2) return true;
    if (n == 1) return false;
  }
  auto token = cfg.get_string("bearer_token");
  return token && token->size() >= api_key_prefix().size() &&
         std::string_view(*token).substr(0, api_key_prefix().size()) == api_key_prefix();
}

// The qualified name is needed: inside the member, a bare uses_api_key would find the member
// itself and not the free function.
bool Runtime::uses_api_key() const { return runtime::uses_api_key(*config); }

std::string client_error_text(const api::ApiError& error, const config::Environment& env) {
  if (error.kind() == api::ApiError::Kind::InvalidInput) {
    // The advice follows the source of the URL: a variable has to be changed or unset, while
    // otherwise a login or a new variable can supply one.
    if (config::environment_name("base_url", env)) {
      return fmt::format("{} (change or unset {})\n", error.message(), "QUORVANE_BASE_URL");
    }
    return fmt::format("{} (run `quorvane auth login --base-url https://...` or set QUORVANE_BASE_URL)\n",
                       error.message());
  }
  return fmt::format("{}\n", error.text());
}

qv::Result<Runtime, std::string> load(const std::optional<std::string>& config_path,
                                      const std::optional<std::string>& client_id, bool debug, LoadOptions options) {
  const config::Environment& env = options.env != nullptr ? *options.env : config::process_environment();
  qv::FileSystem& fs = options.fs != nullptr ? *options.fs : qv::real_file_system();

  auto cfg = config::Config::load_from_path(config_path, env, fs);
  if (!cfg.ok()) return qv::fail(std::move(cfg.error()));
  // Comes after the check above, so a configuration that fails to load gives its error alone.
  if (options.warn) {
    if (const std::string text = config::legacy_environment_warnings(env); !text.empty()) options.warn(text);
  }

  DefaultProject project = default_project(*cfg);
  auto base_url = cfg->get_string("base_url");
  // An empty base URL falls back to the default, but one made of spaces is passed on and left for
  // the client to refuse.
  std::string base = (base_url && !base_url->empty()) ? *base_url : std::string(default_base_url());
  std::string token = cfg->get_string("bearer_token").value_or(std::string());
  // Only a missing client id takes the default; an empty one is used as given.
  std::string id = client_id ? *client_id : std::string(default_client_id());

  // The proxy variables come from the same environment as the rest of the settings.
  if (options.client_options.env == nullptr) options.client_options.env = &env;
  auto client = api::QuorvaneClient::create(base, std::move(id), std::move(token), user_agent(),
                                            std::move(options.client_options));
  if (!client.ok()) return qv::fail(client_error_text(client.error(), env));
  client->set_debug(debug);
  // The configuration is moved away last, after every setting has been read from it.
  return Runtime{std::move(*client), std::move(project.id), std::make_shared<const config::Config>(std::move(*cfg)),
                 project.source};
}

}  // namespace runtime
