// Building blocks for command subtrees: options and positionals bound to typed storage through
// the value parsers, so every command group declares its arguments the same way.
//
// A refused value stops the parse with a `ValueParseError` naming the argument, the quoted value
// and the reason. Boolean options take their value only after "=" ("--flag", "--flag=false").
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/values.h"

namespace cli {

// A value refused by one of our value parsers (or not valid UTF-8).
class ValueParseError : public CLI::ParseError {
 public:
  explicit ValueParseError(std::string msg)
      : CLI::ParseError("ValueParseError", std::move(msg), CLI::ExitCodes::ValidationError) {}
};

// The argument as usage shows it: "--limit <LIMIT>", "<KEY>".
std::string usage_form(const CLI::Option& opt);

// Options taking one text value. The value may begin with "-" (the next word is always taken)
// unless the option is marked with refuses_hyphen_values.
CLI::Option* add_text_option(CLI::App& app, const std::string& name, std::optional<std::string>& into,
                             const std::string& value_name, const std::string& help, TextParser parser = parse_text);
// The same into a plain text, which keeps what it held (empty) when the option is absent.
CLI::Option* add_text_option(CLI::App& app, const std::string& name, std::string& into, const std::string& value_name,
                             const std::string& help, TextParser parser = parse_text);
// Repeatable option: every value passes `check` when parsed; `store` then gets them all, in order.
CLI::Option* add_list_option(CLI::App& app, const std::string& name,
                             std::function<void(const std::vector<std::string>&)> store, const std::string& value_name,
                             const std::string& help, TextParser check);
// Repeatable text option: every occurrence is kept, in order.
CLI::Option* add_text_list_option(CLI::App& app, const std::string& name, std::vector<std::string>& into,
                                  const std::string& value_name, const std::string& help,
                                  TextParser parser = parse_text);
// Required positional text argument (`name` is its value name, e.g. "ID").
CLI::Option* add_text_positional(CLI::App& app, const std::string& name, std::string& into, const std::string& help,
                                 TextParser parser = parse_text);
// Positional taking one or more values.
CLI::Option* add_text_list_positional(CLI::App& app, const std::string& name, std::vector<std::string>& into,
                                      const std::string& help, TextParser parser = parse_text);

// Boolean option read by parse_bool: bare means true, a value only after "=".
CLI::Option* add_bool_flag(CLI::App& app, const std::string& name, bool& into, const std::string& value_name,
                           const std::string& help);
CLI::Option* add_bool_flag(CLI::App& app, const std::string& name, std::optional<bool>& into,
                           const std::string& value_name, const std::string& help);

// A plain flag: given means true; it takes no value at all ("--flag=..." is refused).
CLI::Option* add_flag(CLI::App& app, const std::string& name, bool& into, const std::string& help);

// `--limit` style option read by parse_list_limit.
CLI::Option* add_limit_option(CLI::App& app, const std::string& name, std::optional<std::int64_t>& into,
                              const std::string& value_name, const std::string& help);
CLI::Option* add_limit_option(CLI::App& app, const std::string& name, std::int64_t& into, const std::string& value_name,
                              const std::string& help);
// Option read by parse_non_negative_seconds.
CLI::Option* add_seconds_option(CLI::App& app, const std::string& name, std::optional<double>& into,
                                const std::string& value_name, const std::string& help);
// A number read by `parser` (parse_f64: any finite decimal number).
CLI::Option* add_double_option(CLI::App& app, const std::string& name, std::optional<double>& into,
                               const std::string& value_name, const std::string& help,
                               ValueResult<double> (*parser)(std::string_view));

// Integer options within [min, max], refused with parse_i64_in's / parse_u64_in's reasons.
CLI::Option* add_i64_option(CLI::App& app, const std::string& name, std::optional<std::int64_t>& into,
                            const std::string& value_name, const std::string& help, std::int64_t min, std::int64_t max);
CLI::Option* add_i64_option(CLI::App& app, const std::string& name, std::int64_t& into, const std::string& value_name,
                            const std::string& help, std::int64_t min, std::int64_t max);
// Required positional signed 64-bit integer (`name` is its value name, e.g. "VERSION").
CLI::Option* add_i64_positional(CLI::App& app, const std::string& name, std::int64_t& into, const std::string& help);
CLI::Option* add_i32_option(CLI::App& app, const std::string& name, std::optional<std::int32_t>& into,
                            const std::string& value_name, const std::string& help, std::int32_t min, std::int32_t max);
CLI::Option* add_u64_option(CLI::App& app, const std::string& name, std::optional<std::uint64_t>& into,
                            const std::string& value_name, const std::string& help, std::uint64_t min,
                            std::uint64_t max);
// Repeatable; each value split at commas, each piece through `parser`; all pieces in order.
CLI::Option* add_comma_list_option(CLI::App& app, const std::string& name, std::vector<std::string>& into,
                                   const std::string& value_name, const std::string& help,
                                   TextParser parser = parse_text);

// Marks the --project-id that scopes its command: the command writes the project-scope debug
// line, and is_project_scoped tells so from the tree.
CLI::Option* marks_project_scope(CLI::Option* opt);
bool is_project_scoped(const CLI::App& app);

// An option or positional whose value is one of `values`, compared exactly.
CLI::Option* add_choice_option(CLI::App& app, const std::string& name, std::string& into, const std::string& value_name,
                               const std::string& help, std::vector<std::string> values);

CLI::Option* add_choice_option(CLI::App& app, const std::string& name, std::optional<std::string>& into,
                               const std::string& value_name, const std::string& help, std::vector<std::string> values);

// The file-path flavour of a text argument: any bytes, completes as a path.
CLI::Option* add_path_option(CLI::App& app, const std::string& name, std::optional<std::string>& into,
                             const std::string& value_name, const std::string& help);

// Keeps an option out of help and completion; it is still parsed.
CLI::Option* hidden(CLI::Option* opt);
bool is_hidden(const CLI::Option& opt);

// Marks an argument as completing with file paths.
CLI::Option* completes_as_path(CLI::Option* opt);

// Marks a value option whose value may not begin with "-": such a word after the option is not
// its value, so the option is missing its value ("--opt=-x" still gives -x).
CLI::Option* refuses_hyphen_values(CLI::Option* opt);
bool accepts_hyphen_values(const CLI::Option& opt);

// A required argument whose absence the command reports itself after the parse: CLI11 treats it
// as optional, help shows it as required.
CLI::Option* required_after_parse(CLI::Option* opt);
bool shows_as_required(const CLI::Option& opt);

// A flag taking no separate word: a boolean option, or a plain flag of add_flag.
bool is_plain_flag(const CLI::Option& opt);
// Why a boolean option or a plain flag refuses `value` attached with "=" (for the values that
// CLI11 itself would read as the bare flag: the empty text and "{}").
std::string flag_value_error(const CLI::Option& opt, std::string_view value);

// What the help renderer and completion generator read back from an argument.
bool is_bool_flag(const CLI::Option& opt);
bool is_path_argument(const CLI::Option& opt);
std::vector<std::string> possible_values(const CLI::Option& opt);

void add_format_args(CLI::App& app, FormatArgs& args);

// Long help of a command, shown by --help in place of the about text (-h shows the about).
void set_long_about(CLI::App& app, std::string text);
std::string long_about(const CLI::App& app);

}  // namespace cli
