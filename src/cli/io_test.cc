// How the descriptor writer hands bytes on: into a pipe in pieces the pipe takes without holding the
// writer up for long, into anything else as they come; and how Ctrl-C ends its wait for a reader.
#include "cli/io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "api/cancel.h"
#include "support/binary_driver.h"

namespace {

// A pipe whose capacity is set, closed at the end of the test.
struct Pipe {
  explicit Pipe(int capacity) {
    EXPECT_EQ(::pipe(fds), 0);
    EXPECT_EQ(::fcntl(fds[1], F_SETPIPE_SZ, capacity), capacity);
  }
  ~Pipe() {
    ::close(fds[0]);
    ::close(fds[1]);
  }
  int fds[2] = {-1, -1};
};

// What the writer handed to write(2): the bytes, and the size asked of each call. Calls get at
// most 40,000 bytes through (a short write, as a pipe or a signal gives).
std::string g_written;
std::vector<std::size_t> g_asked;
ssize_t recording_write(int, const void* bytes, std::size_t count) {
  g_asked.push_back(count);
  const std::size_t n = std::min<std::size_t>(count, 40'000);
  g_written.append(static_cast<const char*>(bytes), n);
  return static_cast<ssize_t>(n);
}

std::string pattern(std::size_t n, int seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + i / 4099 + seed) % 256);
  return s;
}

TEST(WritePiece, AQuarterOfWhatAPipeHoldsAndNoLimitElsewhere) {
  for (const auto& [capacity, piece] : {std::pair{4096, 4096}, {65536, 16384}, {1 << 20, 1 << 18}}) {
    Pipe p(capacity);
    EXPECT_EQ(qv::write_piece(p.fds[1]), static_cast<std::size_t>(piece)) << capacity;
  }
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(qv::write_piece(::fileno(file)), SIZE_MAX);
  std::fclose(file);
  const int null = ::open("/dev/null", O_WRONLY);
  EXPECT_EQ(qv::write_piece(null), SIZE_MAX);
  ::close(null);
}

// A download hands the writer pieces of up to a MiB; into a 64 KiB pipe no write may ask for more
// than 16 KiB, or the download waits until the reader has drained nearly all of it. A file takes
// each large piece in one write, short writes aside. The bytes are the same either way.
TEST(FdWriter, IntoAPipeNoWriteAsksForMoreThanAQuarterOfIt) {
  const std::vector<std::string> pieces = {pattern(100, 1), pattern(512 << 10, 2), pattern(70'000, 3),
                                           pattern(10, 4),  pattern(1 << 20, 5),   pattern(3, 6)};
  std::string all;
  for (const auto& piece : pieces) all += piece;

  Pipe pipe(65536);
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  for (const auto& [fd, largest] :
       {std::pair{pipe.fds[1], std::size_t{16384}}, {::fileno(file), std::size_t{1 << 20}}}) {
    g_written.clear();
    g_asked.clear();
    {
      cli::FdWriter out(fd, true, recording_write);
      for (const auto& piece : pieces) ASSERT_TRUE(out.write_all(piece).ok());
      ASSERT_TRUE(out.flush().ok());
    }
    EXPECT_EQ(g_written, all);
    ASSERT_FALSE(g_asked.empty());
    EXPECT_EQ(*std::max_element(g_asked.begin(), g_asked.end()), largest) << fd;
  }
  std::fclose(file);
}

// Something written into that a reader holds without reading: `fd` written, `reader` its far end.
struct Stuck {
  std::string name;
  int fd = -1;
  int reader = -1;
};

void set_nonblocking(int fd, bool on) {
  const int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK);
}

// Fills `fd` until a write would wait (through the test's own flag, put back after).
void fill(int fd) {
  set_nonblocking(fd, true);
  const std::string block(4096, 'f');
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  set_nonblocking(fd, false);
}

