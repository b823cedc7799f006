// Message lines for standard error built from outside text. Every string argument (an id the user
// typed, a name the server sent, a file's path) is made safe for the terminal; numbers pass as
// they are, and the format text itself is the program's own.
//
//   return cli::confirmation("Recording deleted: {}", id);
//   return cli::failure_line("Dataset {} has no draft", dataset_id);
#pragma once

#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <fmt/core.h>

#include "cli/outcome.h"

namespace cli {

// output::escape_terminal_text, here so that this header needs nothing of the renderer.
std::string terminal_safe(std::string_view text);
// The texts, each made safe, joined by `separator` ("a, b"): a list of ids in a line. Passed to
// message() it comes through as it is, since escaped text escapes to itself.
std::string terminal_safe_join(const std::vector<std::string>& texts, std::string_view separator);

namespace detail {

template <class A>
using shown_t = std::conditional_t<std::is_convertible_v<const A&, std::string_view>, std::string, const A&>;

template <class A>
shown_t<A> shown(const A& arg) {
  if constexpr (std::is_convertible_v<const A&, std::string_view>) {
    return terminal_safe(std::string_view(arg));
  } else {
    return arg;
  }
}

}  // namespace detail

// The formatted line and its line feed, each string argument escaped.
template <class... A>
std::string message(fmt::format_string<detail::shown_t<A>...> format, const A&... args) {
  std::string text = fmt::format(format, detail::shown(args)...);
  text += '\n';
  return text;
}

// Success with the line on standard error ("Device deleted: {}").
template <class... A>
Outcome confirmation(fmt::format_string<detail::shown_t<A>...> format, const A&... args) {
  return Outcome::success({}, message(format, args...));
}

// Exit 1 with the line on standard error.
template <class... A>
Outcome failure_line(fmt::format_string<detail::shown_t<A>...> format, const A&... args) {
  return Outcome::failure(message(format, args...));
}

// A token whose secret the platform shows only in the answer that creates it. Without the secret
// the token exists unseen: exit 1 with how to delete it (`kind` "Site token", `group` "site-tokens").
Outcome secret_missing(std::string_view kind, std::string_view group, std::string_view id);
// Marks a shown record as the one delivery of that token's secret, so that the main task reports a
// stdout that cannot take it (secret_not_delivered) in place of the Outcome's stderr.
void carry_secret(Outcome& shown, std::string_view kind, std::string_view group, std::string_view id);
// The same, with the note to save the secret as the stderr text.
void note_secret_shown_once(Outcome& shown, std::string_view kind, std::string_view group, std::string_view id);
// The line for a secret that stdout could not take (`reason`: why the write failed).
std::string secret_not_delivered(const qv::ShownOnce& secret, std::string_view reason);

}  // namespace cli
