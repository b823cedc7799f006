// Loopback ports for tests that need one nothing listens on.
#pragma once

namespace qvtest {

// A loopback TCP port the kernel just handed out and that is closed again, so nothing listens
// on it until someone binds it.
int unused_loopback_port();

}  // namespace qvtest
