// Ctrl-C at a stalled transfer, as one table: each streaming command, with standard output or
// standard error on a pipe nobody reads, a pipe read slowly, a FIFO held unread, a stopped terminal
// or a regular file, written or already failed, and one Ctrl-C or two. The platform sends part of
// its answer and holds the rest, so that what the program has at the Ctrl-C is known; the stream
// not under test goes to a file read afterwards.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "base/interrupt.h"
#include "support/binary_driver.h"
#include "support/export_server.h"
#include "support/fake_platform.h"
#include "support/terminal_sync.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using qvtest::Reply;
namespace fs = std::filesystem;

enum class Command { ExportMcap, ExportBag1, ExportJson, AttachmentDownload, DatasetDownload, Upload };
enum class Stream { Stdout, Stderr };
// What the stream under test is.
enum class Kind { UnreadPipe, SlowPipe, HeldFifo, StoppedTerminal, File };
// Whether that stream still takes writes, or failed before the Ctrl-C (its reader closed, the
// file at the file-size limit).
enum class Writer { Writing, Failed };
using Row = std::tuple<Command, Stream, Kind, Writer, int>;

const char* const kCommandNames[] = {"ExportMcap",         "ExportBag1",      "ExportJson",
                                     "AttachmentDownload", "DatasetDownload", "Upload"};
const char* const kKindNames[] = {"UnreadPipe", "SlowPipe", "HeldFifo", "StoppedTerminal", "File"};

void PrintTo(Command c, std::ostream* os) { *os << kCommandNames[static_cast<int>(c)]; }
void PrintTo(Stream s, std::ostream* os) { *os << (s == Stream::Stdout ? "Stdout" : "Stderr"); }
void PrintTo(Kind k, std::ostream* os) { *os << kKindNames[static_cast<int>(k)]; }
void PrintTo(Writer w, std::ostream* os) { *os << (w == Writer::Writing ? "Writing" : "Failed"); }

constexpr auto kStall = 20s;  // the platform holds the rest of its answer this long
constexpr auto kBound = 10s;  // "ended at once" as against "hung", sanitizers included
constexpr auto kTick = 5ms;
constexpr std::size_t kRoom = 100;            // what a standard error pipe "with little room" takes
constexpr std::size_t kSlowPause = 64 << 10;  // a slow standard output reader pauses after this much
constexpr off_t kFileLimit = 8 << 20;         // RLIMIT_FSIZE where the file under test has failed
const std::string kRefusal = "Binary output may screw up your terminal. Please redirect to a pipe or file.\n";
const std::string kAttachmentPath = "/v1/recording-attachments/a1/download";

std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + i / 4099) % 256);
  return s;
}

// ---- the JSON lines fixture: std_msgs/String messages in one uncompressed chunk, so that a prefix
// can end at a message's last byte.

std::string json_text(std::size_t i) { return "hello " + std::to_string(i) + " " + std::string(300, 'x'); }

qvtest::Recording json_recording(std::size_t n) { return qvtest::Recording::strings(n, json_text); }

std::string json_lines(std::size_t n) { return qvtest::Recording::string_lines(n, json_text); }

std::uint64_t le(const std::string& b, std::size_t at, int width) {
  std::uint64_t v = 0;
  for (int i = width - 1; i >= 0; --i)
    v = (v << 8) | static_cast<unsigned char>(b.at(at + static_cast<std::size_t>(i)));
  return v;
}

// Where each message record of an uncompressed MCAP file ends, in file order.
std::vector<std::size_t> message_ends(const std::string& mcap) {
  std::vector<std::size_t> ends;
  const auto walk = [&](std::size_t at, std::size_t end, auto& self) -> void {
    while (at + 9 <= end) {
      const auto op = static_cast<unsigned char>(mcap[at]);
      const std::size_t body = at + 9;
      const std::size_t next = body + le(mcap, at + 1, 8);
      if (op == 0x05) ends.push_back(next);
      if (op == 0x06) {
        // start, end, uncompressed size, crc, compression, then the records' length and records
        std::size_t in = body + 8 + 8 + 8 + 4;
        in += 4 + le(mcap, in, 4);
        const std::size_t records = le(mcap, in, 8);
        self(in + 8, in + 8 + records, self);
      }
      at = next;
    }
  };
  walk(8, mcap.size(), walk);
  return ends;
}

