// Standard output into a pipe whose reader starts late: the program against an older build of it,
// as fresh processes in interleaved pairs (old then new, new then old, and so on), the same number
// of runs each:
//   - `export --recording-id r`: an lz4-chunked MCAP export of --mib MiB (128 by default);
//   - `export --recording-id r --output-format json`: std_msgs/String messages of a few hundred
//     letters, about half as many MiB of lines;
//   - `attachments download big`: an attachment of --mib MiB;
// each into `| dd bs=1M of=/dev/null` and into `| cat > /dev/null`, the reader started 0.3 s after
// the program, so the pipe is full before anything reads it (a writer that waits for room there in
// a way that wakes the reader at every later write pays for it in CPU). The answers are served
// over loopback by sendfile(2), from threads kept off the four CPUs named below. Each row gives the
// program's CPU time (user and system, of the program process alone, from wait4) and the time
// until both ends have ended: the new build's over the old's in each pair and each build's own, as
// median [min, max], each build's minor page faults, and every pair's figures, where a series
// that splits into two modes shows. Three conditions, one after the other:
//   - quiet: the program and the reader where the scheduler puts them;
//   - one CPU: both held to the last of the four CPUs, with nothing else there;
//   - loaded: --load N busy loops (4 by default; 0 leaves this out), the program and the reader all
//     held to the same four CPUs (the first four this process may use).
// The new build is --binary (or QV_BENCH_BINARY, or the program built beside this benchmark), the
// old one --baseline (or QV_BENCH_BASELINE). --only runs the rows whose name holds SUBSTRING (say
// "json", "| dd" or "loaded"); --each adds every run's user and system time and context switches.
//
//   bench_pipe_output --baseline OLD [--binary NEW] [--runs N] [--mib N] [--load N]
//                     [--only SUBSTRING] [--each] [--work DIR]
#include <fcntl.h>
#include <httplib.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench_util.h"
#include "format/file.h"
#include "format/mcap_writer.h"
#include "loopback_server.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr auto kReaderDelay = std::chrono::milliseconds(300);
constexpr int kPinnedCpus = 4;

// std_msgs/String messages of 200 to 600 letters, enough of them for about `lines` bytes of JSON.
void write_strings_mcap(const fs::path& path, std::uint64_t lines) {
  fs::remove(path);
  auto file = format::PosixFile::create_new(path.string());
  auto w = format::McapWriter::create(std::make_unique<format::PosixFile>(std::move(file).value()),
                                      format::McapCompression::Lz4);
  (void)w->schema({1, "std_msgs/String", "ros1msg", {'s', 't', 'r', 'i', 'n', 'g', ' ', 'd', 'a', 't', 'a', '\n'}});
  (void)w->channel({1, 1, "/chatter", "ros1", {}});
  constexpr std::uint64_t kLineSize = 130 + 400;  // the fields around the text, and the text
  std::uint32_t seed = 11;
  std::vector<std::uint8_t> data;
  for (std::uint64_t i = 0; i < lines / kLineSize; ++i) {
    seed = seed * 1103515245u + 12345u;
    const std::uint32_t len = 200 + (seed >> 8) % 401;
    data.resize(4 + len);
    std::memcpy(data.data(), &len, 4);
    for (std::uint32_t k = 0; k < len; ++k) {
      seed = seed * 1103515245u + 12345u;
      data[4 + k] = static_cast<std::uint8_t>('a' + (seed >> 16) % 26);
    }
    const std::uint64_t t = bench::kT0 + i * 1'000'000ull;
    (void)w->message({1, static_cast<std::uint32_t>(i), t, t, data});
  }
  (void)w->finish();
}

