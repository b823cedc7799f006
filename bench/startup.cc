// Start-up: short commands as fresh processes beside `curl --version`, which loads the same HTTP
// stack and prints a line, and beside curl making the same GET against the same loopback platform.
// Runs are interleaved: each round runs every case once, starting one case further on each round,
// and a case's ratio in a round is its wall time over that round's `curl --version`; the table gives the min / median /
// max of those ratios, the median wall time and the median CPU time (user and system) of each case.
//   bench_startup [RUNS [OTHER_QUORVANE]]   (OTHER_QUORVANE: an older build, timed beside)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_util.h"
#include "runtime.h"
#include "support/binary_driver.h"
#include "support/fake_platform.h"

namespace {

struct Case {
  std::string label;
  std::vector<std::string> argv;
  bool may_fail = false;  // `config get` exits 1 when no project is set
  std::vector<double> seconds;
  std::vector<double> cpu_seconds;
  std::vector<double> ratios;  // wall time over the same round's `curl --version`
};

std::vector<std::string> words(const std::string& program, const std::string& text) {
  std::vector<std::string> argv = {program};
  std::string w;
  for (const char c : text + " ") {
    if (c != ' ') {
      w += c;
    } else if (!w.empty()) {
      argv.push_back(w);
      w.clear();
    }
  }
  return argv;
}

// The quorvane commands timed, each run the same way for another build.
void add_quorvane_cases(std::vector<Case>& cases, const std::string& program, const std::string& prefix) {
  for (const char* command : {"version", "config get project-id", "devices list", "episodes list"}) {
    Case c{prefix + command, words(program, command), false, {}, {}, {}};
    c.may_fail = std::string(command).rfind("config", 0) == 0;
    cases.push_back(std::move(c));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 200;
  if (runs < 1) {
    std::fprintf(stderr, "usage: %s [RUNS [OTHER_QUORVANE]]\n", argv[0]);
    return 2;
  }
  qvtest::FakePlatform platform;
  platform.on("GET", "/v1/devices", qvtest::Reply::json(200, "[]"));
  platform.on("GET", "/v1/episodes", qvtest::Reply::json(200, R"({"episodes":[]})"));
  qvtest::TempDir home;
  home.write(".quorvanerc", "base_url: " + platform.base_url() + "\nbearer_token: t\nauth_type: 2\n");
  const std::map<std::string, std::string> env = {{"HOME", home.path()}};
  const std::string q = qvtest::quorvane_binary();

  // curl sends what `quorvane ... list` sends: the same target and credentials.
  auto curl_get = [&](const std::string& path) {
    return std::vector<std::string>{"curl",
                                    "-s",
                                    "-o",
                                    "/dev/null",
                                    "-H",
                                    "Authorization: Bearer t",
                                    "-A",
                                    runtime::user_agent(),
                                    platform.base_url() + path};
  };
  std::vector<Case> cases = {{"curl --version", {"curl", "--version"}, false, {}, {}, {}},
                             {"curl GET /v1/devices", curl_get("/v1/devices?limit=50"), false, {}, {}, {}},
                             {"curl GET /v1/episodes", curl_get("/v1/episodes?limit=50"), false, {}, {}, {}}};
  add_quorvane_cases(cases, q, "quorvane ");
  if (argc > 2) add_quorvane_cases(cases, argv[2], "other ");

  for (auto& c : cases) (void)bench::spawn(c.argv, env, true);  // warm the page cache
  for (int i = 0; i < runs; ++i) {
    // Each round starts one case further on, so that no case always runs right after another.
    for (std::size_t k = 0; k < cases.size(); ++k) {
      Case& c = cases[(k + static_cast<std::size_t>(i)) % cases.size()];
      const bench::Run r = bench::spawn(c.argv, env, true);
      if (r.status != 0 && !c.may_fail) {
        std::fprintf(stderr, "%s exited with %d\n", c.label.c_str(), r.status);
        return 1;
      }
      c.seconds.push_back(r.seconds);
      c.cpu_seconds.push_back(r.cpu_seconds);
    }
    for (auto& c : cases) c.ratios.push_back(c.seconds.back() / cases[0].seconds.back());
  }

  std::printf("start-up, %d interleaved rounds; ratio: wall time / the round's curl --version\n", runs);
  std::printf("  %-34s %9s %9s   %s\n", "", "wall ms", "CPU ms", "ratio min / median / max");
  for (const auto& c : cases) {
    const auto [lo, hi] = std::minmax_element(c.ratios.begin(), c.ratios.end());
    std::printf("  %-34s %9.2f %9.2f   %.2f / %.2f / %.2f\n", c.label.c_str(), bench::median(c.seconds) * 1e3,
                bench::median(c.cpu_seconds) * 1e3, *lo, bench::median(c.ratios), *hi);
  }
  return 0;
}
