// Where the table width comes from (output.h renders with it).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "output.h"

namespace output {

// Where the table width comes from. Tests replace it so that no real terminal or child process
// is involved; the system one reads the environment, isatty(1) and `stty size`.
struct TerminalProbe {
  struct SttyOutput {
    int exit_status = 0;  // -1 when the child did not exit normally
    std::string stdout_text;
  };
  std::function<std::optional<std::string>()> columns_env;
  std::function<bool()> stdout_is_terminal;
  // Empty when the child could not be started.
  std::function<std::optional<SttyOutput>()> stty_size;
};

const TerminalProbe& system_terminal_probe();

// Replaces the probe that render_table uses for as long as it lives (tests only).
class ScopedTerminalProbe {
 public:
  explicit ScopedTerminalProbe(TerminalProbe probe);
  ~ScopedTerminalProbe();
  ScopedTerminalProbe(const ScopedTerminalProbe&) = delete;
  ScopedTerminalProbe& operator=(const ScopedTerminalProbe&) = delete;

 private:
  TerminalProbe probe_;
  const TerminalProbe* previous_;
};

}  // namespace output
