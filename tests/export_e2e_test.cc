// The `export` command run as a program: what only a process shows (a terminal on standard output,
// a closed pipe, Ctrl-C during the transfer and during a back-off, a file-size limit, destinations
// that are FIFOs, devices, descriptors and links).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "support/binary_driver.h"
#include "support/export_server.h"
#include "support/fake_platform.h"

namespace {

using namespace std::chrono_literals;
using qvtest::Reply;

class ExportE2e : public ::testing::Test {
 protected:
  ExportE2e() : server(platform, qvtest::Recording::sample(4000, 512)) {}

  qvtest::RunOptions options(std::vector<std::string> args) const {
    return qvtest::against_platform(platform.base_url(), std::move(args));
  }
  // Runs a shell line with the platform's variables set; gives "exit code\nstderr".
  std::string shell(const std::string& line) const { return qvtest::run_shell(platform.base_url(), home.path(), line); }

  qvtest::FakePlatform platform;
  qvtest::ExportServer server;
  qvtest::TempDir home;
};

TEST_F(ExportE2e, BinaryOutputToATerminalIsRefusedBeforeAnyRequest) {
  const std::string out =
      shell(qvtest::with_terminal_stdout(qvtest::quorvane_binary() + " export --recording-id r --output-format bag1"));
  EXPECT_EQ(out, "1\nBinary output may screw up your terminal. Please redirect to a pipe or file.\n");
  EXPECT_TRUE(platform.requests().empty());
}

TEST_F(ExportE2e, AClosedPipeEndsTheExportWithTheWriteError) {
  const std::string out = shell(qvtest::quorvane_binary() + " export --recording-id r 2>" + home.file("err") +
                                " | head -c 10 >/dev/null; echo ${PIPESTATUS[0]}");
  EXPECT_EQ(out, "1\n");
  const std::string err = *home.read("err");
  const std::string tail = "Export failed: Broken pipe (os error 32)\n";
  ASSERT_GE(err.size(), tail.size()) << err;
  EXPECT_EQ(err.substr(err.size() - tail.size()), tail);
}

TEST_F(ExportE2e, CtrlCDuringTheTransferExits130AndKeepsTheDestination) {
  Reply slow;
  slow.content_type = "application/octet-stream";
  slow.chunks = std::vector<std::string>(50, std::string(65536, 'x'));
  slow.chunk_delay = 150ms;
  platform.on("GET", "/signed/export/0", slow);
  std::ofstream(home.file("out.mcap")) << "old";
  auto o = options({"export", "--recording-id", "r", "-o", home.file("out.mcap")});
  o.sigint_when_output_contains = "exporting: ";
  const auto began = std::chrono::steady_clock::now();
  auto r = qvtest::run_quorvane(o);
  platform.stop_waits();
  EXPECT_EQ(r.exit_code, 130) << r.err;
  EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
  EXPECT_EQ(r.err.find("failed"), std::string::npos) << r.err;
  EXPECT_EQ(*home.read("out.mcap"), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.path()), {}), 1);
}

TEST_F(ExportE2e, CtrlCDuringABackOffExits130AtOnce) {
  platform.on("GET", "/signed/export/0", Reply::json(503, "{}").header("Retry-After", "30"));
  auto o = options({"--debug", "export", "--recording-id", "r", "-o", home.file("out.mcap")});
  o.sigint_when_output_contains = "503";
  const auto began = std::chrono::steady_clock::now();
  auto r = qvtest::run_quorvane(o);
  EXPECT_EQ(r.exit_code, 130) << r.err;
  EXPECT_LT(std::chrono::steady_clock::now() - began, 10s);
  EXPECT_EQ(r.err.find("Export failed"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(home.file("out.mcap")));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.path()), {}), 0);
}

