/*
 * Checks the throttling and the closing line of UploadProgressReader, and the JSON body of
 * UploadRequest. Harness joins a clock moved by hand, a source of a chosen size and a string that
 * collects the sink's output, so the reader tests can read, move the time and compare the text so
 * far.
 */
#include "api/upload.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "api/clock.h"

namespace api {
namespace {

using namespace std::chrono;

class FakeClock : public Clock {
 public:
  steady_clock::time_point now() override { return t; }
  steady_clock::time_point t{};
};

// Hands out `size` bytes of a pattern, at most as many as asked.
class MemoryReader : public BodyReader {
 public:
  explicit MemoryReader(std::size_t size) : size_(size) {}
  qv::Result<std::size_t, ApiError> read(char* buf, std::size_t max) override {
    largest_ask = std::max(largest_ask, max);
    std::size_t n = std::min(max, size_ - pos_);
    for (std::size_t i = 0; i < n; ++i) buf[i] = static_cast<char>('a' + (pos_ + i) % 26);
    pos_ += n;
    return n;
  }
  std::size_t largest_ask = 0;

 private:
  std::size_t size_;
  std::size_t pos_ = 0;
};

// The sink captures this, so a Harness must stay in place and outlive its reader: the tests
// declare it first, which destroys it last.
struct Harness {
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::string out;
  // The size is what the source holds, the total what was announced; they differ to imitate a file
  // that changed in between.
  std::unique_ptr<UploadProgressReader> make(std::size_t size, std::uint64_t total) {
    return std::make_unique<UploadProgressReader>(std::make_unique<MemoryReader>(size), total,
                                                  UploadProgressReader::Sink([this](std::string_view s) { out += s; }),
                                                  clock);
  }
};

std::size_t read_piece(UploadProgressReader& r, std::size_t max = 4096) {
  std::vector<char> buf(max);
  // MemoryReader never fails, so the result is taken unchecked.
  return *r.read(buf.data(), max);
}

TEST(UploadProgressReaderTest, QuickReadsWriteOnlyTheFinalLineAtTheTotal) {
  Harness h;
  auto r = h.make(10000, 10000);
  EXPECT_EQ(read_piece(*r), 4096u);
  EXPECT_EQ(read_piece(*r), 4096u);
  EXPECT_EQ(h.out, "");
  // 10000 - 2 * 4096 = 1808, which reaches the total and closes the line although no time has
  // passed.
  EXPECT_EQ(read_piece(*r), 1808u);
  EXPECT_EQ(h.out, "\ruploading: 10000/10000 bytes (100%)\n");
  EXPECT_EQ(read_piece(*r), 0u);
  r.reset();
  EXPECT_EQ(h.out, "\ruploading: 10000/10000 bytes (100%)\n");
}

TEST(UploadProgressReaderTest, RunningLinesAreThrottledTo100Ms) {
  Harness h;
  auto r = h.make(3, 3);
  h.clock->t += 150ms;
  read_piece(*r, 1);
  EXPECT_EQ(h.out, "\ruploading: 1/3 bytes (33%)");
  h.clock->t += 50ms;
  read_piece(*r, 1);
  EXPECT_EQ(h.out, "\ruploading: 1/3 bytes (33%)");
  // 150 ms since the last line, but this read reaches the total, so the closing line comes instead
  // of a running one.
  h.clock->t += 100ms;
  read_piece(*r, 1);
  EXPECT_EQ(h.out, "\ruploading: 1/3 bytes (33%)\ruploading: 3/3 bytes (100%)\n");
}

TEST(UploadProgressReaderTest, ShorterLongerAndEmptyFiles) {
  {
    Harness h;
    auto r = h.make(5, 8);
    read_piece(*r);
    EXPECT_EQ(h.out, "");
    // 0 bytes end the input at 5 of 8, and 500 / 8 is cut to 62.
    read_piece(*r);
    EXPECT_EQ(h.out, "\ruploading: 5/8 bytes (62%)\n");
  }
  {
    Harness h;  // grew after the total was taken: silent once the total is reached
    auto r = h.make(10, 4);
    read_piece(*r, 4);
    read_piece(*r, 4);
    h.clock->t += 1s;
    // The last 2 bytes come long after the throttle, but the line was closed at 4.
    read_piece(*r, 4);
    r.reset();
    EXPECT_EQ(h.out, "\ruploading: 4/4 bytes (100%)\n");
  }
  {
    Harness h;
    auto r = h.make(0, 0);
    read_piece(*r);
    r.reset();
    EXPECT_EQ(h.out, "");
  }
  {
    Harness h;  // released unread, as after a failed request
    auto r = h.make(10, 10);
    r.reset();
    EXPECT_EQ(h.out, "\ruploading: 0/10 bytes (0%)\n");
  }
}

TEST(UploadRequestTest, EmptyOptionsAreLeftOut) {
  UploadRequest r;
  r.filename = std::string("a.mcap");
  EXPECT_EQ(*encode_json(r), "{\"filename\":\"a.mcap\"}\n");
  r.project_id = std::string("p");
  r.session_key = std::string("s");
  EXPECT_EQ(*encode_json(r), "{\"filename\":\"a.mcap\",\"projectId\":\"p\",\"sessionKey\":\"s\"}\n");
}

}  // namespace
}  // namespace api
