// What the process-level benchmarks share: running a command as a fresh process with its time,
// peak memory and page faults, medians and spreads, and MCAP files of random messages.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "format/file.h"
#include "format/mcap_writer.h"

namespace bench {

struct Run {
  double seconds = 0;
  double cpu_seconds = 0;  // user and system time of the process
  long peak_kib = 0;
  long minor_faults = 0;  // pages the process touched for the first time (fresh mappings among them)
  int status = -1;
};

// Writes out every dirty page and lets the file system's journal settle before a timed run: the
// files an earlier run wrote or removed are otherwise flushed and their blocks discarded while a
// later one runs, and a rename or rmdir of that run then waits for the journal (a second or more).
inline void settle_disk() { ::sync(); }

// In a forked child: becomes `argv` with `env` added to its environment (exit 127 where it cannot).
[[noreturn]] inline void exec_with(const std::vector<std::string>& argv,
                                   const std::map<std::string, std::string>& env) {
  for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  ::execvp(args[0], args.data());
  ::_exit(127);
}

// A finished child as a run: its time since `began` and what wait4 reported of it.
inline Run finished(std::chrono::steady_clock::time_point began, int status, const rusage& usage) {
  Run r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  r.peak_kib = usage.ru_maxrss;
  r.minor_faults = usage.ru_minflt;
  auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  r.cpu_seconds = secs(usage.ru_utime) + secs(usage.ru_stime);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// `quiet`: standard output and error go to /dev/null.
inline Run spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                 bool quiet = false) {
  const auto began = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    if (quiet) {
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    exec_with(argv, env);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  return finished(began, status, usage);
}

// Two CPUs the benchmark may run on, for spawn_into_cat: the first two of its affinity mask.
inline std::pair<int, int> two_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    for (int c = 0; c < CPU_SETSIZE && cpus.size() < 2; ++c)
      if (CPU_ISSET(c, &set)) cpus.push_back(c);
  }
  if (cpus.size() < 2) return {0, 0};
  return {cpus[0], cpus[1]};
}

inline void pin_to(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  (void)::sched_setaffinity(0, sizeof set, &set);
}

// `argv` with its standard output into a pipe that `cat > /dev/null` empties, as in
// `program | cat > /dev/null`: the time until both have ended; the rest (status, memory, faults,
// CPU) is the program's. With `cpus`, the program runs on the first and cat on the second: where
// the scheduler puts the two decides how a pipe's writer and reader take turns, and left to it
// that differs from run to run.
inline Run spawn_into_cat(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                          const std::pair<int, int>* cpus = nullptr) {
  const auto began = std::chrono::steady_clock::now();
  int fds[2];
  if (::pipe(fds) != 0) return Run{};
  const pid_t cat = ::fork();
  if (cat == 0) {
    if (cpus) pin_to(cpus->second);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(fds[0], 0);
    ::dup2(null, 1);
    ::close(fds[0]);
    ::close(fds[1]);
    ::execlp("cat", "cat", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (cpus) pin_to(cpus->first);
    ::dup2(fds[1], 1);
    ::close(fds[0]);
    ::close(fds[1]);
    exec_with(argv, env);
  }
  ::close(fds[0]);
  ::close(fds[1]);
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  int cat_status = 0;
  ::waitpid(cat, &cat_status, 0);
  Run r = finished(began, status, usage);
  if (!WIFEXITED(cat_status) || WEXITSTATUS(cat_status) != 0) r.status = -1;
  return r;
}

// What the transfer benchmarks are given: `--runs N`, `--mib N` (the large body's size), `--work DIR`
// (where the bodies are written; a fresh folder under the temporary directory by default) and
// `--pipe-only`.
struct Options {
  int runs = 0;
  std::uint64_t big_mib = 1024;
  bool pipe_only = false;
  std::filesystem::path work;
};

inline Options parse_options(int argc, char** argv, int runs, const std::string& work_name) {
  Options o;
  o.runs = runs;
  o.work = std::filesystem::temp_directory_path() / (work_name + "-" + std::to_string(::getpid()));
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--pipe-only") == 0) {
      o.pipe_only = true;
    } else if (i + 1 < argc) {
      if (std::strcmp(argv[i], "--runs") == 0) o.runs = std::atoi(argv[i + 1]);
      if (std::strcmp(argv[i], "--mib") == 0) o.big_mib = std::strtoull(argv[i + 1], nullptr, 10);
      if (std::strcmp(argv[i], "--work") == 0) o.work = argv[i + 1];
      ++i;
    }
  }
  return o;
}