// The sample's two topics with texts and numbers that every format carries and JSON lines renders,
// pseudo-random so that they hardly compress: more than a pipe holds, in each format.
qvtest::Recording renderable(std::size_t steps) {
  qvtest::Recording r = qvtest::Recording::sample(steps, 16);
  for (auto& m : r.messages) {
    if (m.channel_id != 0) {
      m.data.resize(4);  // uint32 a
      continue;
    }
    std::string text;
    for (std::uint8_t b : m.data) text += "0123456789abcdef"[b % 16];
    const auto len = static_cast<std::uint32_t>(text.size());
    m.data.assign(reinterpret_cast<const std::uint8_t*>(&len), reinterpret_cast<const std::uint8_t*>(&len) + 4);
    m.data.insert(m.data.end(), text.begin(), text.end());
  }
  return r;
}

// Ctrl-C ends the export at once while its output waits for a reader that holds it and reads
// nothing, a FIFO named with -o or standard output into a pipe, in each format: exit 130 and no
// failure line.
TEST(ExportOutputE2e, CtrlCWhileTheOutputWaitsForItsReaderExits130) {
  qvtest::FakePlatform platform;
  qvtest::ExportServer server(platform, renderable(4000));
  qvtest::TempDir dir;
  for (const char* format : {"mcap", "bag1", "json"}) {
    for (const bool fifo : {true, false}) {
      SCOPED_TRACE(std::string(format) + (fifo ? " into a FIFO" : " into a pipe"));
      auto o = qvtest::against_platform(platform.base_url(),
                                        {"export", "--recording-id", "r", "--output-format", format});
      int reader = -1;
      int writer = -1;
      if (fifo) {
        const std::string path = dir.file(std::string("fifo-") + format);
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        o.args.insert(o.args.end(), {"-o", path});
      } else {
        int p[2];
        ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
        reader = p[0];
        writer = p[1];
        o.stdout_fd = writer;
      }
      ASSERT_GE(reader, 0);
      // Once the reader's pipe is full (lines fill its pages only nearly), the export's next write
      // waits.
      o.sigint_when_output_contains = "";
      o.sigint_also_when = qvtest::once_pipe_holds(reader, 60 * 1024);
      auto r = qvtest::run_quorvane(o);
      EXPECT_FALSE(r.timed_out) << "still running when killed";
      EXPECT_EQ(r.exit_code, 130) << r.err;
      EXPECT_EQ(r.err.find("failed"), std::string::npos) << r.err;
      ::close(reader);
      if (writer >= 0) ::close(writer);
    }
  }
}

// An answer cut short fails the export after what came before the cut reached standard output;
// the last count shown is every byte that reached it, in each raw format and however few bytes.
TEST(ExportOutputE2e, AnAnswerCutShortCountsEveryByteThatReachedStandardOutput) {
  for (const char* format : {"mcap", "bag1"}) {
    for (const std::size_t steps : {1u, 50u}) {
      SCOPED_TRACE(std::string(format) + ", " + std::to_string(steps) + " steps");
      qvtest::FakePlatform platform;
      qvtest::ExportServer server(platform, qvtest::Recording::sample(steps));
      const std::string full = qvtest::export_bytes(server.recording(), format, std::nullopt, std::nullopt);
      server.cut_fraction(0, 0.9);
      auto o = qvtest::against_platform(platform.base_url(),
                                        {"export", "--recording-id", "r", "--output-format", format});
      const auto r = qvtest::run_quorvane(o);
      ASSERT_EQ(r.exit_code, 1) << r.err;
      EXPECT_NE(r.err.find("Export failed: "), std::string::npos) << r.err;
      ASSERT_FALSE(r.out.empty());
      EXPECT_TRUE(r.out == full.substr(0, r.out.size()));
      EXPECT_EQ(qvtest::last_count(r.err, "exporting"), std::to_string(r.out.size())) << r.err;
    }
  }
}

// Into a full device nothing is written, so no count is shown before the write's failure, however
// long the download has run.
TEST_F(ExportE2e, IntoAFullDeviceNoCountIsShown) {
  Reply slow;
  slow.content_type = "application/octet-stream";
  slow.chunks = std::vector<std::string>(12, std::string(8192, 'x'));
  slow.chunk_delay = 120ms;
  platform.on("GET", "/signed/export/0", slow);
  EXPECT_EQ(shell(qvtest::quorvane_binary() + " export --recording-id r > /dev/full; echo $?"),
            "Export failed: No space left on device (os error 28)\n1\n");
}

