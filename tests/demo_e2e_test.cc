// The whole round trip against the platform that keeps what it is given: what is uploaded comes
// back from the catalogue, the exports and a dataset download.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/binary_driver.h"
#include "support/demo_platform.h"
#include "support/fake_platform.h"

namespace {

using ::testing::HasSubstr;

// Uploads one generated recording, then lists, exports and downloads it through separate runs of
// the program. The order matters: the later commands ask the demo platform for what the upload
// stored there, and an assertion on each exit code stops the test before checks that rest on a
// failed step. The last check ties two paths together, the dataset's episode file and the plain
// export.
TEST(DemoRoundTrip, UploadedRecordingComesBackThroughCatalogueExportsAndDataset) {
  qvtest::FakePlatform platform;
  qvtest::DemoPlatform demo(platform);
  qvtest::TempDir work;
  work.write("drive.mcap", qvtest::DemoPlatform::sample_mcap(5));
  auto run = [&](std::vector<std::string> args) {
    auto o = qvtest::against_platform(platform.base_url(), std::move(args));
    o.home = work.path();
    return qvtest::run_quorvane(o);
  };

  auto up = run({"upload", work.file("drive.mcap")});
  ASSERT_EQ(up.exit_code, 0) << up.err;
  EXPECT_EQ(demo.recording_count(), 1u);

  auto list = run({"recordings", "list", "--format", "json"});
  ASSERT_EQ(list.exit_code, 0) << list.err;
  EXPECT_THAT(list.out, HasSubstr(R"("id":"rec-1")"));
  EXPECT_THAT(list.out, HasSubstr("drive.mcap"));

  auto topics = run({"topics", "list", "--recording-id", "rec-1", "--format", "csv"});
  ASSERT_EQ(topics.exit_code, 0) << topics.err;
  EXPECT_THAT(topics.out, HasSubstr("/chatter,std_msgs/String,ros1msg,ros1"));

  auto json = run({"export", "--recording-id", "rec-1", "--output-format", "json", "-o", work.file("out.jsonl")});
  ASSERT_EQ(json.exit_code, 0) << json.err;
  auto lines = work.read("out.jsonl");
  ASSERT_TRUE(lines.has_value());
  // Newlines are counted, not lines, so an export whose last record lacks its newline gives 9 and
  // fails.
  EXPECT_EQ(std::count(lines->begin(), lines->end(), '\n'), 10);
  // The messages count from 0, so "hello 4" is the last of five.
  EXPECT_THAT(*lines, HasSubstr(R"("data":{"data":"hello 4"})"));

  auto mcap = run({"export", "--recording-id", "rec-1", "-o", work.file("out.mcap")});
  ASSERT_EQ(mcap.exit_code, 0) << mcap.err;
  // Asserted before the comparison at the end: read gives an optional, and two missing files would
  // compare equal there.
  ASSERT_TRUE(work.read("out.mcap").has_value());

  auto ds = run({"datasets", "download", "ds-1", "-o", work.file("dataset")});
  ASSERT_EQ(ds.exit_code, 0) << ds.err;
  EXPECT_THAT(ds.err, HasSubstr("Downloaded 1 of 1 episodes"));
  EXPECT_TRUE(work.read("dataset/manifest.json").has_value());
  EXPECT_EQ(work.read("dataset/episode_0000_ep-1.mcap"), work.read("out.mcap"));
}

}  // namespace
