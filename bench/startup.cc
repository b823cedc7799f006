// Start-up: short commands as fresh processes beside `curl --version`, which loads the same HTTP
// stack and prints a line. Runs are interleaved; the ratio is of median wall times.
//   bench_startup [RUNS [OTHER_QUORVANE]]   (OTHER_QUORVANE: an older build, timed beside)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_util.h"
#include "support/binary_driver.h"
#include "support/fake_platform.h"

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 200;
  qvtest::FakePlatform platform;
  platform.on("GET", "/v1/devices", qvtest::Reply::json(200, "[]"));
  platform.on("GET", "/v1/episodes", qvtest::Reply::json(200, R"({"episodes":[]})"));
  qvtest::TempDir home;
  home.write(".quorvanerc", "base_url: " + platform.base_url() + "\nbearer_token: t\nauth_type: 2\n");
  const std::map<std::string, std::string> env = {{"HOME", home.path()}};
  const std::string q = qvtest::quorvane_binary();
  struct Case {
    std::string label;
    std::vector<std::string> argv;
    std::vector<double> seconds;
  };
  std::vector<Case> cases = {{"curl --version", {"curl", "--version"}, {}},
                             {"quorvane version", {q, "version"}, {}},
                             {"quorvane config get project-id", {q, "config", "get", "project-id"}, {}},
                             {"quorvane devices list", {q, "devices", "list"}, {}},
                             {"quorvane episodes list", {q, "episodes", "list"}, {}}};
  if (argc > 2) {
    const std::string other = argv[2];
    for (const char* words : {"version", "config get project-id", "devices list", "episodes list"}) {
      std::vector<std::string> cmd = {other};
      for (std::string w; const char c : std::string(words) + " ") {
        if (c != ' ') {
          w += c;
        } else {
          cmd.push_back(w);
          w.clear();
        }
      }
      cases.push_back({std::string("other ") + words, cmd, {}});
    }
  }
  for (auto& c : cases) (void)bench::spawn(c.argv, env, true);  // warm the page cache
  for (int i = 0; i < runs; ++i) {
    for (auto& c : cases) {
      bench::Run r = bench::spawn(c.argv, env, true);
      if (r.status != 0 && c.label.find("config get") == std::string::npos) {
        std::fprintf(stderr, "%s exited with %d\n", c.label.c_str(), r.status);
        return 1;
      }
      c.seconds.push_back(r.seconds);
    }
  }
  const double base = bench::median(cases[0].seconds);
  std::printf("start-up, %d interleaved runs each, medians:\n", runs);
  for (const auto& c : cases) {
    const double m = bench::median(c.seconds);
    std::printf("  %-32s %7.2f ms  %.2f x curl --version\n", c.label.c_str(), m * 1e3, m / base);
  }
  return 0;
}