// What the reader finds now (its end made non-blocking: it is the test's own).
std::string take(int reader) {
  set_nonblocking(reader, true);
  std::string got;
  char buf[65536];
  for (ssize_t n; (n = ::read(reader, buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
  return got;
}

std::vector<Stuck> stuck_outputs(const qvtest::TempDir& dir) {
  std::vector<Stuck> all;
  int p[2];
  EXPECT_EQ(::pipe2(p, O_CLOEXEC), 0);
  all.push_back({"pipe", p[1], p[0]});
  const std::string fifo = dir.file("fifo");
  EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int fifo_reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  all.push_back({"FIFO", ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC), fifo_reader});
  int s[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s), 0);
  all.push_back({"socket", s[0], s[1]});
  // A terminal whose emulator reads nothing.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0) {
    const int terminal = ::open(::ptsname(master), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    all.push_back({"terminal", terminal, master});
  } else if (master >= 0) {
    ::close(master);
  }
  return all;
}

// Into a pipe, a FIFO, a socket or a terminal that its reader holds without reading, a write waits;
// Ctrl-C (here taken by another thread than the writer's) ends the wait with operation_canceled,
// leaves the descriptor's flags as they were, and counts as written what the reader then finds.
// Though the output has room again, a buffered writer (standard output) writes nothing after it;
// an unbuffered one (standard error) writes what comes next.
TEST(FdWriter, CtrlCEndsAWaitForTheReader) {
  const api::CancellationToken interrupts_taken = api::ctrl_c_cancellation_token();
  qvtest::TempDir dir;
  for (Stuck& s : stuck_outputs(dir)) {
    for (const bool buffered : {true, false}) {
      SCOPED_TRACE(s.name + (buffered ? ", buffered" : ", unbuffered"));
      ASSERT_GE(s.fd, 0);
      ASSERT_GE(s.reader, 0);
      // Room for the next writes only once the reader reads: not until the end.
      fill(s.fd);
      const int flags = ::fcntl(s.fd, F_GETFL);
      cli::FdWriter out(s.fd, buffered);
      qv::Result<void, std::error_code> written;
      std::atomic<bool> done{false};
      std::thread writer([&] {
        written = out.write_all(std::string(200'000, 'x'));
        if (written) written = out.flush();
        done = true;
      });
      // Most likely waiting by now; an interrupt that comes before the wait ends it all the same.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      ASSERT_EQ(::kill(::getpid(), SIGINT), 0);
      const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!done && std::chrono::steady_clock::now() < bound) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      // A writer still waiting is let go by reading, so that the test ends.
      EXPECT_TRUE(done) << "still waiting 10 s after Ctrl-C";
      while (!done) take(s.reader);
      writer.join();
      ASSERT_FALSE(written.ok());
      EXPECT_EQ(written.error(), std::errc::operation_canceled);
      EXPECT_EQ(::fcntl(s.fd, F_GETFL), flags);
      const std::string got = take(s.reader);
      EXPECT_EQ(static_cast<std::size_t>(std::count(got.begin(), got.end(), 'x')), *out.delivered());

      ASSERT_TRUE(out.write_all("after").ok());
      auto after = out.flush();
      if (buffered) {
        ASSERT_FALSE(after.ok());
        EXPECT_EQ(after.error(), std::errc::operation_canceled);
      } else {
        EXPECT_TRUE(after.ok());
      }
      EXPECT_EQ(take(s.reader), buffered ? "" : "after");
    }
    for (int fd : {s.fd, s.reader}) ::close(fd);
  }
}

// A pipe given open only for reading is not written through a descriptor of its own: the write
// fails as the descriptor's own would, and the pipe gets nothing.
TEST(FdWriter, APipeOpenOnlyForReadingIsNotWritten) {
  Pipe p(65536);
  cli::FdWriter out(p.fds[0]);
  ASSERT_TRUE(out.write_all("bytes").ok());
  auto flushed = out.flush();
  ASSERT_FALSE(flushed.ok());
  EXPECT_EQ(flushed.error(), std::errc::bad_file_descriptor);
  int unread = -1;
  ASSERT_EQ(::ioctl(p.fds[0], FIONREAD, &unread), 0);
  EXPECT_EQ(unread, 0);
}

// Every write(2) the writer made: whether the descriptor it wrote was non-blocking, and whether the
// call came back for want of room.
struct WriteCall {
  bool non_blocking;
  bool would_block;
};
std::vector<WriteCall> g_calls;
ssize_t observed_write(int fd, const void* bytes, std::size_t count) {
  const bool non_blocking = (::fcntl(fd, F_GETFL) & O_NONBLOCK) != 0;
  const ssize_t n = ::write(fd, bytes, count);
  g_calls.push_back({non_blocking, n < 0 && errno == EAGAIN});
  return n;
}

// A pipe is never polled (once polled, it wakes its reader at every later write): a write that
// waits for its reader waits in write(2) on a blocking descriptor. One that another process made
// non-blocking is written through a blocking descriptor of the writer's own after its first
// refusal, its shared flags left as they were. Every byte arrives, in order.
TEST(FdWriter, IntoAPipeEveryWriteWaitsInTheWriteItself) {
  for (const bool shared_non_blocking : {false, true}) {
    SCOPED_TRACE(shared_non_blocking ? "made non-blocking by another" : "blocking");
    Pipe pipe(65536);
    set_nonblocking(pipe.fds[1], shared_non_blocking);
    const int flags = ::fcntl(pipe.fds[1], F_GETFL);
    const std::string all = pattern(1 << 20, 7);
    std::string got;
    // The reader starts late, so that the pipe is full and writes wait.
    std::thread reader([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      char buf[65536];
      while (got.size() < all.size()) {
        const ssize_t n = ::read(pipe.fds[0], buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
      }
    });
    g_calls.clear();
    {
      cli::FdWriter out(pipe.fds[1], true, observed_write);
      ASSERT_TRUE(out.write_all(all).ok());
      ASSERT_TRUE(out.flush().ok());
    }
    reader.join();
    EXPECT_EQ(got, all);
    EXPECT_EQ(::fcntl(pipe.fds[1], F_GETFL), flags);
    ASSERT_FALSE(g_calls.empty());
    // The refusal the shared flags give once the pipe is full, once; only blocking writes after it.
    const auto refusal = std::find_if(g_calls.begin(), g_calls.end(), [](const WriteCall& c) { return c.would_block; });
    EXPECT_EQ(std::count_if(g_calls.begin(), g_calls.end(), [](const WriteCall& c) { return c.would_block; }),
              shared_non_blocking ? 1 : 0);
    EXPECT_TRUE(std::none_of(refusal == g_calls.end() ? g_calls.begin() : refusal + 1, g_calls.end(),
                             [](const WriteCall& c) { return c.non_blocking; }));
  }
}

// A Ctrl-C that comes on the writing thread just before its write, where no wait has begun that it
// could end, or with the reader that it ended too (the write then fails with EPIPE): either way the
// write is the interrupt's, at once, and nothing reaches the pipe.
enum class AtTheWrite { Waits, ReaderGone };
AtTheWrite g_at_the_write;
ssize_t interrupted_write(int fd, const void* bytes, std::size_t count) {
  ::kill(::getpid(), SIGINT);
  if (g_at_the_write == AtTheWrite::ReaderGone) {
    errno = EPIPE;
    return -1;
  }
  return ::write(fd, bytes, count);
}

TEST(FdWriter, AWriteThatCtrlCMeetsIsTheInterrupts) {
  const api::CancellationToken interrupts_taken = api::ctrl_c_cancellation_token();
  for (const AtTheWrite at : {AtTheWrite::Waits, AtTheWrite::ReaderGone}) {
    SCOPED_TRACE(at == AtTheWrite::Waits ? "a full pipe" : "the reader gone");
    Pipe pipe(65536);
    fill(pipe.fds[1]);
    g_at_the_write = at;
    std::atomic<bool> done{false};
    qv::Result<void, std::error_code> written;
    std::thread writer([&] {
      cli::FdWriter out(pipe.fds[1], true, interrupted_write);
      written = out.write_all(std::string(100'000, 'x'));
      done = true;
    });
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done && std::chrono::steady_clock::now() < bound) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(done) << "still writing 10 s after Ctrl-C";
    std::string seen;
    while (!done) seen += take(pipe.fds[0]);
    writer.join();
    seen += take(pipe.fds[0]);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), std::errc::operation_canceled);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 'x'), 0);
  }
}

