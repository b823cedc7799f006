/*
 * Binds the options and positionals of a CLI11 app to variables owned by the caller, and keeps
 * extra facts about an option on the option itself. During a parse a raw value first meets the
 * option's validators, which refuse it by throwing ValueParseError or may rewrite it to a
 * canonical text. The option's callback then reads that text back and assigns the target.
 * Callbacks hold references to their targets, so the targets must outlive the parse. Facts that
 * CLI11 has no field for are stored as names of validators that accept everything, and the query
 * functions find them again by name.
 */
#include "cli/args.h"

#include <charconv>

#include <fmt/format.h>

namespace cli {
namespace {

// Validator names used as tags that the help renderer and the completion generator read back.
// The tags have no description, since CLI11 shows validator descriptions in the type name.
constexpr std::string_view kBoolTag = "qv:bool";
constexpr std::string_view kPathTag = "qv:path";
// Lookup is by prefix, so this tag is found whatever values follow it. No tag here may be a prefix
// of another, or find_tag could return the wrong one.
constexpr std::string_view kChoicesTag = "qv:choices=";  // followed by the values, "\n"-separated
constexpr std::string_view kNoHyphenTag = "qv:no-hyphen";
constexpr std::string_view kFlagTag = "qv:flag";
constexpr std::string_view kRequiredLaterTag = "qv:required-later";
constexpr std::string_view kScopeTag = "qv:project-scope";
// The help group of options that help and completion leave out.
constexpr std::string_view kHiddenGroup = "qv:hidden";

// An invalid UTF-8 value is reported without being quoted, while other refusals show the raw value
// and the parser's reason. The caller must therefore pass the value as typed, before any canonical
// text replaces it.
[[noreturn]] void refuse(const CLI::Option& opt, std::string_view raw, const ValueError& e) {
  if (e.kind == ValueError::Kind::invalid_utf8) {
    throw ValueParseError(fmt::format("invalid UTF-8 was detected in the value of '{}'", usage_form(opt)));
  }
  throw ValueParseError(fmt::format("invalid value {} for '{}': {}", quoted_form(raw), usage_form(opt), e.message));
}

// The name of the first validator of `opt` that starts with `prefix`.
std::optional<std::string> find_tag(const CLI::Option& opt, std::string_view prefix) {
  // get_validator is not const in this CLI11 version; the lookup changes nothing.
  auto& o = const_cast<CLI::Option&>(opt);
  // The loop has no upper bound because CLI11 ends it: get_validator throws OptionNotFound for an
  // index past the last validator, and that becomes nullopt. An option without validators gives
  // nullopt on the first turn.
  for (int i = 0;; ++i) {
    try {
      const std::string name = o.get_validator(i)->get_name();
      if (name.rfind(prefix, 0) == 0) return name;
    } catch (const CLI::OptionNotFound&) {
      return std::nullopt;
    }
  }
}

bool has_tag(const CLI::Option& opt, std::string_view tag) { return find_tag(opt, tag).has_value(); }

// The validator returns an empty string, which CLI11 takes as acceptance, so a tag can't refuse or
// change a value. Only its name carries information.
void add_tag(CLI::Option* opt, std::string tag) {
  opt->check(CLI::Validator([](std::string&) { return std::string(); }, std::string(), std::move(tag)));
}

// Checks a value against fixed choices, exactly and case-sensitively.
CLI::Validator choices_validator(const CLI::Option* self, std::vector<std::string> values) {
  // The values travel inside the validator's name so that possible_values can recover them. For
  // table, json and csv the name is "qv:choices=table\njson\ncsv", so a choice must not contain a
  // line break.
  std::string tag = std::string(kChoicesTag) + fmt::format("{}", fmt::join(values, "\n"));
  // A refusal is thrown instead of returned, because CLI11 would wrap a returned message in its
  // own ValidationError and wording.
  return CLI::Validator(
      [self, values](std::string& value) {
        for (const auto& v : values) {
          if (v == value) return std::string();
        }
        // Bytes that are not UTF-8 match no value either: the same error, listing the values.
        throw ValueParseError(fmt::format("invalid value {} for '{}': possible values: {}", quoted_form(value),
                                          usage_form(*self), fmt::join(values, ", ")));
      },
      std::string(), std::move(tag));
}

// Runs `parse` on every raw value of `opt` and leaves the canonical text in its place.
template <typename Parse, typename Canon>
void attach(CLI::Option* opt, Parse parse, Canon canon) {
  // The validator is stored inside the option it points to, so the pointer lives as long as it is
  // needed. The option's name form is built at the moment of refusal, so a tag or type name set
  // after this call still shows in the message.
  const CLI::Option* self = opt;
  // transform, not check: CLI11 hands checks a copy, and the canonical text must be kept.
  opt->transform(CLI::Validator(
      [self, parse, canon](std::string& value) {
        auto r = parse(value);
        if (!r.ok()) refuse(*self, value, r.error());
        // The callback sees this text and not what was typed, so `canon` must write a form that
        // the option's callback can read back without checking it again.
        value = canon(r.value());
        return std::string();
      },
      std::string(), "qv:parser"));
}

void attach_text(CLI::Option* opt, TextParser parser) {
  attach(opt, parser, [](const std::string& s) { return s; });
}

// The callbacks of add_bool_flag compare with exactly "true", so these two words must stay in step
// with them.
std::string canon_bool(bool b) { return b ? "true" : "false"; }

// A flag-shaped option (no separate value word) whose "=value" goes through parse_bool.
CLI::Option* bool_option(CLI::App& app, const std::string& name, CLI::callback_t cb, const std::string& value_name,
                         const std::string& help) {
  CLI::Option* opt = app.add_option(name, std::move(cb), help, false);
  opt->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  // Zero expected values makes CLI11 treat the option like a flag: in "--flag false" the word
  // "false" is not taken as its value, and only "--flag=false" attaches one.
  opt->expected(0);
  opt->type_name(value_name);
  // The bare flag reaches the validator as "true"; an attached value arrives as typed.
  attach(opt, parse_bool, canon_bool);
  // Without this tag usage_form would print the option as "--flag <VALUE>", suggesting a separate
  // word, instead of "--flag[=<VALUE>]".
  add_tag(opt, std::string(kBoolTag));
  return opt;
}

}  // namespace

// The order of the tests matters. A positional is shown by its bare name in angle brackets, a
// boolean option must be caught before the general case since it has a type name too, and an
// option with no type name, such as one from add_flag, is shown by name alone.
std::string usage_form(const CLI::Option& opt) {
  if (opt.get_positional()) return "<" + opt.get_name(true) + ">";
  const std::string name = opt.get_name(false, false);
  if (is_bool_flag(opt)) return fmt::format("{}[=<{}>]", name, opt.get_type_name());
  if (opt.get_type_name().empty()) return name;
  return fmt::format("{} <{}>", name, opt.get_type_name());
}

namespace {

// One template serves both a plain string and an optional one. The callback runs only when the
// option was given, so res has a last element, and an absent option leaves the target as it was.
template <class Into>
CLI::Option* text_option(CLI::App& app, const std::string& name, Into& into, const std::string& value_name,
                         const std::string& help, TextParser parser) {
  CLI::Option* opt = app.add_option(
      name,
      [&into](const CLI::results_t& res) {
        into = res.back();
        return true;
      },
      help, false);
  // Validators run on all the occurrences before the last one is picked, so a bad earlier value
  // still stops the parse even when a good one follows it.
  opt->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  opt->type_name(value_name);
  attach_text(opt, parser);
  return opt;
}

}  // namespace

CLI::Option* add_text_option(CLI::App& app, const std::string& name, std::optional<std::string>& into,
                             const std::string& value_name, const std::string& help, TextParser parser) {
  return text_option(app, name, into, value_name, help, parser);
}

CLI::Option* add_text_option(CLI::App& app, const std::string& name, std::string& into, const std::string& value_name,
                             const std::string& help, TextParser parser) {
  return text_option(app, name, into, value_name, help, parser);
}

CLI::Option* add_list_option(CLI::App& app, const std::string& name,
                             std::function<void(const std::vector<std::string>&)> store, const std::string& value_name,
                             const std::string& help, TextParser check) {
  CLI::Option* opt = app.add_option(
      name,
      [store = std::move(store)](const CLI::results_t& res) {
        store(res);
        return true;
      },
      help, false);
  // One word per occurrence: in "--tag a b" the option takes "a" and leaves "b" for the rest of
  // the command line. TakeAll then gathers the occurrences, so "--tag a --tag b" hands both to
  // `store` in a single call.
  opt->type_size(1);
  opt->expected(1);
  opt->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  opt->type_name(value_name);
  attach_text(opt, check);
  return opt;
}

CLI::Option* add_text_list_option(CLI::App& app, const std::string& name, std::vector<std::string>& into,
                                  const std::string& value_name, const std::string& help, TextParser parser) {
  // Assignment replaces whatever the vector held, so defaults placed there beforehand are dropped
  // as soon as the option is given once.
  return add_list_option(
      app, name, [&into](const std::vector<std::string>& values) { into = values; }, value_name, help, parser);
}

CLI::Option* add_text_positional(CLI::App& app, const std::string& name, std::string& into, const std::string& help,
                                 TextParser parser) {
  CLI::Option* opt = app.add_option(
      name,
      [&into](const CLI::results_t& res) {
        into = res.back();
        return true;
      },
      help, false);
  opt->required();
  opt->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  opt->type_name(name);
  attach_text(opt, parser);
  return opt;
}

CLI::Option* add_text_list_positional(CLI::App& app, const std::string& name, std::vector<std::string>& into,
                                      const std::string& help, TextParser parser) {
  CLI::Option* opt = app.add_option(
      name,
      [&into](const CLI::results_t& res) {
        into.assign(res.begin(), res.end());
        return true;
      },
      help, false);
  opt->required();
  // At least one word, with CLI11's own constant for an unlimited count as the upper bound.
  opt->expected(1, CLI::detail::expected_max_vector_size);
  // Without this a positional takes one word however many it may hold.
  opt->allow_extra_args(true);
  opt->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  opt->type_name(name);
  attach_text(opt, parser);
  return opt;
}

CLI::Option* add_bool_flag(CLI::App& app, const std::string& name, bool& into, const std::string& value_name,
                           const std::string& help) {
  return bool_option(
      app, name,
      [&into](const CLI::results_t& res) {
        // attach has already turned any accepted spelling into "true" or "false", so this
        // comparison is enough. "--flag=false" actively stores false, which lets a user switch off
        // a target that starts as true.
        into = res.back() == "true";
        return true;
      },
      value_name, help);
}

CLI::Option* add_bool_flag(CLI::App& app, const std::string& name, std::optional<bool>& into,
                           const std::string& value_name, const std::string& help) {
  return bool_option(
      app, name,
      [&into](const CLI::results_t& res) {
        into = res.back() == "true";
        return true;
      },
      value_name, help);
}

CLI::Option* add_flag(CLI::App& app, const std::string& name, bool& into, const std::string& help) {
  // The bare flag yields this marker through CLI11's flag-default syntax, so an attached value,
  // even "true", can be told apart and refused.
  static const std::string kBare = "\x01";
  // For the name "--all" CLI11 receives "--all{\x01}", which makes "\x01" the value of the bare
  // flag. The callback ignores the count it is given, so repeating the flag changes nothing.
  CLI::Option* opt = app.add_flag_function(
      name + "{" + kBare + "}", [&into](std::int64_t) { into = true; }, help);
  const CLI::Option* self = opt;
  opt->transform(CLI::Validator(
      [self](std::string& value) {
        if (value != kBare) throw ValueParseError(flag_value_error(*self, value));
        // CLI11 converts the flag's result to an integer before calling the callback, and the
        // marker would fail that conversion.
        value = "1";
        return std::string();
      },
      std::string(), std::string(kFlagTag)));
  return opt;
}

namespace {

template <class Into>
CLI::Option* limit_option(CLI::App& app, const std::string& name, Into& into, const std::string& value_name,
                          const std::string& help) {
  CLI::Option* opt = app.add_option(
      name,
      [&into](const CLI::results_t& res) {
        std::int64_t v = 0;
        // The result of from_chars needs no check here: the text was written by std::to_string in
        // the validator below, so it is a plain decimal number that fits the type.
        std::from_chars(res.back().data(), res.back().data() + res.back().size(), v);
        into = v;
        return true;
      },
      help, false);
  opt->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  opt->type_name(value_name);
  attach(opt, parse_list_limit, [](std::int64_t v) { return std::to_string(v); });
  return opt;
}

}  // namespace

CLI::Option* add_limit_option(CLI::App& app, const std::string& name, std::optional<std::int64_t>& into,
                              const std::string& value_name, const std::string& help) {
  return limit_option(app, name, into, value_name, help);
}

CLI::Option* add_limit_option(CLI::App& app, const std::string& name, std::int64_t& into, const std::string& value_name,
                              const std::string& help) {
  return limit_option(app, name, into, value_name, help);
}

CLI::Option* add_seconds_option(CLI::App& app, const std::string& name, std::optional<double>& into,
                                const std::string& value_name, const std::string& help) {
  return add_double_option(app, name, into, value_name, help, parse_non_negative_seconds);
}

CLI::Option* add_double_option(CLI::App& app, const std::string& name, std::optional<double>& into,
                               const std::string& value_name, const std::string& help,
                               ValueResult<double> (*parser)(std::string_view)) {
  CLI::Option* opt = app.add_option(
      name,
      [&into](const CLI::results_t& res) {
        double v = 0;
        std::from_chars(res.back().data(), res.back().data() + res.back().size(), v);
        into = v;
        return true;
      },
      help, false);
  opt->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  opt->type_name(value_name);
  attach(opt, parser, [](double v) {
    char buf[64];
    // Without a precision argument to_chars writes the shortest text that from_chars reads back as
    // the same double, so nothing is lost on the way to the callback. An input read as 0.5 is kept
    // as "0.5". The longest such text has 24 characters, for example "-2.2250738585072014e-308",
    // so the buffer is ample. No terminator is written, hence the length from r.ptr.
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
  });
  return opt;
}

namespace {

// A value enum kept as its text: a plain text target is required when positional, an optional one
// never is.
template <typename Into>
CLI::Option* add_choice(CLI::App& app, const std::string& name, Into& into, const std::string& value_name,
                        const std::string& help, std::vector<std::string> values, bool positional_required) {
  CLI::Option* opt = app.add_option(
      name,
      [&into](const CLI::results_t& res) {
        into = res.back();
        return true;
      },
      help, false);
  opt->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  opt->type_name(value_name);
  // A plain string has no state for "not given", so a positional bound to one must be present,
  // while an optional target can stay empty. For an option with dashes this line does nothing.
  if (positional_required && opt->get_positional()) opt->required();
  // A check suffices where the parser-backed options need a transform: an accepted value equals
  // one of the choices byte for byte, so there is no canonical text to put back.
  opt->check(choices_validator(opt, std::move(values)));
  return opt;
}

}  // namespace

CLI::Option* add_choice_option(CLI::App& app, const std::string& name, std::string& into, const std::string& value_name,
                               const std::string& help, std::vector<std::string> values) {
  return add_choice(app, name, into, value_name, help, std::move(values), true);
}

CLI::Option* add_choice_option(CLI::App& app, const std::string& name, std::optional<std::string>& into,
                               const std::string& value_name, const std::string& help,
                               std::vector<std::string> values) {
  return add_choice(app, name, into, value_name, help, std::move(values), false);
}

CLI::Option* add_path_option(CLI::App& app, const std::string& name, std::optional<std::string>& into,
                             const std::string& value_name, const std::string& help) {
  // No text parser is attached, so a path reaches the target byte for byte, even when it is not
  // valid UTF-8.
  CLI::Option* opt = app.add_option(
      name,
      [&into](const CLI::results_t& res) {
        into = res.back();
        return true;
      },
      help, false);
  opt->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  opt->type_name(value_name);
  return completes_as_path(opt);
}

namespace {

// For an optional target this more specialised overload wins, so the cast goes to the integer type
// inside the optional. The overload below handles plain integers.
template <typename Into, typename T>
void assign_integer(std::optional<Into>& into, T v) {
  into = static_cast<Into>(v);
}
template <typename Into, typename T>
void assign_integer(Into& into, T v) {
  into = static_cast<Into>(v);
}

// An integer option: the raw text checked by `parse` and kept in canonical decimal.
template <typename T, typename Into, typename Parse>
CLI::Option* integer_option(CLI::App& app, const std::string& name, Into& into, const std::string& value_name,
                            const std::string& help, Parse parse) {
  CLI::Option* opt = app.add_option(
      name,
      [&into](const CLI::results_t& res) {
        // The value is read at the width of T, which may be wider than the target. The narrowing
        // in assign_integer loses nothing only because `parse` has already enforced the target's
        // bounds.
        T v{};
        std::from_chars(res.back().data(), res.back().data() + res.back().size(), v);
        assign_integer(into, v);
        return true;
      },
      help, false);
  opt->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  opt->type_name(value_name);
  attach(opt, parse, [](T v) { return std::to_string(v); });
  return opt;
}

}  // namespace

CLI::Option* add_i64_option(CLI::App& app, const std::string& name, std::optional<std::int64_t>& into,
                            const std::string& value_name, const std::string& help, std::int64_t min,
                            std::int64_t max) {
  return integer_option<std::int64_t>(app, name, into, value_name, help,
                                      [min, max](std::string_view raw) { return parse_i64_in(raw, min, max); });
}

CLI::Option* add_i64_option(CLI::App& app, const std::string& name, std::int64_t& into, const std::string& value_name,
                            const std::string& help, std::int64_t min, std::int64_t max) {
  return integer_option<std::int64_t>(app, name, into, value_name, help,
                                      [min, max](std::string_view raw) { return parse_i64_in(raw, min, max); });
}

CLI::Option* add_i64_positional(CLI::App& app, const std::string& name, std::int64_t& into, const std::string& help) {
  CLI::Option* opt = integer_option<std::int64_t>(app, name, into, name, help, [](std::string_view raw) {
    return parse_i64_in(raw, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());
  });
  // integer_option leaves the argument optional, so the requirement is added here.
  opt->required();
  return opt;
}

CLI::Option* add_i32_option(CLI::App& app, const std::string& name, std::optional<std::int32_t>& into,
                            const std::string& value_name, const std::string& help, std::int32_t min,
                            std::int32_t max) {
  // The value is parsed as 64 bits against 32-bit bounds. An input such as 3000000000 is thus read
  // in full and refused as out of range, not cut down to a different number.
  return integer_option<std::int64_t>(app, name, into, value_name, help,
                                      [min, max](std::string_view raw) { return parse_i64_in(raw, min, max); });
}

CLI::Option* add_u64_option(CLI::App& app, const std::string& name, std::optional<std::uint64_t>& into,
                            const std::string& value_name, const std::string& help, std::uint64_t min,
                            std::uint64_t max) {
  // T must be unsigned here, since values above 9223372036854775807 don't fit the signed type used
  // by the other integer options.
  return integer_option<std::uint64_t>(app, name, into, value_name, help,
                                       [min, max](std::string_view raw) { return parse_u64_in(raw, min, max); });
}

CLI::Option* add_comma_list_option(CLI::App& app, const std::string& name, std::vector<std::string>& into,
                                   const std::string& value_name, const std::string& help, TextParser parser) {
  CLI::Option* opt = app.add_option(
      name,
      [&into](const CLI::results_t& res) {
        // All occurrences arrive in one call, so clearing first replaces earlier contents without
        // losing any of the given values.
        into.clear();
        // Each value arrives with its checked pieces joined by "\n", which no piece can hold.
        for (const std::string& value : res) {
          std::size_t start = 0;
          for (;;) {
            const std::size_t nl = value.find('\n', start);
            // For "a\nb" the first turn finds the break at 1 and stores "a", then start becomes 2.
            // The second turn finds none, and substr clips the oversized length to the end and
            // stores "b". A value without a break gives one piece.
            into.push_back(value.substr(start, nl - start));
            if (nl == std::string::npos) break;
            start = nl + 1;
          }
        }
        return true;
      },
      help, false);
  opt->type_size(1);
  opt->expected(1);
  opt->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  opt->type_name(value_name);
  const CLI::Option* self = opt;
  opt->transform(CLI::Validator(
      [self, parser](std::string& value) {
        std::string joined;
        std::size_t start = 0;
        for (;;) {
          // Empty pieces are kept: "a,,b" hands "a", an empty text and "b" to `parser`, which
          // decides whether an empty piece is acceptable.
          const std::size_t comma = value.find(',', start);
          const std::string_view piece = std::string_view(value).substr(start, comma - start);
          auto r = parser(piece);
          // The message quotes the whole value as typed, not just the failing piece. This works
          // because `value` stays untouched until the loop is done, which the view in `piece`
          // relies on as well.
          if (!r.ok()) refuse(*self, value, r.error());
          // The test is on the parser's output, because that is what gets joined. A break inside a
          // piece would make the callback split it in two.
          if (r.value().find('\n') != std::string::npos) {
            refuse(*self, value, ValueError::invalid("a value cannot hold a line break"));
          }
          // Testing start and not whether `joined` is empty keeps an empty first piece: for ",a"
          // start is 1 on the second turn, so the result is "\na", which the callback splits into
          // an empty text and "a".
          if (start > 0) joined += '\n';
          joined += r.value();
          if (comma == std::string::npos) break;
          start = comma + 1;
        }
        value = std::move(joined);
        return std::string();
      },
      std::string(), "qv:parser"));
  return opt;
}

CLI::Option* marks_project_scope(CLI::Option* opt) {
  add_tag(opt, std::string(kScopeTag));
  return opt;
}

bool is_project_scoped(const CLI::App& app) {
  // Looks at the options of this command alone, so a scoped option on a parent or a subcommand
  // does not count.
  for (const CLI::Option* opt : app.get_options()) {
    if (has_tag(*opt, kScopeTag)) return true;
  }
  return false;
}

CLI::Option* hidden(CLI::Option* opt) {
  // A group of our own, not CLI11's empty group: CLI11 gives an option in the empty group no
  // name, so its parse errors would not say which option they are about.
  return opt->group(std::string(kHiddenGroup));
}

// An empty group is CLI11's own way to hide an option, so options hidden that way count as well.
bool is_hidden(const CLI::Option& opt) { return opt.get_group() == kHiddenGroup || opt.get_group().empty(); }

CLI::Option* completes_as_path(CLI::Option* opt) {
  add_tag(opt, std::string(kPathTag));
  return opt;
}

CLI::Option* refuses_hyphen_values(CLI::Option* opt) {
  add_tag(opt, std::string(kNoHyphenTag));
  return opt;
}

// Accepting is the default, so the tag records the exception and an unmarked option gives true.
bool accepts_hyphen_values(const CLI::Option& opt) { return !has_tag(opt, kNoHyphenTag); }

CLI::Option* required_after_parse(CLI::Option* opt) {
  // Undoes a requirement set when the argument was added, as add_text_positional does. Call this
  // after the adding function, and don't call required() afterwards, or CLI11 will report the
  // absence itself again.
  opt->required(false);
  add_tag(opt, std::string(kRequiredLaterTag));
  return opt;
}

bool shows_as_required(const CLI::Option& opt) { return opt.get_required() || has_tag(opt, kRequiredLaterTag); }

// True just for options made by add_flag. Those of add_bool_flag carry a different tag and are
// recognised by is_bool_flag.
bool is_plain_flag(const CLI::Option& opt) { return has_tag(opt, kFlagTag); }

std::string flag_value_error(const CLI::Option& opt, std::string_view value) {
  if (is_bool_flag(opt)) {
    // The value is parsed again only to obtain the reason for the message. If it reads as a valid
    // boolean there is no such reason, so a fixed text says that it can't be attached.
    const auto read = parse_bool(value);
    return fmt::format("invalid value {} for '{}': {}", quoted_form(value), usage_form(opt),
                       read.ok() ? "the value cannot be attached here" : read.error().message);
  }
  return fmt::format("unexpected value {} for '{}': the flag takes no value", quoted_form(value),
                     opt.get_name(false, false));
}

bool is_bool_flag(const CLI::Option& opt) { return has_tag(opt, kBoolTag); }
bool is_path_argument(const CLI::Option& opt) { return has_tag(opt, kPathTag); }

// Gives an empty list when the option has no fixed choices, otherwise the values in the order they
// were declared.
std::vector<std::string> possible_values(const CLI::Option& opt) {
  const auto tag = find_tag(opt, kChoicesTag);
  if (!tag) return {};
  std::vector<std::string> out;
  // Undoes the join made in choices_validator. From "qv:choices=table\njson\ncsv" the prefix is
  // dropped, then the break at 5 yields "table" and six characters are removed, and the last turn
  // finds no break and yields "csv". `rest` views the local `tag`, so the results are stored as
  // copies.
  std::string_view rest = std::string_view(*tag).substr(kChoicesTag.size());
  for (;;) {
    const std::size_t nl = rest.find('\n');
    out.emplace_back(rest.substr(0, nl));
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  return out;
}

void add_format_args(CLI::App& app, FormatArgs& args) {
  CLI::Option* opt = app.add_option(
      "--format",
      [&args](const CLI::results_t& res) {
        // The validator below admits only the three listed names, so table is merely a fallback
        // for a name that format_from_name doesn't know. A format added to one of them must be
        // added to the other.
        args.format = format_from_name(res.back()).value_or(output::Format::table);
        return true;
      },
      "Render output in table, JSON, or CSV format", false);
  opt->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  opt->type_name("FORMAT");
  // This sets only the default that help can show. When the option is absent the callback doesn't
  // run, and args.format keeps the value it was created with.
  opt->default_str("table");
  opt->check(choices_validator(opt, {"table", "json", "csv"}));
  refuses_hyphen_values(opt);
}

// The footer slot holds the long about, which our help renderer shows in place of the about.
// CLI11 copies a command's footer into subcommands created after it, so the text is stored
// with its owner's address and read back only by that command.
namespace {
std::string owner_mark(const CLI::App& app) { return fmt::format("qv-long-about:{}\n", fmt::ptr(&app)); }
}  // namespace

void set_long_about(CLI::App& app, std::string text) {
  // The mark must be made from the same App object that later asks for the text. An empty text
  // clears the footer, including one copied from the parent.
  app.footer(text.empty() ? std::string() : owner_mark(app) + text);
}

std::string long_about(const CLI::App& app) {
  const std::string footer = app.get_footer();
  const std::string mark = owner_mark(app);
  // A footer inherited from a parent starts with the parent's address, so it fails this test and
  // the subcommand reports no long about of its own. The same happens with a footer set directly,
  // without a mark.
  if (footer.rfind(mark, 0) != 0) return {};
  return footer.substr(mark.size());
}

}  // namespace cli
