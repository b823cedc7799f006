// Reading a secret from the terminal without echoing it.
#pragma once

#include <termios.h>

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "base/result.h"
#include "commands/auth/commands.h"

namespace auth {

// Turns echo off on a terminal for its lifetime, and takes it out of its line mode: each byte is
// handed over as it arrives (no line editing, no line limit, no CR/NL mapping; signals stay on), the
// reader edits the line itself, and line feeds are the reader's to echo. The saved state comes back
// on destruction and also when a terminating signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT) arrives
// meanwhile, before that signal takes its usual course, and while the process is stopped (SIGTSTP);
// the terminal is set as the reader has it again on SIGCONT. A terminating signal also discards the
// terminal's unread input first, so that what was typed does not go to the shell. At a stop, the
// terminal's unread input is taken out of it into `keep_at_stop` (what does not fit is dropped), for
// the reader to put first; a stop that another thread takes is handed to the thread that made it.
// Started in the background, it waits (stopped by SIGTTIN, as job control has it) until its process
// group holds the terminal before it reads the settings, and where no stop can come (SIGTTIN ignored
// or blocked, an orphaned group) it fails as a read from the background does, changing nothing. On
// destruction the terminal's unread input is discarded as the settings come back (TCSAFLUSH), so
// that what was typed after the line does not go to the shell. One at a time.
class EchoOff {
 public:
  // fd < 0, or not a terminal: does nothing. Echo goes off before anything else changes, at once
  // (what waits in the terminal stays there, to be read), so that no byte that comes after is shown.
  explicit EchoOff(int fd, std::span<char> keep_at_stop = {});
  ~EchoOff();
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

  // What waited in the terminal when its line mode was left, counted once echo was off:
  // `bytes` in all, `finished` of them in lines the line mode counted as finished (the marks that
  // Ctrl-D leaves not always among them).
  struct Waiting {
    std::size_t bytes = 0;
    std::size_t finished = 0;
  };
  bool active() const { return active_; }
  // Why the terminal could not be waited for in the background (then it is not active).
  const std::optional<std::error_code>& failure() const { return failure_; }
  const Waiting& waiting() const { return waiting_; }
  // The terminal's settings as they were found (and are put back), when active.
  const struct termios& saved() const { return saved_; }
  // Discards what waits in the terminal's input, the unfinished line included.
  void discard_input();

 private:
  bool active_ = false;
  std::optional<std::error_code> failure_;
  Waiting waiting_;
  struct termios saved_ {};
};

// The longest line the terminal's line mode keeps whole: of a longer line the rest is dropped.
inline constexpr std::size_t kTerminalLineBytes = 4095;

// A line read at a prompt.
struct PromptLine {
  // TooLong: longer than the limit as it stood when it ended. Cut: the terminal's line mode held a
  // line of kTerminalLineBytes or more before the prompt read it, and may have dropped part of it.
  enum class End { LineFeed, EndOfInput, TooLong, Cut };
  std::string text;  // without the line feed, nor a carriage return before it
  End end = End::LineFeed;
};

// What failed at a prompt: writing it, or reading the line; the text is the I/O error's.
struct PromptFailure {
  enum class At { Prompt, Line };
  At at = At::Line;
  std::string text;
};

// Writes `prompt` to `out` (flushed), then reads one line from `in`, unechoed when `in` is a terminal.
// There echo is off before the prompt is written, and so before a writer that opens its descriptor at
// its first write opens it: a key pasted behind the command that arrives meanwhile is never shown.
// A line longer than `limit` bytes is TooLong: from a pipe reading stops there; a terminal's line is
// read on to its line feed, and the limit applies to the line as edited then (where a word or UTF-8
// erase reached into a line grown past four times the limit, its length is not known, and it counts
// as too long). A terminal's line is read straight from its descriptor (a prompt is its first reader:
// nothing is taken from what `in` may hold buffered), a byte at a time, edited as the terminal's line
// mode would (its own erase, word erase, kill, end of file, literal next and CR/NL settings) but
// without its line limit; what waited in the terminal is the start of the line. However the prompt
// ends (a prompt that cannot be written included), the terminal's unread input, whatever was typed
// after the line too, is discarded as echo comes back, so that nothing typed is left for the shell.
// Started in the background, it reads once its process group holds the terminal (see EchoOff); a
// hang-up is a failure of the read (EIO), and so is a background where no stop can come, before the
// prompt is written.
qv::Result<PromptLine, PromptFailure> read_line_without_echo(cli::InputReader& in, cli::OutputWriter& out,
                                                             std::string_view prompt, std::size_t limit);

}  // namespace auth
