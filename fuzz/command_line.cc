// The command line is outside input: any argument list must parse or fail with a message, and
// the value parsers must hold up on any bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "cli/values.h"
#include "shell/dispatch.h"
#include "shell/tree.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  (void)cli::parse_id(input);
  (void)cli::parse_new_key(input);
  (void)cli::parse_bool(input);
  (void)cli::parse_list_limit(input);
  (void)cli::parse_non_negative_seconds(input);
  const std::string quoted = cli::quoted_form(input);
  if (!qv::utf8::valid(quoted)) __builtin_trap();
  const std::string_view trimmed = qv::utf8::trim_white_space(input);
  if (trimmed.size() > input.size()) __builtin_trap();

  // Arguments separated by NUL bytes.
  std::vector<std::string> args;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= input.size(); ++i) {
    if (i == input.size() || input[i] == '\0') {
      args.emplace_back(input.substr(start, i - start));
      start = i + 1;
    }
  }
  if (args.size() > 16) return 0;
  cli::CommandTree tree;
  auto parsed = tree.parse(cli::parser_arguments(args));
  if (!parsed.ok() && parsed.error().text.empty()) __builtin_trap();
  return 0;
}
