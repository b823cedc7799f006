/*
 * Resolves what a command's context offers. A seam that is set wins; otherwise the real file
 * system, the system clock or the process's Ctrl-C token answers. The environment, client and
 * default project come from the runtime.
 */
#include "cli/context.h"

#include "base/file_system.h"
#include "cli/seams.h"
#include "config.h"
#include "runtime.h"

namespace cli {

qv::FileSystem& Context::files() const { return seams.fs != nullptr ? *seams.fs : qv::real_file_system(); }

std::optional<std::string> Context::env(std::string_view name) const {
  return rt.config->environment().get(std::string(name));
}

const api::QuorvaneClient& Context::client() const { return rt.client; }

const std::string& Context::default_project_id() const { return rt.default_project_id; }

api::CancellationToken Context::ctrl_c_token() const {
  // No lock guards this test and the assignment, so the first call must not run on two threads at
  // once.
  if (!ctrl_c_once) {
    ctrl_c_once =
        std::make_shared<api::CancellationToken>(seams.ctrl_c ? seams.ctrl_c() : api::ctrl_c_cancellation_token());
  }
  return *ctrl_c_once;
}

WallClock wall_clock(const Context& ctx) {
  return ctx.seams.wall_clock ? ctx.seams.wall_clock : WallClock(&std::chrono::system_clock::now);
}

std::chrono::system_clock::time_point now(const Context& ctx) {
  return ctx.seams.wall_clock ? ctx.seams.wall_clock() : std::chrono::system_clock::now();
}

}  // namespace cli