// The export's signed link and the attachment, both sent by sendfile(2); the export request itself
// on `http_`.
class Server {
 public:
  explicit Server(fs::path dir) : dir_(std::move(dir)) {
    http_.routes().Post("/v1/data/stream", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(fmt::format(R"({{"link":"{}/f/export?sig=x"}})", files_.base()), "application/json");
    });
    http_.start();
  }
  std::string api_base() const { return http_.base(); }
  std::string files_base() const { return files_.base(); }
  // What export requests are answered with from now on.
  void serve_export(const fs::path& file) {
    std::lock_guard<std::mutex> g(mutex_);
    export_ = file;
  }

 private:
  std::optional<bench::SentFile> file(const std::string& target) {
    if (target.rfind("/f/export", 0) == 0) {
      std::lock_guard<std::mutex> g(mutex_);
      return bench::SentFile{export_};
    }
    if (target == "/v1/recording-attachments/big/download") return bench::SentFile{dir_ / "big"};
    return std::nullopt;
  }

  fs::path dir_;
  std::mutex mutex_;
  fs::path export_;
  // Last, so that they stop before the state their handlers use.
  bench::SendfileServer files_{[this](const std::string& target) { return file(target); }};
  bench::LoopbackServer http_;
};

// A program and its environment as exec takes them, made before the fork: the child of a process
// with server threads only dups descriptors, sets its CPUs and execs.
class Command {
 public:
  Command(std::vector<std::string> argv, const std::map<std::string, std::string>& env) : argv_(std::move(argv)) {
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string kv = *e;
      if (!env.contains(kv.substr(0, kv.find('=')))) env_.push_back(kv);
    }
    for (const auto& [k, v] : env) env_.push_back(k + "=" + v);
    for (auto& a : argv_) argp_.push_back(a.data());
    argp_.push_back(nullptr);
    for (auto& e : env_) envp_.push_back(e.data());
    envp_.push_back(nullptr);
  }
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  [[noreturn]] void exec() const {
    ::execvpe(argp_[0], argp_.data(), envp_.data());
    ::_exit(127);
  }

 private:
  std::vector<std::string> argv_, env_;
  std::vector<char*> argp_, envp_;
};

// The first `n` CPUs this process may run on (all of them where there are fewer).
cpu_set_t first_cpus(int n) {
  cpu_set_t mine, out;
  CPU_ZERO(&out);
  if (::sched_getaffinity(0, sizeof mine, &mine) != 0) return out;
  for (int c = 0, taken = 0; c < CPU_SETSIZE && taken < n; ++c) {
    if (CPU_ISSET(c, &mine)) CPU_SET(c, &out), ++taken;
  }
  return out;
}

std::string cpu_list(const cpu_set_t& set) {
  std::string out;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &set)) out += (out.empty() ? "" : ",") + std::to_string(c);
  return out;
}

// Busy loops on `cpus` for as long as this lives; they die with the benchmark if it dies first.
class Load {
 public:
  Load(int n, const cpu_set_t& cpus) {
    for (int i = 0; i < n; ++i) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::sched_setaffinity(0, sizeof cpus, &cpus);
        volatile std::uint64_t spin = 0;
        for (;;) spin = spin + 1;
      }
      if (pid > 0) pids_.push_back(pid);
    }
  }
  Load(const Load&) = delete;
  Load& operator=(const Load&) = delete;
  ~Load() {
    for (pid_t pid : pids_) ::kill(pid, SIGKILL);
    for (pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
  }

 private:
  std::vector<pid_t> pids_;
};

struct Sample {
  double cpu = 0;      // the program's user and system time
  double seconds = 0;  // from the program's start until it and the reader have both ended
  double user = 0, sys = 0;
  long waits = 0, preempted = 0;  // the program's voluntary and involuntary context switches
  double faults = 0;              // the program's minor page faults
  bool ok = false;
};

double seconds_of(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

// Every CPU this process could run on at the start, where the programs go when not held to some.
cpu_set_t g_all_cpus;

void run_on(const cpu_set_t* cpus) { ::sched_setaffinity(0, sizeof(cpu_set_t), cpus ? cpus : &g_all_cpus); }

// Starts `command` with `in` and `out` as its standard input and output, `null` as its standard
// error, on `cpus` where given.
pid_t start(const Command& command, int in, int out, int null, const cpu_set_t* cpus) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    run_on(cpus);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(null, 2);
    command.exec();
  }
  return pid;
}