// Greedy: each last line goes out whole where it fits in what room is left, else not at all.
std::string what_fits(const std::vector<std::string>& lines, std::size_t room) {
  std::string out;
  for (const auto& line : lines) {
    if (line.size() <= room) {
      out += line;
      room -= line.size();
    }
  }
  return out;
}

std::string onlcr(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::size_t count_of(const std::string& text, const std::string& piece) {
  std::size_t n = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++n;
  return n;
}

std::string erase_all(std::string text, const std::string& piece) {
  for (std::size_t at; (at = text.find(piece)) != std::string::npos;) text.erase(at, piece.size());
  return text;
}

std::string shown(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes.substr(0, 400)) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c < 0x20 || c >= 0x7f)
      out += "\\x" + std::string(1, "0123456789abcdef"[c >> 4]) + "0123456789abcdef"[c & 15];
    else
      out += static_cast<char>(c);
  }
  if (bytes.size() > 400) out += "... (" + std::to_string(bytes.size()) + " bytes)";
  return "\"" + out + "\"";
}

int unread(int fd) {
  int n = 0;
  return fd >= 0 && ::ioctl(fd, FIONREAD, &n) == 0 ? n : 0;
}

// Reads at most `max` bytes that are there into `got`; false at the end (or on an error).
bool take(int fd, std::string& got, std::size_t max) {
  char buf[65536];
  while (max > 0) {
    const ssize_t n = ::read(fd, buf, std::min(max, sizeof buf));
    if (n > 0) {
      got.append(buf, static_cast<std::size_t>(n));
      max -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && (errno == EINTR)) continue;
    return n < 0 && errno == EAGAIN;
  }
  return true;
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

off_t file_size(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// Fills the pipe behind `writer` until only `leave` bytes of its last page take a write (0: full),
// through a non-blocking description of its own, so that the child's stays as it is. Gives what it
// wrote.
std::string fill_pipe(int writer, std::size_t leave) {
  const int own = ::open(("/proc/self/fd/" + std::to_string(writer)).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  std::string filler;
  if (own < 0) return filler;
  const std::string page(4096, '#');
  if (leave == 0) {
    while (::write(own, page.data(), page.size()) == static_cast<ssize_t>(page.size())) filler += page;
  } else if (::write(own, page.data(), page.size() - leave) == static_cast<ssize_t>(page.size() - leave)) {
    filler = page.substr(leave);
  }
  ::close(own);
  return filler;
}

// Starts the binary on the given descriptors; with `terminal`, as a session leader whose
// controlling terminal that is. Signals as a shell leaves them; `fsize` a file-size limit.
pid_t spawn(std::vector<std::string> args, std::vector<std::string> env, int in, int out, int err, int terminal,
            std::optional<rlim_t> fsize) {
  const qvtest::ExecImage image(std::move(args), std::move(env));
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  if (terminal >= 0) {
    ::setsid();
    ::ioctl(terminal, TIOCSCTTY, 0);
  }
  ::dup2(in, 0);
  ::dup2(out, 1);
  ::dup2(err, 2);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGXFSZ}) ::sigaction(s, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (fsize) {
    const rlimit limit{*fsize, *fsize};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  image.exec();
}

// One of the child's standard streams and what the test sees of it.
struct End {
  Kind kind = Kind::File;
  bool failed = false;
  int child = -1;      // the descriptor the child gets
  int reader = -1;     // the test's end of a pipe or FIFO; -1 once closed
  std::string path;    // a file
  std::string got;     // read from the pipe or FIFO
  std::string filler;  // put into the pipe by the test, not by the program
  bool paused = false;

  std::uint64_t seen() const {
    if (kind == Kind::File) return static_cast<std::uint64_t>(std::max<off_t>(file_size(path), 0));
    return got.size() + static_cast<std::uint64_t>(unread(reader));
  }
  void close_reader() {
    if (reader >= 0) ::close(reader);
    reader = -1;
  }
};

class CtrlCTable : public ::testing::TestWithParam<Row> {
 protected:
  void TearDown() override {
    platform.stop_waits();
    out.close_reader();
    err.close_reader();
    for (int fd : {master, slave, storage}) {
      if (fd >= 0) ::close(fd);
    }
    for (int fd : held) ::close(fd);
  }

  // ---- the platform's side of each command: its arguments, what reaches standard output before
  // the stall, and when the stall has come.
  void script(Command command, bool small) {
    const auto stall = [](std::string bytes, std::size_t prefix) {
      Reply r;
      r.content_type = "application/octet-stream";
      r.chunks = {bytes.substr(0, prefix), bytes.substr(prefix)};
      r.chunk_delay = kStall;
      return r;
    };
    switch (command) {
      case Command::ExportMcap:
      case Command::ExportBag1: {
        const std::string format = command == Command::ExportMcap ? "mcap" : "bag1";
        server.emplace(platform, qvtest::Recording::sample(600, 1024));
        const std::string bytes = qvtest::export_bytes(server->recording(), format, std::nullopt, std::nullopt);
        ASSERT_GT(bytes.size(), 700'000u);
        const std::size_t prefix = small ? 20'000 : 600'000;
        platform.on("GET", "/signed/export/0", stall(bytes, prefix));
        args = {"export", "--recording-id", "r", "--output-format", format};
        before = bytes.substr(0, prefix);
        stalled = [this] { return platform.count("GET", "/signed/export/0") > 0; };
        started = stalled;
        failure = "Export failed: ";
        break;
      }
      case Command::ExportJson: {
        server.emplace(platform, json_recording(2000));
        const std::string bytes = qvtest::export_bytes(server->recording(), "mcap", std::nullopt, std::nullopt,
                                                       format::McapCompression::None);
        const auto ends = message_ends(bytes);
        ASSERT_EQ(ends.size(), 2000u);
        // 20 lines fit a pipe; 1,800 are more than ten pipes hold.
        const std::size_t whole = small ? 20 : 1800;
        platform.on("GET", "/signed/export/0", stall(bytes, ends[whole - 1]));
        args = {"export", "--recording-id", "r", "--output-format", "json"};
        before = json_lines(whole);
        stalled = [this] { return platform.count("GET", "/signed/export/0") > 0; };
        started = stalled;
        failure = "Export failed: JSON conversion error: ";
        break;
      }
      case Command::AttachmentDownload: {
        const std::string bytes = pattern((1 << 20) + 12345);
        const std::size_t prefix = small ? 20'000 : 600'000;
        platform.on("GET", kAttachmentPath, stall(bytes, prefix));
        args = {"attachments", "download", "a1"};
        before = bytes.substr(0, prefix);
        stalled = [this] { return platform.count("GET", kAttachmentPath) > 0; };
        started = stalled;
        failure = "Failed to fetch attachment: ";
        break;
      }
      case Command::DatasetDownload: {
        server.emplace(platform, qvtest::Recording::sample(10));
        platform.on(
            "GET", "/v1/datasets/DS",
            Reply::json(200, R"({"id":"DS","projectId":"p1","name":"My Set","createdAt":"c","updatedAt":"u"})"));
        platform.on("GET", "/v1/datasets/DS/versions",
                    Reply::json(200, R"({"versions":[{"versionNumber":2,"committedAt":"t2"}]})"));
        std::string page = R"({"episodes":[)";
        for (int i = 1; i <= 5; ++i) page += (i > 1 ? "," : "") + qvtest::dataset_member_json("e" + std::to_string(i));
        platform.on("GET", "/v1/datasets/DS/versions/2/episodes", Reply::json(200, page + "]}"));
        const std::string episode =
            qvtest::export_bytes(server->recording(), "mcap", qvtest::rfc3339_nanos("2023-11-14T22:13:20Z"),
                                 qvtest::rfc3339_nanos("2023-11-14T22:13:25Z"));
        // The third of five episodes stalls.
        episode_prefix = episode.size() / 2;
        platform.on("GET", "/signed/export/2", stall(episode, episode_prefix));
        download_dir = dir.file("out");
        args = {"datasets", "download", "DS", "-o", download_dir};
        stalled = [this] { return platform.count("GET", "/signed/export/2") > 0; };
        started = [this] { return platform.count("POST", "/v1/data/stream") > 0; };
        break;
      }
      case Command::Upload: {
        // The storage takes the connection and never reads: the body waits in the sockets.
        storage = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ASSERT_EQ(::bind(storage, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ASSERT_EQ(::listen(storage, 4), 0);
        ASSERT_EQ(::getsockname(storage, reinterpret_cast<sockaddr*>(&a), &len), 0);
        platform.on("POST", "/v1/data/upload",
                    Reply::json(200, R"({"link":"http://127.0.0.1:)" + std::to_string(ntohs(a.sin_port)) +
                                         R"(/put/obj?sig=s","requestId":"req-42"})"));
        // More than the sockets hold; sparse, so no row writes it out.
        upload_file = dir.file("big.bag");
        {
          const int f = ::open(upload_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
          ASSERT_GE(f, 0);
          ASSERT_EQ(::write(f, "#ROSBAG V2.0\n", 13), 13);
          ASSERT_EQ(::ftruncate(f, kUploadSize), 0);
          ::close(f);
        }
        args = {"upload", upload_file};
        stalled = [this] { return !held.empty(); };
        started = [this] { return platform.count("POST", "/v1/data/upload") > 0; };
        break;
      }
    }
  }

  // ---- the stream under test and the other one, a file
  void open_end(End& end, Stream stream, Kind kind, bool failed) {
    end.kind = kind;
    end.failed = failed;
    const bool is_err = stream == Stream::Stderr;
    switch (kind) {
      case Kind::UnreadPipe:
      case Kind::SlowPipe: {
        int p[2];
        ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
        ASSERT_EQ(::fcntl(p[0], F_SETFL, O_NONBLOCK), 0);
        end.reader = p[0];
        end.child = p[1];
        // A one-page pipe, so that "little room" is exactly the room left in its page.
        if (kind == Kind::SlowPipe && is_err) {
          ASSERT_EQ(::fcntl(p[1], F_SETPIPE_SZ, 4096), 4096);
        }
        if (kind == Kind::UnreadPipe && is_err && !failed) end.filler = fill_pipe(p[1], 0);
        if (kind == Kind::UnreadPipe && failed) end.close_reader();
        break;
      }
      case Kind::HeldFifo: {
        const std::string path = dir.file(is_err ? "err.fifo" : "out.fifo");
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        end.reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(end.reader, 0);
        end.child = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(end.child, 0);
        if (failed) end.close_reader();
        break;
      }
      case Kind::StoppedTerminal: {
        ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(::fcntl(master, F_SETFD, FD_CLOEXEC), 0);
        ASSERT_EQ(::fcntl(slave, F_SETFD, FD_CLOEXEC), 0);
        ASSERT_EQ(::fcntl(master, F_SETFL, O_NONBLOCK), 0);
        struct termios t {};
        ASSERT_EQ(::tcgetattr(slave, &t), 0);
        t.c_iflag |= IXON;
        t.c_lflag |= ISIG | ECHO | ECHOCTL;
        ASSERT_EQ(::tcsetattr(slave, TCSANOW, &t), 0);
        end.child = slave;
        break;
      }
      case Kind::File: {
        end.path = dir.file(is_err ? "stderr.txt" : "stdout.txt");
        if (failed) {
          // At the limit already: every write past it fails.
          const int f = ::open(end.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
          ASSERT_GE(f, 0);
          ASSERT_EQ(::ftruncate(f, kFileLimit), 0);
          ::close(f);
          end.child = ::open(end.path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        } else {
          end.child = ::open(end.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        }
        ASSERT_GE(end.child, 0);
        break;
      }
    }
  }

  // The episode files of the download (and whatever else lies there), with their sizes.
  std::map<std::string, std::uintmax_t> listing() const {
    std::map<std::string, std::uintmax_t> names;
    std::error_code ec;
    if (download_dir.empty() || !fs::is_directory(download_dir, ec)) return names;
    for (const auto& e : fs::directory_iterator(download_dir, ec)) {
      names[e.path().filename().string()] = e.is_regular_file(ec) ? e.file_size(ec) : 0;
    }
    return names;
  }

  // What the download has staged of the episode under way: the files in its staging directories.
  std::uint64_t staged() const {
    std::uint64_t total = 0;
    std::error_code ec;
    if (download_dir.empty()) return 0;
    for (const auto& e : fs::directory_iterator(download_dir, ec)) {
      if (!e.path().filename().string().starts_with(".quorvane-export-")) continue;
      for (const auto& f : fs::recursive_directory_iterator(e.path(), ec)) {
        if (f.is_regular_file(ec)) total += f.file_size(ec);
      }
    }
    return total;
  }

  bool exited() {
    if (reaped) return true;
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
  }

  void reap() {
    if (reaped) return;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    reaped = true;
  }

  // One step of the test's readers. Before the Ctrl-C a slow standard output reader pauses once it
  // has some; after it, it goes on reading slowly, and a slow standard error reader starts 1 s
  // after it.
  void pump(bool after, Clock::time_point ctrl_c) {
    if (storage >= 0) {
      for (int c; (c = ::accept4(storage, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) held.push_back(c);
    }
    if (master >= 0) take(master, screen, SIZE_MAX);
    if (out.kind == Kind::SlowPipe && out.reader >= 0 && (after || !out.paused)) {
      take(out.reader, out.got, 4096);
      if (out.got.size() >= kSlowPause) out.paused = true;
    }
    if (err.kind == Kind::SlowPipe && err.reader >= 0 && (!after || Clock::now() - ctrl_c >= 1s)) {
      take(err.reader, err.got, 256);
    }
  }

  // Until the program shows `shown` and sleeps, or ended, within kBound; false for the last.
  bool await_shown(const std::function<bool()>& shown) {
    for (const auto bound = Clock::now() + kBound; Clock::now() < bound;) {
      if (exited()) return true;
      pump(false, {});
      if (shown() && qvtest::asleep(pid)) return true;
      std::this_thread::sleep_for(kTick);
    }
    return false;
  }

  // Until the child ended, within kBound of `from`; false when it was still running (it is
  // killed). It is reaped later, so that a second Ctrl-C cannot meet another process.
  bool await_exit(Clock::time_point from, const std::function<void()>& step) {
    while (!exited()) {
      if (Clock::now() - from > kBound) {
        ::kill(pid, SIGKILL);
        return false;
      }
      std::this_thread::sleep_for(kTick);
      step();
    }
    return true;
  }

  // What is left in the pipes and on the screen once the child has gone.
  void drain() {
    for (End* e : {&out, &err}) {
      if (e->reader < 0) continue;
      while (take(e->reader, e->got, SIZE_MAX)) {
        if (unread(e->reader) == 0) break;
      }
    }
    if (master >= 0) {
      // The Ctrl-Cs typed echoed; a read that finds nothing more has all the terminal was given.
      qvtest::typed_input_dealt_with(slave);
      take(master, screen, SIZE_MAX);
    }
  }

  void ctrl_c(bool terminal) {
    if (terminal) {
      ASSERT_EQ(::write(master, "\x03", 1), 1);
    } else {
      ::kill(pid, SIGINT);
    }
  }

  // The command's own last lines on standard error after the Ctrl-C, as written where there is
  // room; `delivered` is what reached standard output, `post` what standard error got after it.
  std::vector<std::string> last_lines(Command command, std::uint64_t delivered, bool quiet_export,
                                      const std::string& post) const {
    switch (command) {
      case Command::ExportMcap:
      case Command::ExportBag1:
      case Command::ExportJson:
        // A progress line with nothing counted was never begun, and has no end.
        if (quiet_export || delivered == 0) return {};
        return {"\rexporting: " + std::to_string(delivered) + " bytes\n"};
      case Command::AttachmentDownload:
        return {};
      case Command::DatasetDownload:
        return {"\rEpisode 3 of 5: " + std::to_string(episode_prefix) + " bytes\n",
                "Episode 3 of 5: failed: operation cancelled\n",
                "2 more episodes not attempted: the download was cancelled\n",
                "Downloaded 2 of 5 episodes to " + download_dir + " (3 failed)\n"};
      case Command::Upload: {
        // The count is what the transfer had read when it was cut off: less than the file, and
        // no less than the progress line showed before.
        static const std::regex line("\ruploading: ([0-9]+)/[0-9]+ bytes \\([0-9]+%\\)\r?\n");
        std::smatch m;
        std::uint64_t n = last_drawn_upload;
        if (std::regex_search(post, m, line)) n = std::stoull(m[1]);
        if (n < last_drawn_upload || n >= kUploadSize) n = last_drawn_upload;
        return {"\ruploading: " + std::to_string(n) + "/" + std::to_string(kUploadSize) + " bytes (" +
                std::to_string(n * 100 / kUploadSize) + "%)\n"};
      }
    }
    return {};
  }

  static constexpr std::uint64_t kUploadSize = 16 << 20;

  qvtest::FakePlatform platform;
  std::optional<qvtest::ExportServer> server;
  qvtest::TempDir dir;
  qvtest::TempDir home;
  std::vector<std::string> args;
  std::string before;   // what standard output gets before the stall
  std::string failure;  // how the command's failure line at a failed output begins
  std::function<bool()> stalled;
  std::function<bool()> started;
  std::size_t episode_prefix = 0;
  std::string download_dir;
  std::string upload_file;
  std::uint64_t last_drawn_upload = 0;
  int storage = -1;
  std::vector<int> held;

  End out, err;
  int master = -1, slave = -1;
  std::string screen;
  pid_t pid = -1;
  int status = 0;
  bool reaped = false;
};

std::uint64_t last_upload_count(const std::string& text) {
  static const std::regex line("\ruploading: ([0-9]+)/");
  std::uint64_t n = 0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it) {
    n = std::stoull((*it)[1]);
  }
  return n;
}

TEST_P(CtrlCTable, Row) {
  const auto [command, stream, kind, writer, presses] = GetParam();
  const bool failed = writer == Writer::Failed;
  const bool on_out = stream == Stream::Stdout;
  const bool terminal = kind == Kind::StoppedTerminal;
  const bool writes_out = command != Command::DatasetDownload && command != Command::Upload;
  const bool binary =
      command == Command::ExportMcap || command == Command::ExportBag1 || command == Command::AttachmentDownload;
  const bool refused = on_out && terminal && binary;
  // A command whose output has failed ends by itself with its failure line.
  const bool ends_itself = on_out && failed && writes_out;
  if (terminal && failed) GTEST_SKIP() << "a terminal has no failed state to put it in";
  if (presses == 2 && (refused || ends_itself)) {
    GTEST_SKIP() << "ends by itself before any Ctrl-C: the one-Ctrl-C row runs it";
  }

  // Standard output into a held FIFO gets a prefix that fits it; elsewhere more than a pipe holds.
  script(command, on_out && kind == Kind::HeldFifo);
  if (HasFatalFailure()) return;
  End& tested = on_out ? out : err;
  open_end(tested, stream, kind, failed);
  open_end(on_out ? err : out, on_out ? Stream::Stderr : Stream::Stdout, Kind::File, false);
  if (HasFatalFailure()) return;
  const int null_in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  std::vector<std::string> argv = {qvtest::quorvane_binary()};
  argv.insert(argv.end(), args.begin(), args.end());
  // Standard output on the terminal is stopped before the program writes to it.
  if (terminal && on_out) {
    ASSERT_EQ(::write(master, "\x13", 1), 1);
    qvtest::typed_input_dealt_with(slave);
  }
  pid = spawn(argv,
              {"PATH=/usr/local/bin:/usr/bin:/bin", "HOME=" + home.path(), "LANG=C.UTF-8",
               "QUORVANE_BASE_URL=" + platform.base_url(), "QUORVANE_BEARER_TOKEN=tok-1"},
              terminal ? slave : null_in, out.child, err.child, terminal ? slave : -1,
              failed && kind == Kind::File ? std::optional<rlim_t>(kFileLimit) : std::nullopt);
  ASSERT_GT(pid, 0);
  ::close(null_in);
  for (End* e : {&out, &err}) {
    if (e->child != slave) ::close(e->child);
  }
  const auto began = Clock::now();

  if (refused) {
    const bool ended = await_exit(began, [&] { pump(false, {}); });
    reap();
    drain();
    ASSERT_TRUE(ended) << "still running " << kBound.count() << " s after it began";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(read_file(err.path), kRefusal);
    EXPECT_EQ(screen, "");
    EXPECT_TRUE(platform.requests().empty()) << platform.requests().size() << " requests";
    return;
  }

  // Until the program shows that it holds what the platform sent before the stall, and sleeps;
  // where standard error is full from the start, until the work has begun.
  const bool reaches_stall = !(!on_out && kind == Kind::UnreadPipe && !failed);
  const auto holds_what_was_sent = [&] {
    if (!reaches_stall) return started();
    if (!stalled()) return false;
    if (command == Command::DatasetDownload) return staged() == episode_prefix;
    // The storage holds the connection and reads nothing.
    if (command == Command::Upload) return true;
    switch (out.kind) {
      case Kind::File:
        return file_size(out.path) == static_cast<off_t>(before.size());
      case Kind::HeldFifo:
        return out.seen() == before.size();
      // Standard output holds less than the answer: until it has waited for its reader.
      case Kind::SlowPipe:
        return out.paused;
      case Kind::UnreadPipe:
        return out.seen() > 0;
      case Kind::StoppedTerminal:
        return true;
    }
    return false;
  };
  EXPECT_TRUE(await_shown(holds_what_was_sent))
      << "never showed what the platform sent; standard output " << out.seen() << " of " << before.size()
      << " bytes, staged " << staged() << ", " << platform.requests().size() << " requests";
  // A slow pipe fails now: its reader goes away while the writer waits (or has nothing to write).
  auto failed_at = began;
  if (failed && kind == Kind::SlowPipe) {
    if (!on_out) take(err.reader, err.got, SIZE_MAX);
    tested.close_reader();
    failed_at = Clock::now();
  }

  if (ends_itself) {
    const bool ended = await_exit(failed_at, [&] { pump(false, {}); });
    reap();
    platform.stop_waits();
    drain();
    ASSERT_TRUE(ended) << "still running " << kBound.count() << " s after its output failed";
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
    EXPECT_NE(WEXITSTATUS(status), 0);
    EXPECT_NE(WEXITSTATUS(status), 130);
    const std::string errors = read_file(err.path);
    const std::string why = kind == Kind::File ? "File too large (os error 27)\n" : "Broken pipe (os error 32)\n";
    EXPECT_TRUE(errors.ends_with(failure + why)) << shown(errors);
    EXPECT_EQ(count_of(errors, failure), 1u) << shown(errors);
    if (kind == Kind::File) {
      EXPECT_EQ(file_size(tested.path), kFileLimit) << "written past the limit";
    } else {
      EXPECT_EQ(tested.got, before.substr(0, tested.got.size())) << "not what the platform sent";
    }
    return;
  }

  if (terminal && !on_out) {
    // Standard error on the terminal is stopped at the stall.
    ASSERT_EQ(::write(master, "\x13", 1), 1);
    qvtest::typed_input_dealt_with(slave);
    pump(false, {});
  }
  // The state at the Ctrl-C.
  const std::uint64_t out_at = out.seen();
  const std::uint64_t err_at = err.seen();
  const std::size_t screen_at = screen.size();
  const auto listing_at = listing();
  const std::uint64_t out_piece = out.reader >= 0 ? qv::write_piece(out.reader) : 0;
  if (kind == Kind::SlowPipe && !on_out && !failed) {
    // Its reader has taken everything, then pauses with a little room left.
    take(err.reader, err.got, SIZE_MAX);
    EXPECT_EQ(err.got.size(), err_at);
    err.filler = fill_pipe(err.reader, kRoom);
    EXPECT_EQ(err.filler.size(), 4096 - kRoom);
  }

  const auto pressed = Clock::now();
  ctrl_c(terminal);
  bool second_sent = presses < 2;
  const auto second = [&] {
    if (!second_sent && Clock::now() - pressed >= 200ms) {
      ctrl_c(terminal);
      second_sent = true;
    }
  };
  const bool ended = await_exit(pressed, [&] {
    pump(true, pressed);
    second();
  });
  while (!second_sent) {
    std::this_thread::sleep_for(kTick);
    second();
  }
  reap();
  platform.stop_waits();
  if (err.kind == Kind::SlowPipe) std::this_thread::sleep_until(pressed + 1s);
  drain();
  ASSERT_TRUE(ended) << "still running " << kBound.count() << " s after the Ctrl-C";
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 130);

  // Standard output: nothing after the Ctrl-C; what was received, written before it.
  const std::string out_text = out.kind == Kind::File ? read_file(out.path) : out.got;
  std::uint64_t delivered = out_text.size();
  if (out.kind == Kind::StoppedTerminal) {
    EXPECT_EQ(screen.substr(0, screen_at), "") << "the stopped terminal showed output";
    EXPECT_EQ(screen.substr(screen_at), presses == 2 ? "^C^C" : "^C");
    delivered = 0;
  } else if (out.failed) {
    if (out.kind == Kind::File) {
      EXPECT_EQ(file_size(out.path), kFileLimit) << "written past the limit";
    }
  } else {
    // A write under way at the Ctrl-C may still hand over the rest of its piece; none begins after.
    const bool pipe = out.kind == Kind::SlowPipe || out.kind == Kind::UnreadPipe;
    EXPECT_GE(out_text.size(), out_at);
    EXPECT_LE(out_text.size(), out_at + (pipe ? out_piece : 0))
        << "standard output got more after the Ctrl-C: " << out_text.size() << " bytes against " << out_at;
    EXPECT_EQ(out_text, before.substr(0, out_text.size())) << "not what the platform sent";
    if ((out.kind == Kind::File && reaches_stall) || out.kind == Kind::HeldFifo) {
      EXPECT_EQ(out_text.size(), before.size()) << "what was received was not all written before the Ctrl-C";
    } else if (on_out && writes_out) {
      // A pipe that holds less than the answer: the writer waited at the Ctrl-C.
      EXPECT_GT(out_at, 0u);
      EXPECT_LT(out_at, before.size());
    }
  }

  // Standard error: after the Ctrl-C, only the command's own last lines, where they fit.
  const std::string err_text = err.kind == Kind::File              ? read_file(err.path)
                               : err.kind == Kind::StoppedTerminal ? screen
                                                                   : err.got;
  const std::size_t err_pre = err.kind == Kind::StoppedTerminal ? screen_at : err_at;
  std::string post = err_text.substr(std::min<std::size_t>(err_pre, err_text.size()));
  if (command == Command::Upload) last_drawn_upload = last_upload_count(err_text.substr(0, err_pre));
  const std::vector<std::string> lines =
      last_lines(command, delivered, command == Command::ExportJson && out.kind == Kind::StoppedTerminal, post);
  std::string all;
  for (const auto& l : lines) all += l;
  if (err.failed) {
    if (err.kind == Kind::File) {
      EXPECT_EQ(file_size(err.path), kFileLimit) << "written past the limit";
    }
  } else if (err.kind == Kind::StoppedTerminal) {
    EXPECT_TRUE(post.starts_with("^C")) << shown(post);
    EXPECT_EQ(count_of(post, "^C"), static_cast<std::size_t>(presses)) << shown(post);
    EXPECT_EQ(erase_all(post, "^C"), onlcr(all)) << shown(post);
  } else {
    if (err.kind == Kind::UnreadPipe) {
      EXPECT_EQ(err_text.substr(0, err.filler.size()), err.filler) << "the test's filler";
    }
    if (err.kind == Kind::SlowPipe) {
      // The test's filler came after what the reader had taken, and before the last lines.
      EXPECT_EQ(post.substr(0, err.filler.size()), err.filler) << "the test's filler";
      post.erase(0, std::min(err.filler.size(), post.size()));
    }
    const std::size_t room = err.kind == Kind::UnreadPipe ? 0 : err.kind == Kind::SlowPipe ? kRoom : SIZE_MAX;
    EXPECT_EQ(shown(post), shown(what_fits(lines, room))) << "standard error after the Ctrl-C";
  }

  // The download's directory: no episode more, none changed, nothing staged left; its manifest
  // is the run's own record.
  if (command == Command::DatasetDownload) {
    static const std::regex episode("episode_[0-9]{4}_.+\\.mcap");
    std::map<std::string, std::uintmax_t> kept;
    for (const auto& [name, size] : listing_at) {
      if (std::regex_match(name, episode)) kept[name] = size;
    }
    if (reaches_stall) {
      EXPECT_EQ(kept.size(), 2u) << "the first two episodes were not done at the stall";
    }
    auto now = listing();
    EXPECT_EQ(now.erase("manifest.json"), 1u);
    EXPECT_EQ(now, kept);
  }
}

std::string row_name(const ::testing::TestParamInfo<Row>& info) {
  const auto [command, stream, kind, writer, presses] = info.param;
  return std::string(kCommandNames[static_cast<int>(command)]) + "_" +
         (stream == Stream::Stdout ? "Stdout" : "Stderr") + "_" + kKindNames[static_cast<int>(kind)] + "_" +
         (writer == Writer::Writing ? "Writing" : "Failed") + "_" + (presses == 1 ? "OneCtrlC" : "TwoCtrlC");
}

INSTANTIATE_TEST_SUITE_P(CtrlC, CtrlCTable,
                         ::testing::Combine(::testing::Values(Command::ExportMcap, Command::ExportBag1,
                                                              Command::ExportJson, Command::AttachmentDownload,
                                                              Command::DatasetDownload, Command::Upload),
                                            ::testing::Values(Stream::Stdout, Stream::Stderr),
                                            ::testing::Values(Kind::UnreadPipe, Kind::SlowPipe, Kind::HeldFifo,
                                                              Kind::StoppedTerminal, Kind::File),
                                            ::testing::Values(Writer::Writing, Writer::Failed),
                                            ::testing::Values(1, 2)),
                         row_name);

}  // namespace
