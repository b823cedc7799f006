/*
 * Checks the progress line against a manual clock and the counting writer against two fake
 * writers. `Line` collects what would be drawn, `Sink` takes or refuses bytes at once, and `Held`
 * keeps them until a flush. Together they show that the count follows what was really written.
 */
#include "export/progress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>

#include "support/client_fixtures.h"

namespace {

using namespace std::chrono_literals;

// The callback holds `this`, so a `Line` must stay where it was made. `text` is declared before
// `progress` and so outlives it, which matters because destroying the progress can still draw.
struct Line {
  std::shared_ptr<qvtest::ManualClock> clock = std::make_shared<qvtest::ManualClock>();
  std::string text;
  std::unique_ptr<export_::ExportProgress> progress;
  explicit Line(std::string label = "exporting")
      : progress(std::make_unique<export_::ExportProgress>(
            std::move(label), [this](std::string_view s) { text += s; }, clock)) {}
};

// Even the first draw waits for 100 ms: 10 and 5 are only added up at 0 and 99 ms, and the third
// call at 100 ms draws 16. Destroying the object draws the pending 17 and ends the line.
TEST(ExportProgressTest, DrawsAtMostEvery100MsAndEndsTheLineOnce) {
  Line l;
  l.progress->advance(10);
  l.clock->advance(99ms);
  l.progress->advance(5);
  EXPECT_EQ(l.text, "");
  l.clock->advance(1ms);
  l.progress->advance(1);
  EXPECT_EQ(l.text, "\rexporting: 16 bytes");
  l.progress->advance(1);  // the last draw was just now
  l.progress.reset();
  EXPECT_EQ(l.text, "\rexporting: 16 bytes\rexporting: 17 bytes\n");
}

TEST(ExportProgressTest, ResetsSaturatesAndStaysSilentWhenNothingCounted) {
  Line l("");
  l.progress->advance(12345);
  l.progress->finish();  // starts over at 0, forgetting the longest line
  // The clock never moves in this test, so `advance` draws nothing by itself; the text comes from
  // `finish` and `write_line`.
  l.progress->advance(7);
  l.progress->write_line("");
  EXPECT_EQ(l.text, "\r: 12345 bytes\n\r: 7 bytes");
  Line full;
  full.progress->advance(std::numeric_limits<std::uint64_t>::max() - 1);
  // One more than the maximum would wrap to 0, so the counter has to stop at the maximum.
  full.progress->advance(2);
  EXPECT_EQ(full.progress->bytes(), std::numeric_limits<std::uint64_t>::max());
  Line quiet;
  quiet.progress.reset();
  EXPECT_EQ(quiet.text, "");
}

struct Sink final : cli::OutputWriter {
  std::string got;
  bool refuse = false;
  qv::Result<void, std::error_code> write_all(std::string_view b) override {
    if (refuse) return qv::fail(std::make_error_code(std::errc::broken_pipe));
    got += b;
    return {};
  }
  qv::Result<void, std::error_code> flush() override { return {}; }
};

TEST(ProgressWriterTest, CountsOnlyAcceptedBytes) {
  Sink inner;
  Line l;
  export_::ProgressWriter w(inner, *l.progress);
  ASSERT_TRUE(w.write_all("abc").ok());
  inner.refuse = true;
  EXPECT_FALSE(w.write_all("defg").ok());
  EXPECT_EQ(l.progress->bytes(), 3u);
  export_::NoopProgress none;
  Sink plain;
  export_::ProgressWriter quiet(plain, none);
  ASSERT_TRUE(quiet.write_all("xyz").ok());
  EXPECT_EQ(plain.got, "xyz");
}

// A writer that holds what it takes until a flush, which then writes up to `room` bytes of it.
struct Held final : cli::OutputWriter {
  std::string held;
  std::size_t room = std::string::npos;
  std::uint64_t written = 0;
  qv::Result<void, std::error_code> write_all(std::string_view b) override {
    held += b;
    return {};
  }
  qv::Result<void, std::error_code> flush() override {
    const std::size_t n = std::min(held.size(), room);
    written += n;
    // `npos` stands for unlimited room and must not shrink; a real limit is used up by what each
    // flush writes.
    room -= room == std::string::npos ? 0 : n;
    held.erase(0, n);
    if (!held.empty()) return qv::fail(std::make_error_code(std::errc::no_space_on_device));
    return {};
  }
  std::optional<std::uint64_t> delivered() const override { return written; }
};

// Of a writer that holds bytes back, what it wrote is counted, once written: a failed flush
// counts the part that went.
TEST(ProgressWriterTest, CountsWhatTheInnerWriterWroteNotWhatItHolds) {
  Held inner;
  Line l;
  export_::ProgressWriter w(inner, *l.progress);
  ASSERT_TRUE(w.write_all("abcdef").ok());
  EXPECT_EQ(l.progress->bytes(), 0u);
  ASSERT_TRUE(w.flush().ok());
  EXPECT_EQ(l.progress->bytes(), 6u);
  // Four bytes are held but only two fit, so the flush fails and the count still rises from 6 to
  // 8.
  inner.room = 2;
  ASSERT_TRUE(w.write_all("ghij").ok());
  EXPECT_FALSE(w.flush().ok());
  EXPECT_EQ(l.progress->bytes(), 8u);
}

}  // namespace