// `program | reader`, the reader started kReaderDelay after the program; on `cpus` where given.
Sample run_late_reader(const Command& program, const Command& reader, const cpu_set_t* cpus) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {};
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  const auto began = std::chrono::steady_clock::now();
  const pid_t pid = start(program, null, fds[1], null, cpus);
  // The read end stays open here until the reader has it, so the program finds a full pipe, not a
  // broken one.
  ::close(fds[1]);
  std::this_thread::sleep_until(began + kReaderDelay);
  const pid_t rpid = start(reader, fds[0], null, null, cpus);
  ::close(fds[0]);
  ::close(null);
  int status = 0, reader_status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  ::waitpid(rpid, &reader_status, 0);
  Sample s;
  s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  s.user = seconds_of(usage.ru_utime);
  s.sys = seconds_of(usage.ru_stime);
  s.cpu = s.user + s.sys;
  s.waits = usage.ru_nvcsw;
  s.preempted = usage.ru_nivcsw;
  s.faults = static_cast<double>(usage.ru_minflt);
  s.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && WIFEXITED(reader_status) && WEXITSTATUS(reader_status) == 0;
  return s;
}

// The bytes `program` writes to standard output (a pipe read here), or nothing where it fails.
std::optional<std::uint64_t> output_size(const Command& program) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  const pid_t pid = start(program, null, fds[1], null, nullptr);
  ::close(fds[1]);
  ::close(null);
  std::uint64_t total = 0;
  std::vector<char> buf(1 << 20);
  for (;;) {
    const ssize_t n = ::read(fds[0], buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    total += static_cast<std::uint64_t>(n);
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return total;
}

// "median [min, max]".
std::string spread_text(const std::vector<double>& v) {
  const bench::Spread s = bench::spread(v);
  return fmt::format("{:.3f} [{:.3f}, {:.3f}]", s.median, s.min, s.max);
}

struct Options {
  int runs = 9;
  std::uint64_t mib = 128;
  int load = 4;
  std::string only;
  std::string binary;
  std::string baseline;
  fs::path work;
  bool each = false;
};

Options parse(int argc, char** argv) {
  Options o;
  if (const char* b = std::getenv("QV_BENCH_BINARY"); b != nullptr && *b != 0) o.binary = b;
  if (const char* b = std::getenv("QV_BENCH_BASELINE"); b != nullptr && *b != 0) o.baseline = b;
  o.work = fs::temp_directory_path() / fmt::format("qv-pipe-bench-{}", ::getpid());
  for (int i = 1; i < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--each") {
      o.each = true;
      --i;
      continue;
    }
    const std::string value = i + 1 < argc ? argv[i + 1] : "";
    if (flag == "--runs") o.runs = std::max(1, std::atoi(value.c_str()));
    else if (flag == "--mib") o.mib = std::max<std::uint64_t>(1, std::strtoull(value.c_str(), nullptr, 10));
    else if (flag == "--load") o.load = std::max(0, std::atoi(value.c_str()));
    else if (flag == "--only") o.only = value;
    else if (flag == "--binary") o.binary = value;
    else if (flag == "--baseline") o.baseline = value;
    else if (flag == "--work") o.work = value;
    else {
      std::fprintf(stderr, "unknown option %s\n", flag.c_str());
      std::exit(2);
    }
  }
  if (o.binary.empty()) o.binary = QV_BINARY;
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  if (o.baseline.empty()) {
    std::fprintf(stderr, "no old build to compare with: give --baseline OLD or QV_BENCH_BASELINE\n");
    return 2;
  }
  fs::create_directories(o.work);
  std::fprintf(stderr, "writing the answers under %s\n", o.work.c_str());
  const fs::path mcap = o.work / "export.mcap", strings = o.work / "strings.mcap";
  bench::write_random_mcap(mcap, o.mib << 20, 0);
  write_strings_mcap(strings, (o.mib << 20) / 2);
  bench::write_random_bytes(o.work / "big", o.mib << 20);

  // The stand-in platform's threads keep off the CPUs that the programs are held to, so that what
  // runs there is what is measured.
  const cpu_set_t pinned = first_cpus(kPinnedCpus);
  ::sched_getaffinity(0, sizeof g_all_cpus, &g_all_cpus);
  cpu_set_t server_cpus;
  CPU_XOR(&server_cpus, &g_all_cpus, &pinned);
  if (CPU_COUNT(&server_cpus) > 0) ::sched_setaffinity(0, sizeof server_cpus, &server_cpus);
  Server server(o.work);
  const std::map<std::string, std::string> common = {{"QUORVANE_BEARER_TOKEN", "tok"},
                                                     {"HOME", o.work.string()},
                                                     {"no_proxy", "*"},
                                                     {"NO_PROXY", "*"}};
  auto env_at = [&](const std::string& base) {
    auto env = common;
    env["QUORVANE_BASE_URL"] = base;
    return env;
  };

  struct Job {
    const char* name;
    fs::path serves;  // the export's answer; empty for the attachment
    std::vector<std::string> args;
    std::string base;
  };
  const Job jobs[] = {
      {"mcap export", mcap, {"export", "--recording-id", "r"}, server.api_base()},
      {"json export", strings, {"export", "--recording-id", "r", "--output-format", "json"}, server.api_base()},
      {"attachment download", {}, {"attachments", "download", "big"}, server.files_base()},
  };
  const std::map<std::string, std::string> no_env;
  const Command dd({"dd", "bs=1M", "of=/dev/null"}, no_env), cat({"cat"}, no_env);
  const std::pair<const char*, const Command*> readers[] = {{"| dd bs=1M", &dd}, {"| cat", &cat}};

  std::printf("new: %s\nold: %s\n", o.binary.c_str(), o.baseline.c_str());
  std::printf(
      "%d interleaved pairs per row, reader started %lld ms after the program, %s of MCAP and attachment, load "
      "average %.1f at the start.\n"
      "Each as median [min, max]: new/old of each pair, then each build's own in seconds.\n",
      o.runs, static_cast<long long>(kReaderDelay.count()), bench::size_label(o.mib).c_str(), bench::load_average());

  auto args_for = [](const Job& job, const std::string& program) {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), job.args.begin(), job.args.end());
    return argv;
  };
  // Both builds write the same number of bytes for each job (and warm the page cache), before any
  // load starts.
  std::vector<std::uint64_t> sizes;
  for (const Job& job : jobs) {
    if (!job.serves.empty()) server.serve_export(job.serves);
    const Command new_cmd(args_for(job, o.binary), env_at(job.base)),
        old_cmd(args_for(job, o.baseline), env_at(job.base));
    const auto new_size = output_size(new_cmd), old_size = output_size(old_cmd);
    const bool same = new_size && old_size && *new_size == *old_size && *new_size > 0;
    if (!same) {
      std::printf("%s FAILED: new wrote %s bytes, old %s\n", job.name,
                  new_size ? std::to_string(*new_size).c_str() : "(failed)",
                  old_size ? std::to_string(*old_size).c_str() : "(failed)");
    }
    sizes.push_back(same ? *new_size : 0);
  }

  // Where the program and its reader run. Left to the scheduler, a writer and reader on one CPU
  // take turns cheaply while on two CPUs each piece crosses between caches, which can cost the
  // writer twice the CPU: runs split into those two modes, so one CPU for both is measured too.
  int last = 0;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &pinned)) last = c;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(last, &one);
  struct Condition {
    const char* name;
    std::string title;
    const cpu_set_t* cpus;
    int load;
  };
  std::vector<Condition> conditions = {
      {"quiet", "quiet, where the scheduler puts them", nullptr, 0},
      {"one CPU", fmt::format("quiet, program and reader both on CPU {}", cpu_list(one)), &one, 0},
  };
  if (o.load > 0) {
    conditions.push_back(
        {"loaded", fmt::format("loaded: {} busy loops, the program and the reader all on CPUs {}", o.load, cpu_list(pinned)),
         &pinned, o.load});
  }

  for (const Condition& condition : conditions) {
    std::unique_ptr<Load> load;
    bool header = false;
    for (std::size_t j = 0; j < std::size(jobs); ++j) {
      const Job& job = jobs[j];
      if (sizes[j] == 0) continue;
      for (const auto& [reader_name, reader] : readers) {
        const std::string row = fmt::format("{} {}, {}", job.name, reader_name, condition.name);
        if (!o.only.empty() && row.find(o.only) == std::string::npos) continue;
        if (!header) {
          std::printf("\n%s:\n", condition.title.c_str());
          std::fflush(stdout);
          header = true;
        }
        if (!job.serves.empty()) server.serve_export(job.serves);
        const Command new_cmd(args_for(job, o.binary), env_at(job.base)),
            old_cmd(args_for(job, o.baseline), env_at(job.base));
        if (condition.load > 0 && !load) load = std::make_unique<Load>(condition.load, pinned);
        std::vector<double> new_cpu, old_cpu, new_s, old_s, cpu_ratio, time_ratio, new_faults, old_faults;
        std::vector<Sample> new_runs, old_runs;
        int failures = 0;
        for (int i = 0; i < o.runs; ++i) {
          Sample n, d;
          const cpu_set_t* cpus = condition.cpus;
          if (i % 2 == 0) {
            d = run_late_reader(old_cmd, *reader, cpus);
            n = run_late_reader(new_cmd, *reader, cpus);
          } else {
            n = run_late_reader(new_cmd, *reader, cpus);
            d = run_late_reader(old_cmd, *reader, cpus);
          }
          if (!n.ok || !d.ok) {
            ++failures;
            continue;
          }
          new_runs.push_back(n), old_runs.push_back(d);
          new_faults.push_back(n.faults), old_faults.push_back(d.faults);
          new_cpu.push_back(n.cpu), old_cpu.push_back(d.cpu), new_s.push_back(n.seconds), old_s.push_back(d.seconds);
          cpu_ratio.push_back(n.cpu / d.cpu), time_ratio.push_back(n.seconds / d.seconds);
        }
        if (cpu_ratio.empty()) {
          std::printf("  %-38s FAILED in every pair\n", row.c_str());
          continue;
        }
        std::printf("  %-38s %.1f MiB; CPU new/old %s, time new/old %s\n", row.c_str(),
                    static_cast<double>(sizes[j]) / (1 << 20), spread_text(cpu_ratio).c_str(),
                    spread_text(time_ratio).c_str());
        std::printf("  %-38s CPU s new %s, old %s\n", "", spread_text(new_cpu).c_str(), spread_text(old_cpu).c_str());
        std::printf("  %-38s time s new %s, old %s%s\n", "", spread_text(new_s).c_str(), spread_text(old_s).c_str(),
                    failures ? fmt::format("; {} pairs FAILED", failures).c_str() : "");
        std::printf("  %-38s minor page faults new %.0f [%.0f, %.0f], old %.0f [%.0f, %.0f]\n", "",
                    bench::spread(new_faults).median, bench::spread(new_faults).min, bench::spread(new_faults).max,
                    bench::spread(old_faults).median, bench::spread(old_faults).min, bench::spread(old_faults).max);
        std::printf("  %-38s each pair, ratios (CPU/time):", "");
        for (std::size_t i = 0; i < cpu_ratio.size(); ++i) std::printf(" %.2f/%.2f", cpu_ratio[i], time_ratio[i]);
        std::printf("\n  %-38s each pair, CPU s (new/old):", "");
        for (std::size_t i = 0; i < cpu_ratio.size(); ++i) std::printf(" %.3f/%.3f", new_cpu[i], old_cpu[i]);
        std::printf("\n");
        if (o.each) {
          for (std::size_t i = 0; i < new_runs.size(); ++i) {
            for (const auto& [which, r] : {std::pair{"new", &new_runs[i]}, std::pair{"old", &old_runs[i]}}) {
              std::printf("  %-38s %s user %.3f sys %.3f time %.3f, switches: %ld waiting, %ld preempted\n", "", which,
                          r->user, r->sys, r->seconds, r->waits, r->preempted);
            }
          }
        }
        std::fflush(stdout);
      }
    }
  }
  fs::remove_all(o.work);
  return 0;
}
