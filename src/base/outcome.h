// The result of one command, written by the main task: stdout first, then stderr, then the exit code.
// A plain value below every layer, so that records can render into it without knowing the kit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace qv {

// A created token whose secret the platform shows only once, in the Outcome's stdout: its kind
// ("Site token"), its ID as the platform sent it, and the group whose `delete ID` removes it.
struct ShownOnce {
  std::string kind;
  std::string id;
  std::string group;
};

struct Outcome {
  std::string stdout_text;
  std::string stderr_text;
  std::uint8_t exit_code = 0;
  // Set when stdout carries such a secret: a stdout that cannot take it is then reported, and the
  // stderr text (the note to save it) is not written.
  std::optional<ShownOnce> shown_once = {};

  static Outcome success(std::string out = {}, std::string err = {}) {
    return Outcome{std::move(out), std::move(err), 0};
  }
  static Outcome failure(std::string err) { return Outcome{{}, std::move(err), 1}; }
  static Outcome cancelled() { return Outcome{{}, {}, 130}; }
};

}  // namespace qv
