// Reading a secret from the terminal without echoing it.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "base/result.h"
#include "commands/auth/commands.h"

namespace auth {

// Turns echo off on a terminal for its lifetime (line feeds still echo, so the cursor moves on after
// Enter). The saved state comes back on destruction and also when a terminating signal (SIGINT,
// SIGTERM, SIGHUP, SIGQUIT) arrives meanwhile, before that signal takes its usual course, and while
// the process is stopped (SIGTSTP); echo goes off again on SIGCONT. A terminating signal also
// discards the terminal's unread input first, so that what was typed does not go to the shell. At a
// stop, the terminal's unread input is taken out of it into `keep_at_stop` (what does not fit is
// dropped), for the reader to put first. One at a time.
class EchoOff {
 public:
  // Lines: the terminal keeps its line mode. EachByte: it leaves it too, handing over each byte as it
  // arrives (no line editing, no line limit, no CR/NL mapping; signals stay on), and the reader edits
  // the line itself; line feeds are then the reader's to echo.
  enum class Input { Lines, EachByte };
  // fd < 0, or not a terminal: does nothing.
  explicit EchoOff(int fd, std::span<char> keep_at_stop = {}, Input input = Input::Lines);
  ~EchoOff();
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

  bool active() const { return active_; }
  // EachByte: the bytes that waited in the terminal when its line mode was left, counted before echo
  // went off. The line mode has edited them already, so they are the start of the line as it stands.
  std::size_t typed_ahead() const { return typed_ahead_; }
  // Discards what waits in the terminal's input, the unfinished line included.
  void discard_input();

 private:
  bool active_ = false;
  std::size_t typed_ahead_ = 0;
};

// A line read at a prompt.
struct PromptLine {
  enum class End { LineFeed, EndOfInput, TooLong };
  std::string text;  // without the line feed, nor a carriage return before it
  End end = End::LineFeed;
};

// One line from `in`, unechoed when `in` is a terminal. Past `limit` bytes the line is TooLong: from a
// pipe reading stops there; a terminal's line is read on to its line feed (dropping the excess), so
// that no part of it is left for the shell. A terminal's line is read straight from its descriptor (a
// prompt is its first reader: nothing is taken from what `in` may hold buffered), a byte at a time,
// edited as the terminal's line mode would (its own erase, word erase, kill, end of file, literal next
// and CR/NL settings) but without its line limit. Unless the line ends with a line feed, the
// terminal's unread input is discarded before echo comes back, so that nothing typed is left for the
// shell. A failure is the I/O error's text.
qv::Result<PromptLine, std::string> read_line_without_echo(cli::InputReader& in, std::size_t limit);

}  // namespace auth
