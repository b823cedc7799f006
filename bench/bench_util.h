// What the process-level benchmarks share: running a command as a fresh process with its time
// and peak memory, medians, and MCAP files of random messages.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "format/file.h"
#include "format/mcap_writer.h"

namespace bench {

struct Run {
  double seconds = 0;
  double cpu_seconds = 0;  // user and system time of the process
  long peak_kib = 0;
  int status = -1;
};

inline Run spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
  const auto began = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  Run r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  r.peak_kib = usage.ru_maxrss;
  auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  r.cpu_seconds = secs(usage.ru_utime) + secs(usage.ru_stime);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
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