// Under a file-size limit, a write past it fails as on a full disk: the export prints its failure
// line, exits 1, removes its staging and leaves the destination as it was, whether the limit is met
// by the download or by the merge of a resumed one.
TEST_F(ExportE2e, AWritePastTheFileSizeLimitFailsAndKeepsTheDestination) {
  const std::size_t full = qvtest::export_bytes(server.recording(), "mcap", std::nullopt, std::nullopt).size();
  const struct {
    const char* name;
    double cut;  // of the first answer, 0 for none
    std::size_t limit;
    std::string failure;
  } cases[] = {
      {"download", 0, full / 2, "Export failed: File too large (os error 27)\n"},
      // Each answer fits under the limit; the merged export does not.
      {"merge", 0.6, full * 4 / 5,
       "Export failed: failed to merge partial exports: I/O error from writing, or reading a compression stream\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(home.file("out.mcap")) << "old";
    if (c.cut > 0) server.cut_fraction(server.gets(), c.cut);
    const std::string out =
        shell("ulimit -f " + std::to_string(c.limit / 1024) + "; " + qvtest::quorvane_binary() +
              " export --recording-id r -o " + home.file("out.mcap") + " 2>" + home.file("err") + "; echo $?");
    EXPECT_EQ(out, "1\n");
    const std::string err = home.read("err").value_or("");
    ASSERT_GE(err.size(), c.failure.size()) << err;
    EXPECT_EQ(err.substr(err.size() - c.failure.size()), c.failure);
    EXPECT_EQ(*home.read("out.mcap"), "old");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(home.path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"err", "out.mcap"}));
  }
  EXPECT_EQ(server.gets(), 3u) << "the merge case was not resumed";
}

