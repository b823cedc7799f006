// How the time to read a ROS 1 message definition grows with its number of types: definitions of
// N and 10 N types (10,000 and 100,000 by default) in two shapes, a chain (each type holds the next,
// the last a byte: refused for nesting deeper than the limit once the whole definition is read) and
// a root holding one field of each type (each a byte: its message renders). Each is timed in this
// process, as an export's decoder reads a schema's first message (the definition parsed and
// planned, then the message), and as what the user runs: `quorvane export --output-format json`
// of an MCAP file holding the schema and one message, from a loopback server into a file, a fresh
// process each run. Rounds alternate which size goes first; the table gives each size's wall and
// CPU time and the ratio large over small of each round, as min / median / max. Reading in time
// linear in the definition keeps the ratio near 10 (a few above, the larger's memory outgrowing
// the caches), quadratic near 100.
//
//   bench_ros1_schema [--runs N] [--types N]   (defaults: 11 rounds, 10000 types)
#include <fcntl.h>
#include <httplib.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "bench_util.h"
#include "format/file.h"
#include "format/mcap_writer.h"
#include "format/ros1_json.h"
#include "loopback_server.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSeparator =
    "================================================================================\n";

// One definition, the message sent with it and what reading that message gives.
struct Case {
  std::vector<std::uint8_t> schema;
  std::vector<std::uint8_t> message;
  bool renders = false;  // the message renders as `expected`; otherwise it fails with `expected`
  std::string expected;
  std::string mcap;  // the file the server sends: the schema, one channel and the message
};

std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// pkg/T1 holds pkg/T2 and so on; pkg/Tn holds a byte.
Case chain(int n) {
  std::string text = "pkg/T1 t\n";
  for (int i = 1; i < n; ++i) text += fmt::format("{}MSG: pkg/T{}\npkg/T{} t\n", kSeparator, i, i + 1);
  text += fmt::format("{}MSG: pkg/T{}\nint8 v\n", kSeparator, n);
  Case c;
  c.schema = bytes_of(text);
  c.message = {1};
  c.expected = fmt::format("ros1 message nests deeper than {} levels", format::Ros1Decoder::kMaxDepth);
  return c;
}

// The root holds fields f1 to fn of types pkg/T1 to pkg/Tn, each holding a byte.
Case wide(int n) {
  std::string text, types;
  Case c;
  c.renders = true;
  c.expected = "{";
  for (int i = 1; i <= n; ++i) {
    text += fmt::format("pkg/T{} f{}\n", i, i);
    types += fmt::format("{}MSG: pkg/T{}\nint8 v\n", kSeparator, i);
    c.message.push_back(static_cast<std::uint8_t>(i % 100));
    c.expected += fmt::format("{}\"f{}\":{{\"v\":{}}}", i > 1 ? "," : "", i, i % 100);
  }
  c.expected += "}";
  c.schema = bytes_of(text + types);
  return c;
}

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(1);
}

std::string mcap_of(const Case& c, const fs::path& path) {
  fs::remove(path);
  auto file = format::PosixFile::create_new(path.string());
  if (!file) fail("cannot create " + path.string());
  auto w = format::McapWriter::create(std::make_unique<format::PosixFile>(std::move(file).value()),
                                      format::McapCompression::Lz4);
  if (!w || !w->schema({1, "pkg/Root", "ros1msg", c.schema}) || !w->channel({1, 1, "/root", "ros1", {}}) ||
      !w->message({1, 0, bench::kT0, bench::kT0, c.message}) || !w->finish()) {
    fail("cannot write " + path.string());
  }
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Wall and CPU seconds of one run: on a loaded machine the wall time also holds the waits for a CPU.
struct Time {
  double wall = 0, cpu = 0;
};

double thread_cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// A schema's first message through a fresh cache, as an export meets it.
Time read_in_process(const Case& c, bool check) {
  format::Ros1DecoderCache cache;
  const format::Schema schema{1, "pkg/Root", "ros1msg", c.schema};
  const auto began = std::chrono::steady_clock::now();
  const double cpu_began = thread_cpu_seconds();
  auto r = cache.decode_json(schema, c.message);
  const Time t{std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count(),
               thread_cpu_seconds() - cpu_began};
  if (check && (r.ok() != c.renders || (r.ok() ? *r : r.error().text()) != c.expected)) {
    fail("the decoder gave " + (r.ok() ? r->substr(0, 200) : r.error().text()));
  }
  return t;
}

// Answers every export request with a link to the file being served, sent whole.
class Server {
 public:
  Server() {
    http_.routes().Post("/v1/data/stream", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(fmt::format(R"({{"link":"{}/f/0?sig=x"}})", base()), "application/json");
    });
    http_.routes().Get("/f/0", [this](const httplib::Request&, httplib::Response& res) {
      std::shared_ptr<const std::string> body;
      {
        std::lock_guard<std::mutex> g(mutex_);
        body = body_;
      }
      res.set_content_provider(body->size(), "application/octet-stream",
                               [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 return sink.write(body->data() + offset, std::min(length, body->size() - offset));
                               });
    });
    http_.start();
  }
  std::string base() const { return http_.base(); }
  void serve(const std::string& body) {
    std::lock_guard<std::mutex> g(mutex_);
    body_ = std::make_shared<const std::string>(body);
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<const std::string> body_;
  bench::LoopbackServer http_;  // last, so it stops before the state its handlers use
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Exporter {
  Server server;
  fs::path work, out, err;
  std::vector<std::string> env;  // this process's environment with the program's settings in place
  std::vector<char*> envp;

  explicit Exporter(const fs::path& dir) : work(dir), out(dir / "out.jsonl"), err(dir / "stderr.txt") {
    const std::map<std::string, std::string> set = {
        {"QUORVANE_BASE_URL", server.base()}, {"QUORVANE_BEARER_TOKEN", "tok"}, {"HOME", work.string()}};
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      if (!set.contains(entry.substr(0, entry.find('=')))) env.push_back(entry);
    }
    for (const auto& [k, v] : set) env.push_back(k + "=" + v);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
  }

  // The export of the case as a fresh process, its standard error kept in `err`. It is
  // spawned, not forked, so that the time holds nothing of copying this process's large mappings.
  Time run(const Case& c, bool check) {
    server.serve(c.mcap);
    fs::remove(out);
    std::vector<std::string> args{QV_BINARY, "export", "--recording-id", "r", "--output-format", "json", "-o"};
    args.push_back(out.string());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const auto began = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) fail(fmt::format("cannot run {}: {}", args[0], std::strerror(spawned)));
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    const bench::Run r = bench::finished(began, status, usage);
    if ((r.status == 0) != c.renders) fail(fmt::format("the export exited with {}: {}", r.status, read_file(err)));
    // The rendered line holds the message's JSON; a refusal names why on standard error.
    if (check && (c.renders ? read_file(out) : read_file(err)).find(c.expected) == std::string::npos) {
      fail("the export did not give what the decoder gives: " + read_file(err).substr(0, 200));
    }
    return {r.seconds, r.cpu_seconds};
  }
};

