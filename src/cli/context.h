// What a routed command runs with: the per-command Runtime and the process's streams and seams.
// Handlers take a `const Context&` and nothing global, so a test runs them in-process against the
// fake platform with captured streams (tests/support/command_harness.h).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "api/cancel.h"
#include "cli/io.h"
#include "runtime.h"

namespace qv {
class FileSystem;  // base/file_system.h
}

namespace cli {

// The process side of a command, handed down from the main task (or a test) to the router.
struct Host {
  InputReader& in;
  OutputWriter& out;  // standard output: streamed bytes, then the Outcome's text
  OutputWriter& err;  // standard error: progress and debug lines written while a command runs
  // The environment, config file system and client seams (clock, sleeper, debug sink) that
  // runtime::load uses; the defaults are the process's own.
  runtime::LoadOptions load;
  // Makes the token that Ctrl-C cancels; default api::ctrl_c_cancellation_token.
  std::function<api::CancellationToken()> ctrl_c;
  qv::FileSystem* fs = nullptr;  // default: the real file system
  // The wall clock (dates written into files and requests); default: the system clock.
  std::function<std::chrono::system_clock::time_point()> wall_clock;
};

struct Context {
  const runtime::Runtime& rt;
  OutputWriter& out;
  OutputWriter& err;
  api::Clock& clock;
  api::Sleeper& sleeper;
  std::function<api::CancellationToken()> ctrl_c;
  qv::FileSystem* fs = nullptr;
  std::function<std::chrono::system_clock::time_point()> wall_clock;

  // The file seam: the host's, else the real file system (cli/files.h reads through it).
  qv::FileSystem& files() const;
  // An environment variable as raw bytes; nullopt when unset. The runtime's environment answers,
  // so a test's map environment does too.
  std::optional<std::string> env(std::string_view name) const;
  // The wall clock: the host's, else the system clock.
  std::chrono::system_clock::time_point now() const;
  const api::QuorvaneClient& client() const { return rt.client; }
  // Trimmed; empty when no default project is configured.
  const std::string& default_project_id() const { return rt.default_project_id; }
  // A token that the next Ctrl-C cancels (tests cancel it themselves).
  api::CancellationToken ctrl_c_token() const {
    return ctrl_c ? ctrl_c() : api::ctrl_c_cancellation_token();
  }
};

}  // namespace cli