// Waits up to 10 s for `done`; a writer still waiting is let go by reading `reader`, so that the
// test ends either way. True when done in time.
bool ends_in_time(const std::atomic<bool>& done, int reader) {
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done && std::chrono::steady_clock::now() < bound) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const bool in_time = done;
  while (!done) take(reader);
  return in_time;
}

// A Ctrl-C counted before the write begins, whose signal to the writing thread therefore came
// before the write: the write still waits, and only a later signal can end it.
ssize_t write_after_the_ctrl_c(int fd, const void* bytes, std::size_t count) {
  const std::uint64_t before = qv::interrupt_count();
  ::kill(::getpid(), SIGINT);
  while (qv::interrupt_count() == before) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return ::write(fd, bytes, count);
}

// With every descriptor in use, no duplicate can be made for Ctrl-C to cut off: the write waits
// in the descriptor itself, and Ctrl-C still ends it, even when it came just before the write.
TEST(FdWriter, CtrlCEndsAWaitWithNoDescriptorLeftForTheCutOff) {
  const api::CancellationToken interrupts_taken = api::ctrl_c_cancellation_token();
  for (const bool late : {false, true}) {
    SCOPED_TRACE(late ? "Ctrl-C just before the write" : "Ctrl-C during the write");
    Pipe pipe(65536);
    fill(pipe.fds[1]);
    // What needs a descriptor of its own is done while there are some: a writer made and used, the
    // thread started and ended (under the sanitizers, their checks of a type seen for the first
    // time open one).
    {
      cli::FdWriter warm(::open("/dev/null", O_WRONLY | O_CLOEXEC));
      ASSERT_TRUE(warm.write_all("x").ok());
      ASSERT_TRUE(warm.flush().ok());
    }
    std::atomic<bool> started{false};
    std::atomic<bool> go{false};
    std::atomic<bool> restored{false};
    std::atomic<bool> done{false};
    qv::Result<void, std::error_code> written;
    std::thread writer([&] {
      started = true;
      while (!go) std::this_thread::yield();
      {
        cli::FdWriter out(pipe.fds[1], true, late ? write_after_the_ctrl_c : nullptr);
        written = out.write_all(std::string(100'000, 'x'));
      }
      done = true;
      // The thread ends once descriptors are there again.
      while (!restored) std::this_thread::yield();
    });
    while (!started) std::this_thread::yield();
    rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    const int lowest_free = ::dup(0);
    ASSERT_GE(lowest_free, 0);
    ::close(lowest_free);
    rlimit none_left = before;
    none_left.rlim_cur = static_cast<rlim_t>(lowest_free);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none_left), 0);
    go = true;
    if (!late) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      ::kill(::getpid(), SIGINT);
    }
    const bool in_time = ends_in_time(done, pipe.fds[0]);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
    restored = true;
    writer.join();
    EXPECT_TRUE(in_time) << "still waiting 10 s after Ctrl-C";
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), std::errc::operation_canceled);
  }
}

