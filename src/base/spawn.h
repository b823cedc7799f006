// Starting a child program: default signal dispositions, an empty signal mask, and none of our
// descriptors but the standard streams (no API connection or library socket leaks into it).
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <functional>

namespace qv {

// posix_spawnp of `argv[0]` with `argv`; `arrange` may add file actions for the standard streams,
// which run before every other descriptor is closed. The error number, 0 on success.
int spawn_child(pid_t* pid, char* const argv[], const std::function<void(posix_spawn_file_actions_t*)>& arrange = {});

}  // namespace qv
