// `layouts add --data FILE` as a fresh process against the loopback fake platform, on two files
// of the same bytes and depth that differ only in the order of their keys: at every level `z`,
// `m`, `a` (each object is put in order before it is sent) against `a`, `m`, `z` (already in
// order), `a` holding the next level. Runs alternate between the two, starting with either in
// turn; the table gives each side's wall time and peak resident memory and the ratio out of order
// over in order of each pair of runs, as min / median / max. Both must send the same body.
//
//   bench_layout_data_order [RUNS [MIB [LEVELS]]]   (defaults: 11 runs, 60 MiB, 126 levels deep)
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench_util.h"
#include "support/binary_driver.h"
#include "support/fake_platform.h"

namespace {

// Layout data nesting `depth` levels of about `bytes` bytes: `depth - 1` objects one inside the
// other, each holding two arrays of numbers (the deepest object's arrays are the last level).
void write_data(const std::string& path, std::size_t bytes, int depth, bool ordered) {
  const std::size_t objects = static_cast<std::size_t>(depth - 1);
  std::string numbers = "[";
  while (numbers.size() + 9 < bytes / (2 * objects)) numbers += "1234567,";
  numbers += "0]";
  const std::string arrays =
      ordered ? R"("m":)" + numbers + R"(,"z":)" + numbers : R"("z":)" + numbers + R"(,"m":)" + numbers;
  std::ofstream f(path, std::ios::binary);
  for (std::size_t k = 1; k < objects; ++k) f << (ordered ? R"({"a":)" : "{" + arrays + R"(,"a":)");
  f << "{" << arrays << "}";
  for (std::size_t k = 1; k < objects; ++k) f << (ordered ? "," + arrays + "}" : "}");
}

struct Side {
  const char* label;
  std::string file;
  std::vector<double> seconds, peak_mib;
  std::string body;  // what the first run sent
};

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 11;
  const std::size_t mib = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 60;
  const int depth = argc > 3 ? std::atoi(argv[3]) : 126;
  if (runs < 1 || mib < 1 || depth < 3) {
    std::fprintf(stderr, "usage: %s [RUNS [MIB [LEVELS]]]\n", argv[0]);
    return 2;
  }
  qvtest::FakePlatform platform;
  platform.on("POST", "/v1/layouts",
              qvtest::Reply::json(200, R"({"id":"l1","name":"n","createdAt":"c","updatedAt":"u","permission":"P"})"));
  qvtest::TempDir home;
  home.write(".quorvanerc", "base_url: " + platform.base_url() + "\nbearer_token: t\nauth_type: 2\n");
  const std::map<std::string, std::string> env = {{"HOME", home.path()}};

  Side sides[2] = {{"keys in order (a, m, z)", home.file("ordered.json"), {}, {}, {}},
                   {"keys out of order (z, m, a)", home.file("unordered.json"), {}, {}, {}}};
  write_data(sides[0].file, mib << 20, depth, true);
  write_data(sides[1].file, mib << 20, depth, false);

  auto run = [&](Side& side) {
    const bench::Run r = bench::spawn(
        {qvtest::quorvane_binary(), "layouts", "add", "--data", side.file, "--name", "n", "--permission", "ORG_READ"},
        env, true);
    if (r.status != 0) {
      std::fprintf(stderr, "%s: exited with %d\n", side.label, r.status);
      std::exit(1);
    }
    const auto requests = platform.requests();
    if (requests.size() != 1) {
      std::fprintf(stderr, "%s: %zu requests\n", side.label, requests.size());
      std::exit(1);
    }
    if (side.body.empty()) side.body = requests[0].body;
    platform.clear_log();
    side.seconds.push_back(r.seconds);
    side.peak_mib.push_back(static_cast<double>(r.peak_kib) / 1024.0);
  };
  run(sides[0]);  // warms the page cache; not counted
  run(sides[1]);
  if (sides[0].body != sides[1].body) {
    std::fprintf(stderr, "the two files sent different bodies\n");
    return 1;
  }
  for (Side& s : sides) s.seconds.clear(), s.peak_mib.clear();

  std::vector<double> ratios;
  for (int i = 0; i < runs; ++i) {
    // Each round starts with the other side, so that neither always runs right after the other.
    run(sides[i % 2]);
    run(sides[1 - i % 2]);
    ratios.push_back(sides[1].seconds.back() / sides[0].seconds.back());
  }

  std::printf("layouts add --data, %zu MiB nested %d levels deep, %d interleaved rounds (min / median / max)\n", mib,
              depth, runs);
  for (const Side& s : sides) {
    std::printf("  %-28s %s s, peak %s MiB\n", s.label, bench::spread_text(s.seconds, "%.3f").c_str(),
                bench::spread_text(s.peak_mib, "%.0f").c_str());
  }
  std::printf("  %-28s %s\n", "out of order / in order:", bench::spread_text(ratios, "%.2f").c_str());
  return 0;
}