// The machine's load average over the last minute, for the report: other work on the machine
// slows both sides of a comparison, and more so the side that hands off more often.
inline double load_average() {
  double load[1] = {0};
  return ::getloadavg(load, 1) == 1 ? load[0] : -1;
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The smallest, the median and the largest of a series: a series that splits into two modes shows
// as a wide spread, which a median alone hides.
struct Spread {
  double min = 0, median = 0, max = 0;
};
inline Spread spread(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return Spread{v.front(), v[v.size() / 2], v.back()};
}
// "min / median / max" with each number written by `format` (a printf format of one double).
inline std::string spread_text(const std::vector<double>& v, const char* format) {
  const Spread s = spread(v);
  std::string out;
  char buf[64];
  for (double x : {s.min, s.median, s.max}) {
    std::snprintf(buf, sizeof buf, format, x);
    if (!out.empty()) out += " / ";
    out += buf;
  }
  return out;
}

// One download timed against curl, both as fresh processes, run after run: the times, the speed
// ratio of each pair of runs (curl's time over ours, above 1: faster than curl) and the page
// faults of each side.
struct VersusCurl {
  std::vector<double> curl_s, ours_s, ratio, curl_faults, ours_faults, ours_cpu;

  void add(const Run& curl, const Run& ours) {
    curl_s.push_back(curl.seconds);
    ours_s.push_back(ours.seconds);
    ratio.push_back(curl.seconds / ours.seconds);
    curl_faults.push_back(static_cast<double>(curl.minor_faults));
    ours_faults.push_back(static_cast<double>(ours.minor_faults));
    ours_cpu.push_back(ours.cpu_seconds);
  }
  // The rows of a report, each series as min / median / max; `mib` is the size of one download.
  void print(const char* curl_label, const char* ours_label, double mib) const {
    auto speeds = [mib](const std::vector<double>& s) {
      std::vector<double> out;
      for (double t : s) out.push_back(mib / t);
      return out;
    };
    std::printf("  %-26s %s s (%s MiB/s), minor faults %s\n", curl_label, spread_text(curl_s, "%.3f").c_str(),
                spread_text(speeds(curl_s), "%.0f").c_str(), spread_text(curl_faults, "%.0f").c_str());
    std::printf("  %-26s %s s (%s MiB/s), minor faults %s, CPU %s s\n", ours_label, spread_text(ours_s, "%.3f").c_str(),
                spread_text(speeds(ours_s), "%.0f").c_str(), spread_text(ours_faults, "%.0f").c_str(),
                spread_text(ours_cpu, "%.3f").c_str());
    std::printf("  %-26s %s\n", "speed vs curl, per run:", spread_text(ratio, "%.2f").c_str());
    std::printf("  %-26s", "each run (ratio, faults):");
    for (std::size_t i = 0; i < ratio.size(); ++i) std::printf(" %.2f/%.0f", ratio[i], ours_faults[i]);
    std::printf("\n");
  }
};

// "1 GiB", "128 MiB": the size of a download given in MiB.
inline std::string size_label(std::uint64_t mib) {
  return mib % 1024 == 0 ? std::to_string(mib / 1024) + " GiB" : std::to_string(mib) + " MiB";
}

// `bytes` of pseudo-random data (a whole number of 8-byte words), as an attachment's body.
inline void write_random_bytes(const std::filesystem::path& path, std::uint64_t bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::vector<char> block(1 << 20);
  std::uint64_t x = 88172645463325252ull;
  for (std::uint64_t done = 0; done < bytes; done += block.size()) {
    for (std::size_t j = 0; j < block.size(); j += 8) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      std::memcpy(block.data() + j, &x, 8);
    }
    std::fwrite(block.data(), 1, std::min<std::uint64_t>(block.size(), bytes - done), f);
  }
  std::fclose(f);
}

inline constexpr std::uint64_t kT0 = 1'700'000'000'000'000'000ull;

// `total` bytes of `message`-byte messages on two channels, 1 ms apart from kT0, those from
// `from` on; random, so the file is as large as its messages.
inline void write_random_mcap(const std::filesystem::path& path, std::uint64_t total, std::uint64_t from,
                              std::size_t message = 16384) {
  std::filesystem::remove(path);
  auto file = format::PosixFile::create_new(path.string());
  auto w = format::McapWriter::create(std::make_unique<format::PosixFile>(std::move(file).value()),
                                      format::McapCompression::Lz4);
  (void)w->schema({1, "pkg/Blob", "ros1msg", {'u', 'i', 'n', 't', '8', '[', ']', ' ', 'd', '\n'}});
  (void)w->channel({0, 1, "/a", "ros1", {}});
  (void)w->channel({1, 1, "/b", "ros1", {}});
  std::vector<std::uint8_t> data(message);
  std::uint32_t seed = 7;
  const std::uint64_t count = total / message;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t t = kT0 + i * 1'000'000ull;
    if (t < from) continue;
    for (auto& b : data) {
      seed = seed * 1103515245u + 12345u;
      b = static_cast<std::uint8_t>(seed >> 24);
    }
    (void)w->message({static_cast<std::uint16_t>(i % 2), static_cast<std::uint32_t>(i), t, t, data});
  }
  (void)w->finish();
}

}  // namespace bench
