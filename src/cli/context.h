// What a routed command runs with: the per-command Runtime and the process's streams and seams.
// Handlers take a `const Context&` and nothing global, so a test runs them in-process against the
// fake platform with captured streams (tests/support/command_harness.h).
//
// Everything here is declared, not defined, so that a command file pays only for what it uses:
// the client's typed methods (api/client.h), the token (api/cancel.h), the wall clock
// (cli/seams.h).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cli/io.h"

namespace api {
class CancellationToken;
class Clock;
class QuorvaneClient;
class Sleeper;
}  // namespace api
namespace runtime {
struct Runtime;
}  // namespace runtime
namespace qv {
class FileSystem;  // base/file_system.h
}  // namespace qv

namespace cli {

struct Seams;  // cli/seams.h

struct Context {
  const runtime::Runtime& rt;
  OutputWriter& out;
  OutputWriter& err;
  api::Clock& clock;
  api::Sleeper& sleeper;
  // The Ctrl-C token maker, the file system and the wall clock.
  const Seams& seams;

  // The file seam: the host's, else the real file system (cli/files.h reads through it).
  qv::FileSystem& files() const;
  // An environment variable as raw bytes; nullopt when unset. The runtime's environment answers,
  // so a test's map environment does too.
  std::optional<std::string> env(std::string_view name) const;
  const api::QuorvaneClient& client() const;
  // Trimmed; empty when no default project is configured.
  const std::string& default_project_id() const;
  // The run's one token that Ctrl-C cancels (tests cancel it themselves): the first call makes it
  // with the seam, so a Ctrl-C pressed after that cancels every copy, later calls' included.
  api::CancellationToken ctrl_c_token() const;

  // Made by the first ctrl_c_token() (on the command's thread): a command that never asks keeps
  // the default Ctrl-C, since the first Ctrl-C token makes the program take interrupts.
  mutable std::shared_ptr<api::CancellationToken> ctrl_c_once = {};
};

}  // namespace cli
