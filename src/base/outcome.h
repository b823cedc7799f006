// The result of one command, written by the main task: stdout first, then stderr, then the exit code.
// A plain value below every layer, so that records can render into it without knowing the kit.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace qv {

struct Outcome {
  std::string stdout_text;
  std::string stderr_text;
  std::uint8_t exit_code = 0;

  static Outcome success(std::string out = {}, std::string err = {}) {
    return Outcome{std::move(out), std::move(err), 0};
  }
  static Outcome failure(std::string err) { return Outcome{{}, std::move(err), 1}; }
  static Outcome cancelled() { return Outcome{{}, {}, 130}; }
};

}  // namespace qv