struct Row {
  const char* label;
  std::vector<double> small, large, ratio, small_cpu, large_cpu, cpu_ratio;
  void add(Time s, Time l) {
    small.push_back(s.wall * 1e3);
    large.push_back(l.wall * 1e3);
    ratio.push_back(l.wall / s.wall);
    small_cpu.push_back(s.cpu * 1e3);
    large_cpu.push_back(l.cpu * 1e3);
    cpu_ratio.push_back(l.cpu / s.cpu);
  }
  void print(int n) const {
    std::printf("    %-22s %7d types %s ms, %7d types %s ms, ratio %s\n", label, n,
                bench::spread_text(small, "%.1f").c_str(), 10 * n, bench::spread_text(large, "%.1f").c_str(),
                bench::spread_text(ratio, "%.1f").c_str());
    std::printf("    %-22s %7s       %s ms, %7s       %s ms, ratio %s\n", "  its CPU time", "",
                bench::spread_text(small_cpu, "%.1f").c_str(), "", bench::spread_text(large_cpu, "%.1f").c_str(),
                bench::spread_text(cpu_ratio, "%.1f").c_str());
  }
};

}  // namespace

int main(int argc, char** argv) {
  int runs = 11, types = 10000;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--types") == 0) types = std::atoi(argv[i + 1]);
  }
  if (runs < 1 || types < 1 || types > 1000000) {
    std::fprintf(stderr, "usage: %s [--runs N] [--types N]\n", argv[0]);
    return 2;
  }
  const fs::path work = fs::temp_directory_path() / fmt::format("qv-ros1-schema-bench-{}", ::getpid());
  fs::create_directories(work);
  Exporter exporter(work);

  struct Shape {
    const char* name;
    Case small, large;
    Row in_process{"read in this process", {}, {}, {}, {}, {}, {}};
    Row exported{"export, a process", {}, {}, {}, {}, {}, {}};
  };
  std::vector<Shape> shapes;
  shapes.push_back({"a chain of types, each holding the next", chain(types), chain(10 * types)});
  shapes.push_back({"a root holding one field of each type", wide(types), wide(10 * types)});
  for (Shape& s : shapes) {
    s.small.mcap = mcap_of(s.small, work / "small.mcap");
    s.large.mcap = mcap_of(s.large, work / "large.mcap");
    // A first run of each, not counted, checks what it gives.
    for (const Case* c : {&s.small, &s.large}) {
      read_in_process(*c, true);
      exporter.run(*c, true);
    }
  }

  for (int i = 0; i < runs; ++i) {
    for (Shape& s : shapes) {
      // Each round starts with the other size, so that neither always runs right after the other.
      const bool small_first = i % 2 == 0;
      auto both = [&](auto time) {
        Time small, large;
        if (small_first) small = time(s.small);
        large = time(s.large);
        if (!small_first) small = time(s.small);
        return std::pair{small, large};
      };
      const auto [ps, pl] = both([](const Case& c) { return read_in_process(c, false); });
      s.in_process.add(ps, pl);
      const auto [es, el] = both([&](const Case& c) { return exporter.run(c, false); });
      s.exported.add(es, el);
    }
  }

  std::printf(
      "ROS 1 message definitions of %d and %d types, %d interleaved rounds (min / median / max), load %.1f;\n"
      "the ratio is the larger's time over the smaller's in each round: linear reading keeps it near 10 (a few\n"
      "above, where the larger outgrows the caches), quadratic near 100\n",
      types, 10 * types, runs, bench::load_average());
  for (const Shape& s : shapes) {
    std::printf("  %s (%.1f MiB of definition)\n", s.name, static_cast<double>(s.large.schema.size()) / (1 << 20));
    s.in_process.print(types);
    s.exported.print(types);
  }
  fs::remove_all(work);
  return 0;
}