// A FIFO that another made non-blocking refuses a write; its reader goes before the writer's own
// blocking descriptor is opened. That open must not wait for a new reader: the write fails at once
// as a write to a FIFO without a reader does.
int g_fifo_reader = -1;
ssize_t refused_as_the_reader_goes(int fd, const void* bytes, std::size_t count) {
  if (g_fifo_reader >= 0) {
    ::close(g_fifo_reader);
    g_fifo_reader = -1;
    errno = EAGAIN;
    return -1;
  }
  return ::write(fd, bytes, count);
}

TEST(FdWriter, AFifoWhoseReaderWentBeforeTheOwnDescriptorIsOpenedFailsAtOnce) {
  // As the program does: a write without a reader fails (EPIPE) rather than ending the process.
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  qvtest::TempDir dir;
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  g_fifo_reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(g_fifo_reader, 0);
  const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  std::atomic<bool> done{false};
  qv::Result<void, std::error_code> written;
  std::thread writer([&] {
    cli::FdWriter out(fd, false, refused_as_the_reader_goes);
    written = out.write_all("line\n");
    done = true;
  });
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done && std::chrono::steady_clock::now() < bound) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (!done) {
    // The open waits for a reader: give it one, so that the test ends.
    const int late_reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    writer.join();
    ::close(late_reader);
    ::close(fd);
    std::signal(SIGPIPE, previous);
    FAIL() << "the write waited for a new reader";
  }
  writer.join();
  ::close(fd);
  std::signal(SIGPIPE, previous);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), std::errc::broken_pipe);
}

// After Ctrl-C, standard error takes what fits and waits for nothing: into a full pipe a line is
// left out at once, a second Ctrl-C changes nothing, and once the reader has made room the next
// line is written whole.
TEST(FdWriter, AfterCtrlCStandardErrorWritesWhatFitsWithoutWaiting) {
  const api::CancellationToken interrupts_taken = api::ctrl_c_cancellation_token();
  Pipe pipe(65536);
  cli::FdWriter err(pipe.fds[1], false);
  ASSERT_TRUE(err.write_all("before\n").ok());
  ASSERT_EQ(take(pipe.fds[0]), "before\n");
  fill(pipe.fds[1]);
  for (int i = 0; i < 2; ++i) {
    // Each taken before the next is sent: one sent while another is pending would merge with it.
    const std::uint64_t before = qv::interrupt_count();
    ::kill(::getpid(), SIGINT);
    sigset_t pending;
    while (qv::interrupt_count() == before || (::sigpending(&pending) == 0 && sigismember(&pending, SIGINT) == 1)) {
      std::this_thread::yield();
    }
  }
  std::atomic<bool> done{false};
  qv::Result<void, std::error_code> left_out;
  std::thread writer([&] {
    left_out = err.write_all("left out\n");
    done = true;
  });
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done && std::chrono::steady_clock::now() < bound) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const bool in_time = done;
  const std::string full = take(pipe.fds[0]);
  writer.join();
  ASSERT_TRUE(in_time) << "waited for room after Ctrl-C";
  EXPECT_TRUE(left_out.ok());
  EXPECT_EQ(full.find("left out"), std::string::npos);
  EXPECT_EQ(::fcntl(pipe.fds[1], F_GETFL) & O_NONBLOCK, 0);
  ASSERT_TRUE(err.write_all("written\n").ok());
  EXPECT_EQ(take(pipe.fds[0]), "written\n");
}

}  // namespace
