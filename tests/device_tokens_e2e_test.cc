// A new device token through the built binary: the secret is written once, to standard output,
// and to nothing else the process leaves behind.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "support/binary_driver.h"
#include "support/fake_platform.h"

namespace {

TEST(DeviceTokensE2E, TheSecretIsOnStandardOutputOnly) {
  constexpr const char* secret = "qvdt_e2e_secret_81";
  qvtest::FakePlatform platform;
  platform.on("POST", "/v1/device-tokens",
              qvtest::Reply::json(200, std::string(R"({"id":"t1","projectId":"p","enabled":true,)") +
                                           R"("preapproved":false,"createdAt":"c","token":")" + secret + "\"}"));
  qvtest::TempDir home;
  qvtest::RunOptions options;
  options.args = {"--debug", "device-tokens", "add", "--format", "csv"};
  options.env = {{"QUORVANE_BASE_URL", platform.base_url()},
                 {"QUORVANE_BEARER_TOKEN", "tok"},
                 {"QUORVANE_DEFAULT_PROJECT_ID", "p"}};
  options.home = home.path();
  const auto run = qvtest::run_quorvane(options);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, std::string("ID,Device ID,Project ID,Enabled,Preapproved,Created At,Token\nt1,,p,true,false,c,") +
                         secret + "\n");
  EXPECT_EQ(run.err.find(secret), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("[DEBUG] POST "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("Device token created: t1\nStore the token now; it is not shown again.\n"), std::string::npos);
  ASSERT_EQ(platform.requests().size(), 1u);
  EXPECT_EQ(platform.requests()[0].body, "{\"projectId\":\"p\"}\n");
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path())) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find(secret), std::string::npos) << entry.path();
  }
}

}  // namespace
