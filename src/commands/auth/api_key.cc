/*
 * Stores an API key and the server's base URL in the credential file. The key comes from the
 * option or, failing that, from a prompt that does not echo it. The file, its path and the URL are
 * checked first, so nobody types a key that could not be saved for those reasons. A prompted line
 * must then pass the checks on its ending, length and encoding before its first word becomes the
 * key. The `auth` function takes its streams and environment as arguments, and the `cli` one
 * supplies the built-in default URL.
 */
#include "commands/auth/api_key.h"

#include <fmt/core.h>

#include "api/exchange.h"
#include "base/utf8.h"
#include "cli/io.h"
#include "commands/auth/credentials.h"
#include "commands/auth/login.h"
#include "commands/auth/terminal.h"
#include "output.h"
#include "runtime.h"

namespace auth {
namespace {

// Far longer than any key the platform issues; a prompt fed an endless stream stops here.
constexpr std::size_t kMaxKeyBytes = 16 * 1024;

}  // namespace

// Walks the line one code point at a time. For "  abc  def" the start is set at 2 and the space at
// 5 ends the word, giving "abc". The result points into `line`, so it must not outlive it.
std::string_view first_word(std::string_view line) {
  std::size_t i = 0, start = std::string_view::npos;
  while (i < line.size()) {
    std::size_t at = i;
    const qv::utf8::Decoded d = qv::utf8::next(line, i);
    i += d.len;
    // A malformed sequence counts as part of a word, not as a space.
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
  auto config = CredentialFile::load(globals.config_path, env.environment);
  if (!config) return cli::Outcome::failure(output::terminal_text(config.error()));
  // Loading can succeed without a known path, for example when HOME is unset, so this is checked
  // separately. Errors from both steps bring their own line break.
  auto path = config->path();
  if (!path) return cli::Outcome::failure("Configuration failed: " + output::terminal_text(path.error()));

  // An option given as an empty string counts as not given.
  const std::string base_url = args.base_url && !args.base_url->empty() ? *args.base_url : env.default_base_url;
  if (auto parsed = api::parse_base_url(base_url); !parsed) {
    return cli::Outcome::failure("Configuration failed: " + output::terminal_text(parsed.error().text()) + "\n");
  }

  std::string key;
  // A key from the option is stored as it stands; the first-word rule applies to prompted input
  // only.
  if (args.api_key && !args.api_key->empty()) {
    key = *args.api_key;
  } else {
    auto line = read_line_without_echo(in, out, "Enter an API key (will be written to " + *path + "):\n", kMaxKeyBytes);
    if (!line) {
      const bool prompt = line.error().at == PromptFailure::At::Prompt;
      return cli::Outcome::failure((prompt ? "failed to write prompt: " : "failed to read input: ") +
                                   line.error().text + "\n");
    }
    if (line->end == PromptLine::End::TooLong) {
      return cli::Outcome::failure(
          fmt::format("failed to read input: the API key is longer than {} bytes\n", kMaxKeyBytes));
    }
    // A cut line would otherwise be saved as a key that looks complete but lacks its end.
    if (line->end == PromptLine::End::Cut) {
      return cli::Outcome::failure(
          fmt::format("failed to read input: the terminal keeps no more than {} bytes of a line typed before the "
                      "prompt; type the key at the prompt, or give it with --api-key or on standard input\n",
                      kTerminalLineBytes));
    }
    // Only an empty end of input is an error: a piped key without a final newline is accepted.
    if (line->end == PromptLine::End::EndOfInput && line->text.empty()) {
      return cli::Outcome::failure("failed to read input: EOF\n");
    }
    // Has to come before first_word, which would keep malformed bytes in the key.
    if (!qv::utf8::valid(line->text)) {
      return cli::Outcome::failure("failed to read input: stream did not contain valid UTF-8\n");
    }
    // Copied, because first_word returns a view into the line's text. It is empty for a line of
    // white space alone.
    key = std::string(first_word(line->text));
    if (key.empty()) return cli::Outcome::failure("failed to read input: unexpected newline\n");
  }

  // The 2 is stored as `auth_type`. The error's own trailing line break is removed so that exactly
  // one is printed.
  if (auto saved = config->save(2, base_url, key); !saved) {
    return cli::Outcome::failure(
        "Configuration failed: " + output::terminal_text(without_trailing_space(saved.error())) + "\n");
  }
  return cli::Outcome::success();
}

std::string base_url_help() { return fmt::format("API server (default: {})", runtime::default_base_url()); }

}  // namespace auth

namespace cli {

// Leaves `environment` null, which selects the process environment.
Outcome configure_api_key(const auth::ConfigureApiKeyArgs& args, const auth::GlobalOptions& globals, InputReader& in,
                          OutputWriter& out) {
  return auth::configure_api_key(args, globals, in, out,
                                 auth::ApiKeyEnvironment{std::string(runtime::default_base_url())});
}

}  // namespace cli