// Destinations that are no regular file, or are reached through a descriptor, are written
// straight, as standard output is, in every format: the bytes are those that standard output
// gets, and nothing is staged or renamed.
class ExportDestinationE2e : public ::testing::Test {
 protected:
  // Run as root, a regression would replace the system's own /dev/null, /dev/full and /dev/stdout:
  // root gets nodes of the same kinds in a folder of its own ($V), anyone else the system's.
  ExportDestinationE2e() : server(platform, texts()) {
    if (::geteuid() != 0) return;
    dev = devs.path();
    EXPECT_EQ(::mknod(devs.file("null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
    if (::access("/dev/full", F_OK) == 0) {
      EXPECT_EQ(::mknod(devs.file("full").c_str(), S_IFCHR | 0666, ::makedev(1, 7)), 0);
    }
    EXPECT_EQ(::symlink("/proc/self/fd/1", devs.file("stdout").c_str()), 0);
  }

  // Messages every format renders, JSON lines included (empty strings and zero numbers).
  static qvtest::Recording texts() {
    qvtest::Recording r = qvtest::Recording::sample(2000);
    for (auto& m : r.messages) m.data.assign(4, 0);
    return r;
  }
  // Runs a bash line with $Q the binary, $D a fresh directory and $U the way up from it to "/"
  // (../..); gives stdout and stderr.
  std::string shell(const std::string& line) const {
    std::string up;
    for (const auto& part : std::filesystem::path(dir.path()).relative_path()) {
      if (!part.empty()) up += up.empty() ? ".." : "/..";
    }
    return qvtest::run_shell(
        platform.base_url(), home.path(),
        "Q=" + qvtest::quorvane_binary() + "; D=" + dir.path() + "; V=" + dev + "; U=" + up + "; " + line);
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path())) {
      out.push_back(e.path().lexically_relative(dir.path()).string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  void clear() const {
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) std::filesystem::remove_all(e.path());
  }

  qvtest::FakePlatform platform;
  qvtest::ExportServer server;
  qvtest::TempDir home;
  qvtest::TempDir dir;
  qvtest::TempDir devs;
  std::string dev = "/dev";
};

// The last progress line drawn, from the last "\r" on.
std::string last_progress(const std::string& err) {
  const auto cr = err.rfind('\r');
  return cr == std::string::npos ? err : err.substr(cr);
}

TEST_F(ExportDestinationE2e, StraightDestinationsGetWhatStandardOutputGets) {
  const struct {
    const char* name;
    std::string line;               // runs the export ($X, its arguments) and echoes its exit code
    std::string received;           // the file in $D holding what the destination got
    std::string before;             // what that file held before
    std::vector<std::string> left;  // the names in $D afterwards
  } cases[] = {
      {"a FIFO with a reader",
       "mkfifo $D/fifo; timeout 20 cat $D/fifo > $D/got & $Q $X -o $D/fifo 2>$D/err; echo $?; wait",
       "got",
       "",
       {"err", "fifo", "got"}},
      {"standard output into a pipe",
       "$Q $X -o $V/stdout 2>$D/err | cat > $D/got; echo ${PIPESTATUS[0]}",
       "got",
       "",
       {"err", "got"}},
      // Appended to, as standard output is: a log it is redirected to keeps what it held.
      {"standard output appending to a log",
       "echo old > $D/log; $Q $X -o $V/stdout >> $D/log 2>$D/err; echo $?",
       "log",
       "old\n",
       {"err", "log"}},
      {"a link to standard output",
       "ln -s /proc/self/fd/1 $D/out; $Q $X -o $D/out 2>$D/err > $D/got; echo $?",
       "got",
       "",
       {"err", "got", "out"}},
      {"a process substitution",
       "( $Q $X -o >(cat) 2>$D/err; echo $? >&2 ) 2>$D/rc | cat > $D/got; cat $D/rc",
       "got",
       "",
       {"err", "got", "rc"}},
      // A descriptor's name spelled relatively is the descriptor, as the absolute one is.
      {"a relative descriptor name appending to a log",
       "cd $D; echo old > log; $Q $X -o $U/proc/self/fd/5 5>> log 2>err; echo $?",
       "log",
       "old\n",
       {"err", "log"}},
      {"a relative descriptor name into a pipe",
       "cd $D; $Q $X -o $U/proc/self/fd/1 2>err | cat > got; echo ${PIPESTATUS[0]}",
       "got",
       "",
       {"err", "got"}},
      {"a link whose relative target is a descriptor",
       "cd $D; ln -s $U/proc/self/fd/1 out; $Q $X -o out 2>err > got; echo $?",
       "got",
       "",
       {"err", "got", "out"}},
      {"a number named in the table of descriptors",
       "( cd /proc/self/fd && exec $Q $X -o 1 2>$D/err ) > $D/got; echo $?",
       "got",
       "",
       {"err", "got"}},
  };
  for (const char* format : {"mcap", "bag1", "json"}) {
    const std::string args = std::string("export --recording-id r --output-format ") + format;
    clear();
    ASSERT_EQ(shell("$Q " + args + " > $D/ref 2>$D/referr; echo $?"), "0\n") << format;
    const std::string reference = *dir.read("ref");
    const std::string reference_err = *dir.read("referr");
    ASSERT_GT(reference.size(), 1000u) << format;
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(format) + ": " + c.name);
      clear();
      std::string line = c.line;
      line.replace(line.find("$X"), 2, args);
      EXPECT_EQ(shell(line), "0\n");
      EXPECT_EQ(dir.read(c.received).value_or("(none)"), c.before + reference);
      EXPECT_EQ(names(), c.left);
      EXPECT_EQ(last_progress(dir.read("err").value_or("")), last_progress(reference_err));
    }
  }
}

TEST_F(ExportDestinationE2e, DevNullIsWrittenAndLeftAsItWas) {
  struct stat before {};
  const std::string null = dev + "/null";
  ASSERT_EQ(::stat(null.c_str(), &before), 0);
  for (const char* format : {"mcap", "bag1", "json"}) {
    SCOPED_TRACE(format);
    EXPECT_EQ(
        shell(std::string("$Q export --recording-id r --output-format ") + format + " -o $V/null 2>$D/err; echo $?"),
        "0\n");
    struct stat after {};
    ASSERT_EQ(::stat(null.c_str(), &after), 0);
    EXPECT_TRUE(S_ISCHR(after.st_mode));
    EXPECT_EQ(after.st_rdev, before.st_rdev);
    EXPECT_NE(dir.read("err").value_or("").find("exporting: "), std::string::npos);
  }
}

// The failure line is the standard-output way's on the same device (JSON lines word a failed write
// as their conversion's).
TEST_F(ExportDestinationE2e, AWriteToAFullDeviceFailsTheExport) {
  struct stat full {};
  const std::string full_path = dev + "/full";
  if (::stat(full_path.c_str(), &full) != 0 || !S_ISCHR(full.st_mode)) GTEST_SKIP() << "no /dev/full here";
  for (const char* format : {"mcap", "bag1", "json"}) {
    SCOPED_TRACE(format);
    const std::string tail = std::string("Export failed: ") +
                             (format == std::string("json") ? "JSON conversion error: " : "") +
                             "No space left on device (os error 28)\n";
    const std::string export_line = std::string("$Q export --recording-id r --output-format ") + format;
    for (const char* way : {" -o $V/full", " > $V/full"}) {
      SCOPED_TRACE(way);
      EXPECT_EQ(shell(export_line + way + " 2>$D/err; echo $?"), "1\n");
      const std::string err = dir.read("err").value_or("");
      ASSERT_GE(err.size(), tail.size()) << err;
      EXPECT_EQ(err.substr(err.size() - tail.size()), tail);
    }
    EXPECT_TRUE(::stat(full_path.c_str(), &full) == 0 && S_ISCHR(full.st_mode));
  }
}

TEST_F(ExportDestinationE2e, AFifoWithoutAReaderWaitsUntilCtrlC) {
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  auto o = qvtest::against_platform(platform.base_url(), {"export", "--recording-id", "r", "-o", dir.file("fifo")});
  // Once it waits for the FIFO's reader, which is all it shows.
  o.sigint_once_asleep = true;
  o.sigint_when_output_contains = "";
  auto r = qvtest::run_quorvane(o);
  EXPECT_EQ(r.exit_code, 130) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(platform.requests().empty());
  EXPECT_EQ(names(), (std::vector<std::string>{"fifo"}));
}

// A terminal named with -o is refused binary output as standard output on a terminal is.
TEST_F(ExportDestinationE2e, BinaryOutputToANamedTerminalIsRefused) {
  const std::string out = shell(qvtest::with_terminal_stdout("$Q export --recording-id r -o $V/stdout"));
  EXPECT_EQ(out, "1\nBinary output may screw up your terminal. Please redirect to a pipe or file.\n");
  EXPECT_TRUE(platform.requests().empty());
}

// A link is written through to its final target, which the export replaces; the link stays.
TEST_F(ExportDestinationE2e, LinksAreWrittenThroughToTheirTarget) {
  const struct {
    const char* name;
    std::string setup;
    std::string destination;
    std::string target;
    std::vector<std::string> left;
  } cases[] = {
      {"a relative link",
       "mkdir $D/runs; echo old > $D/runs/2024.mcap; ln -s runs/2024.mcap $D/latest.mcap",
       "latest.mcap",
       "runs/2024.mcap",
       {"latest.mcap", "runs", "runs/2024.mcap"}},
      {"a chain of links, one absolute",
       "mkdir $D/runs; echo old > $D/runs/2024.mcap; ln -s $D/runs/2024.mcap $D/runs/current; ln -s runs/current "
       "$D/latest.mcap",
       "latest.mcap",
       "runs/2024.mcap",
       {"latest.mcap", "runs", "runs/2024.mcap", "runs/current"}},
      {"a link whose target is not there yet",
       "mkdir $D/runs; ln -s runs/new.mcap $D/latest.mcap",
       "latest.mcap",
       "runs/new.mcap",
       {"latest.mcap", "runs", "runs/new.mcap"}},
  };
  for (const char* format : {"mcap", "bag1", "json"}) {
    const std::string args = std::string("$Q export --recording-id r --output-format ") + format;
    clear();
    ASSERT_EQ(shell(args + " -o $D/plain 2>/dev/null; echo $?"), "0\n") << format;
    const std::string reference = *dir.read("plain");
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(format) + ": " + c.name);
      clear();
      EXPECT_EQ(shell(c.setup + "; " + args + " -o $D/" + c.destination + " 2>/dev/null; echo $?"), "0\n");
      EXPECT_TRUE(std::filesystem::is_symlink(dir.file(c.destination)));
      EXPECT_EQ(dir.read(c.target).value_or("(none)"), reference);
      EXPECT_EQ(names(), c.left);
    }
  }
}

