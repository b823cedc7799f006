// `export --output-format json` run as a program: the lines on standard output (a pipe) with the
// progress line on standard error, and a file destination (also under a file-size limit), against the
// fake platform.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/binary_driver.h"
#include "support/export_server.h"
#include "support/fake_platform.h"

namespace {

// std_msgs/String messages: a length and the text.
qvtest::Recording strings(std::size_t n) {
  qvtest::Recording r;
  r.schemas = {{1, "std_msgs/String", "ros1msg", {'s', 't', 'r', 'i', 'n', 'g', ' ', 'd', 'a', 't', 'a', '\n'}}};
  r.channels = {{1, 1, "/chatter", "ros1", {}}};
  for (std::size_t i = 0; i < n; ++i) {
    const std::string text = "hello " + std::to_string(i);
    format::McapMessage m{1, static_cast<std::uint32_t>(i), 1000000000ull * (i + 1), 1000000000ull * (i + 1), {}};
    const auto len = static_cast<std::uint32_t>(text.size());
    m.data.resize(4);
    std::memcpy(m.data.data(), &len, 4);
    m.data.insert(m.data.end(), text.begin(), text.end());
    r.messages.push_back(std::move(m));
  }
  return r;
}

std::string expected_lines(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string t = std::to_string(i + 1) + ".000000000";
    out += "{\"topic\":\"/chatter\",\"sequence\":" + std::to_string(i) + ",\"log_time\":" + t +
           ",\"publish_time\":" + t + ",\"data\":{\"data\":\"hello " + std::to_string(i) + "\"}}\n";
  }
  return out;
}

TEST(JsonExportE2e, LinesToAPipeAndToAFile) {
  qvtest::FakePlatform platform;
  qvtest::ExportServer server(platform, strings(2000));
  qvtest::TempDir home;
  qvtest::RunOptions o;
  o.env = {{"QUORVANE_BASE_URL", platform.base_url()}, {"QUORVANE_BEARER_TOKEN", "tok-1"}};
  o.home = home.path();
  o.timeout = std::chrono::seconds(30);
  const std::string lines = expected_lines(2000);

  o.args = {"export", "--recording-id", "r", "--output-format", "json"};
  auto piped = qvtest::run_quorvane(o);
  ASSERT_EQ(piped.exit_code, 0) << piped.err;
  EXPECT_EQ(piped.out, lines);
  // The progress line ends with the count of JSON bytes written.
  const std::string last = "exporting: " + std::to_string(lines.size()) + " bytes\n";
  ASSERT_GE(piped.err.size(), last.size()) << piped.err;
  EXPECT_EQ(piped.err.substr(piped.err.size() - last.size()), last);

  o.args = {"export", "--recording-id", "r", "--output-format", "json", "-o", home.file("out.jsonl")};
  auto to_file = qvtest::run_quorvane(o);
  ASSERT_EQ(to_file.exit_code, 0) << to_file.err;
  EXPECT_EQ(to_file.out, "");
  EXPECT_EQ(to_file.err, "");
  EXPECT_EQ(home.read("out.jsonl"), lines);
}

// Under a file-size limit the lines' staging file meets it: the export fails with the write's error
// and leaves the destination as it was, with nothing staged beside it.
TEST(JsonExportE2e, AWritePastTheFileSizeLimitFailsAndKeepsTheDestination) {
  qvtest::FakePlatform platform;
  qvtest::ExportServer server(platform, strings(2000));
  qvtest::TempDir home;
  home.write("out.jsonl", "old");
  const std::string kib = std::to_string(expected_lines(2000).size() / 2 / 1024);
  const std::string out =
      qvtest::run_shell(platform.base_url(), home.path(),
                        "ulimit -f " + kib + "; " + qvtest::quorvane_binary() +
                            " export --recording-id r --output-format json -o " + home.file("out.jsonl") + " 2>" +
                            home.file("err") + "; echo $?");
  EXPECT_EQ(out, "1\n");
  const std::string err = home.read("err").value_or("");
  const std::string failure = "Export failed: JSON conversion error: File too large (os error 27)\n";
  ASSERT_GE(err.size(), failure.size()) << err;
  EXPECT_EQ(err.substr(err.size() - failure.size()), failure);
  EXPECT_EQ(home.read("out.jsonl"), "old");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(home.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"err", "out.jsonl"}));
}

// Into a full device the lines fail with one line whichever write meets it: the last flush (50
// lines fit the output's buffer) or one mid-stream (5,000 do not); and as nothing was written,
// no count is shown before it.
TEST(JsonExportE2e, AWriteToAFullDeviceFailsAlikeWhereverItComes) {
  for (const std::size_t messages : {50u, 5000u}) {
    SCOPED_TRACE(messages);
    qvtest::FakePlatform platform;
    qvtest::ExportServer server(platform, strings(messages));
    qvtest::TempDir home;
    EXPECT_EQ(qvtest::run_shell(platform.base_url(), home.path(),
                                qvtest::quorvane_binary() +
                                    " export --recording-id r --output-format json > /dev/full; echo $?"),
              "Export failed: JSON conversion error: No space left on device (os error 28)\n1\n");
  }
}

}  // namespace
