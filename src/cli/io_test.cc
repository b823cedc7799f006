// How the descriptor writer hands bytes on: into a pipe in pieces the pipe takes without holding the
// writer up for long, into anything else as they come.
#include "cli/io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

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
    EXPECT_EQ(cli::write_piece(p.fds[1]), static_cast<std::size_t>(piece)) << capacity;
  }
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(cli::write_piece(::fileno(file)), SIZE_MAX);
  std::fclose(file);
  const int null = ::open("/dev/null", O_WRONLY);
  EXPECT_EQ(cli::write_piece(null), SIZE_MAX);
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

}  // namespace