TEST_F(ExportDestinationE2e, ALoopOfLinksFailsWithTheSystemsError) {
  EXPECT_EQ(shell("ln -s loop $D/loop; $Q export --recording-id r -o $D/loop; echo $?"),
            "Export failed: Too many levels of symbolic links (os error 40)\n1\n");
  EXPECT_EQ(names(), (std::vector<std::string>{"loop"}));
  EXPECT_TRUE(platform.requests().empty());
}

// A descriptor name is the caller's only when the program was started with it, open for writing:
// the program's own pipes (it has some before it looks at the destination) are not open as far as
// the caller knows, and one open only for reading fails as a write into it does (a folder as the
// system's open of its name does), however the name is spelled. A number with leading zeros names
// no descriptor. Each fails before any request, as the shell's `>` would refuse it ("No such file
// or directory" for a descriptor it does not have), and writes nothing anywhere.
TEST_F(ExportDestinationE2e, ADescriptorNameIsTheCallersOnlyWhenStartedWithItOpenForWriting) {
  // Runs the rest of the line with only descriptors 0-2 open.
  const std::string only_012 =
      "/usr/bin/python3 -c \"import subprocess,sys; sys.exit(subprocess.run(sys.argv[1:]).returncode)\" ";
  const std::string not_open = "Export failed: No such file or directory (os error 2)\n1\n";
  const std::string read_only = "Export failed: Bad file descriptor (os error 9)\n1\n";
  const std::string folder = "Export failed: Is a directory (os error 21)\n1\n";
  const struct {
    std::string line;  // $X: the export's arguments
    std::string want;
  } cases[] = {
      {only_012 + "$Q $X -o /dev/fd/4; echo $?", not_open},        // the program's own pipes
      {only_012 + "$Q $X -o /dev/fd/6; echo $?", not_open},        //
      {only_012 + "$Q $X -o /proc/self/fd/4; echo $?", not_open},  //
      {"$Q $X -o /dev/stdout >&-; echo $?", not_open},             // closed: /dev/null is held there
      {"$Q $X -o /dev/stdin < $D/in; echo $?", read_only},         // open for reading
      {"$Q $X -o /dev/fd/3 3< $D/in; echo $?", read_only},         //
      {"cd $D; $Q $X -o $U/proc/self/fd/3 3< in; echo $?", read_only},
      {"$Q $X -o /dev/fd/3 3< $D; echo $?", folder},
      {"$Q $X -o /dev/fd/01 >> $D/in; echo $?", not_open},  // the system has no such names
      {"$Q $X -o /dev/fd/001 >> $D/in; echo $?", not_open},
      {"$Q $X -o /proc/self/fd/03 3>> $D/in; echo $?", not_open},
  };
  for (const char* format : {"mcap", "bag1", "json"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(format) + ": " + c.line);
      clear();
      dir.write("in", "old\n");
      std::string line = c.line;
      line.replace(line.find("$X"), 2, std::string("export --recording-id r --output-format ") + format);
      EXPECT_EQ(shell(line), c.want);
      EXPECT_EQ(dir.read("in"), "old\n");
      EXPECT_EQ(names(), std::vector<std::string>{"in"});
    }
  }
  EXPECT_TRUE(platform.requests().empty());
}

