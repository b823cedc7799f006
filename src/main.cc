#include <cstdio>
#include <cstdlib>

#include "lib.h"

int main(int argc, char** argv) {
  const int code = lib::run(argc, argv);
#if defined(__SANITIZE_ADDRESS__)
  // The leak check runs from the exit handlers.
  return code;
#else
  // Everything the command wrote has gone to its file descriptors; what the exit handlers would
  // still do (static destructors, libcrypto's clean-up of its tables) only frees memory, and
  // costs more than a short command's own work.
  std::fflush(nullptr);
  std::_Exit(code);
#endif
}
