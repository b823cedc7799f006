// A stand-alone fake platform for trying the program by hand. It keeps what is uploaded to it (in
// memory) and serves it back: the catalogue, exports, an episode per recording and a dataset.
//   quorvane-test-platform [--port N]     prints its base URL, then serves until interrupted
//   quorvane-test-platform --sample FILE  writes a small recording to upload
// Sign in with
//   quorvane auth configure-api-key --api-key demo --base-url URL
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "support/demo_platform.h"
#include "support/fake_platform.h"

int main(int argc, char** argv) {
  int port = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
      port = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--sample") == 0 && i + 1 < argc) {
      std::ofstream out(argv[++i], std::ios::binary);
      out << qvtest::DemoPlatform::sample_mcap();
      return out.good() ? 0 : 1;
    } else {
      std::fprintf(stderr, "usage: %s [--port N] | --sample FILE\n", argv[0]);
      return 2;
    }
  }
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);  // before the server's threads start

  qvtest::FakePlatform platform(port);
  qvtest::DemoPlatform demo(platform);
  std::printf("%s\n", platform.base_url().c_str());
  std::fflush(stdout);
  int sig = 0;
  sigwait(&set, &sig);
  return 0;
}