// Refused before any request, with the line the system's error gives, making nothing: a folder
// (the line its rename gave after the download), a name that ends in a slash, given or at the end
// of a link's target, whatever stands there (as the shell's `>` refuses it), and a link whose
// target cannot be reached, which stays as it was.
TEST_F(ExportDestinationE2e, AFolderOrALinkThatLeadsNowhereFailsBeforeAnyRequest) {
  const std::string setup =
      "mkdir $D/dir $D/runs; echo old > $D/runs/tt; echo old > $D/f; ln -s dir $D/link-to-dir; "
      "ln -s dir $D/dirlink; ln -s nodir/new.mcap $D/latest.mcap; ln -s f/x $D/n.mcap; ln -s runs/tt/ $D/L; "
      "ln -s latest.mcap $D/first.mcap";
  const std::vector<std::string> made = {"L",           "dir",         "dirlink", "f",    "first.mcap",
                                         "latest.mcap", "link-to-dir", "n.mcap",  "runs", "runs/tt"};
  const struct {
    const char* destination;
    std::string want;
  } cases[] = {
      {"dir", "Is a directory (os error 21)"},
      {"link-to-dir", "Is a directory (os error 21)"},
      {"dirlink/", "Is a directory (os error 21)"},
      {"dir/", "Is a directory (os error 21)"},
      {"f/", "Is a directory (os error 21)"},
      {"missing/", "Is a directory (os error 21)"},
      {"L", "Is a directory (os error 21)"},
      {"latest.mcap", "No such file or directory (os error 2)"},
      {"first.mcap", "No such file or directory (os error 2)"},
      {"n.mcap", "Not a directory (os error 20)"},
  };
  for (const char* format : {"mcap", "bag1", "json"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(format) + ": " + c.destination);
      clear();
      EXPECT_EQ(shell(setup + "; $Q export --recording-id r --output-format " + format + " -o $D/" + c.destination +
                      "; echo $?"),
                "Export failed: " + c.want + "\n1\n");
      EXPECT_EQ(names(), made);
      EXPECT_EQ(dir.read("runs/tt"), "old\n");
      EXPECT_EQ(std::filesystem::read_symlink(dir.file("L")), "runs/tt/");
    }
  }
  EXPECT_TRUE(platform.requests().empty());
}

// In a sticky folder that anyone may write, a link another user planted is not followed, whatever
// the machine's setting: the export and the config's save fail as the system's protection makes a
// shell's `>` fail, and nothing changes. The user's own link there is followed.
TEST_F(ExportDestinationE2e, ALinkAnotherUserPlantedInAStickyFolderIsNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
  const std::string setup =
      "mkdir -m 1777 $D/tmp; echo old > $D/bashrc; echo \"a: 1\" > $D/rc.yaml; "
      "ln -s $D/bashrc $D/tmp/out.mcap; ln -s $D/rc.yaml $D/tmp/rc.yaml; chown -h 65534 $D/tmp/out.mcap "
      "$D/tmp/rc.yaml; ";
  const std::vector<std::string> made = {"bashrc", "rc.yaml", "tmp", "tmp/out.mcap", "tmp/rc.yaml"};
  for (const char* format : {"mcap", "bag1", "json"}) {
    SCOPED_TRACE(format);
    clear();
    EXPECT_EQ(shell(setup + "$Q export --recording-id r --output-format " + format + " -o $D/tmp/out.mcap; echo $?"),
              "Export failed: Permission denied (os error 13)\n1\n");
    EXPECT_EQ(dir.read("bashrc"), "old\n");
    EXPECT_EQ(names(), made);
  }
  EXPECT_TRUE(platform.requests().empty());
  clear();
  EXPECT_EQ(shell(setup + "$Q --config $D/tmp/rc.yaml config set project-id P; echo $?"),
            "failed to write config: Permission denied (os error 13)\n1\n");
  EXPECT_EQ(dir.read("rc.yaml"), "a: 1\n");
  EXPECT_EQ(names(), made);
  // The user's own link in the same folder is written through, the link kept.
  clear();
  EXPECT_EQ(
      shell(setup + "chown -h 0 $D/tmp/out.mcap; $Q export --recording-id r -o $D/tmp/out.mcap 2>/dev/null; echo $?"),
      "0\n");
  EXPECT_NE(dir.read("bashrc"), "old\n");
  EXPECT_EQ(names(), made);
}

}  // namespace
