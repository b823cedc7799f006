/*
 * Checks how a command's context is put together from a configuration file and an environment. The
 * fixture writes a YAML file into a temporary directory and loads it with a map in place of the
 * process environment, so a test first sets the variables, then writes the file, then loads. Some
 * tests take only the configuration and ask the helpers about it; others run the whole load and
 * look at the client, the project, the warnings or the error text. No request is sent: the token
 * is read from the headers of a request that is only built.
 */
#include "runtime.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "api/exchange.h"
#include "records/project_fallback.h"
#include "support/binary_driver.h"
#include "support/map_environment.h"

namespace runtime {
namespace {

namespace fs = std::filesystem;
using qvtest::MapEnvironment;

// The file and the variables last for the whole test, so loops over rows must reset what an
// earlier row set.
class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tmp_.path();
    file_ = dir_ / "config.yaml";
    // Points HOME at a missing directory, to keep the settings of whoever runs the tests out of
    // them.
    env_.vars["HOME"] = "/nonexistent-home";
  }

  // The stream is a temporary that closes at the end of the statement, so the text is on disk
  // before anything loads it. Earlier content is replaced.
  void write(const std::string& text) { std::ofstream(file_, std::ios::binary) << text; }

  // Loads with env_ as it is at the time of the call, so variables must be set before.
  config::Config config_of(const std::string& text) {
    write(text);
    auto cfg = config::Config::load(file_, env_);
    // ASSERT_TRUE cannot be used here, because it returns without a value and this function has
    // one to return.
    EXPECT_TRUE(cfg.ok());
    return std::move(*cfg);
  }

  // Hides the free function of the same name, hence the qualified call inside. The file system is
  // left at its default, the real one, and warnings pile up in warned_ over repeated calls.
  qv::Result<Runtime, std::string> load(std::optional<std::string> client_id = std::nullopt, bool debug = false) {
    LoadOptions options;
    options.env = &env_;
    options.warn = [this](std::string_view text) { warned_ += text; };
    return runtime::load(file_.string(), client_id, debug, std::move(options));
  }

  // Gives the Authorization header the client would send, or nothing when the request has none.
  static std::optional<std::string> authorization(const Runtime& rt) {
    auto builder = rt.client.request(api::Method::Get, "/v1/me");
    EXPECT_TRUE(builder.ok());
    return api::find_header(builder->request.headers, "Authorization");
  }

  qvtest::TempDir tmp_;
  fs::path dir_;
  fs::path file_;
  MapEnvironment env_;
  std::string warned_;  // what load wrote to its warning stream
};

TEST(RuntimeConstantsTest, UserAgentAndBuildSettings) {
  EXPECT_EQ(user_agent(), "quorvane-cli/v2.2.0");
  // Searching backwards from position 0 can match only at the start, so this is a test for the
  // prefix.
  EXPECT_EQ(default_base_url().rfind("https://", 0), 0u);
  EXPECT_EQ(default_client_id().size(), 32u);
  // Finding no character outside the set means that all are lower-case hexadecimal digits.
  EXPECT_EQ(default_client_id().find_first_not_of("0123456789abcdef"), std::string_view::npos);
  EXPECT_EQ(api_key_prefix().size(), 7u);
}

TEST_F(RuntimeTest, DefaultProjectAndSource) {
  struct Case {
    std::map<std::string, std::string> vars;
    std::string file;
    std::string id;
    std::string_view source;
  };
  // The rows fix the order: the QUORVANE_ variable, then the legacy one, then the file. A blank
  // variable is passed over, not taken as an empty project, so " " in the first still lets
  // "legacy" through from the second.
  const Case cases[] = {
      {{}, "{}", "", "none"},
      {{}, "default_project_id: \"  \"\n", "", "none"},
      {{}, "default_project_id: ~\n", "", "none"},
      {{}, "default_project_id: \" p-file \"\n", "p-file", "default_project_id"},
      {{}, "default_project_id: 42\n", "42", "default_project_id"},
      {{{"QUORVANE_DEFAULT_PROJECT_ID", "  p-env\t"}},
       "default_project_id: f\n",
       "p-env",
       "QUORVANE_DEFAULT_PROJECT_ID"},
      {{{"QUORVANE_DEFAULT_PROJECT_ID", " "}, {"DEFAULT_PROJECT_ID", "legacy"}}, "{}", "legacy", "DEFAULT_PROJECT_ID"},
      {{{"DEFAULT_PROJECT_ID", "   "}}, "default_project_id: f\n", "f", "default_project_id"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Replaces the whole map, HOME included, so nothing carries over from the row before.
    env_.vars = c.vars;
    // The configuration is a temporary that is gone after this statement, so the result must not
    // point into it.
    DefaultProject p = default_project(config_of(c.file));
    EXPECT_EQ(p.id, c.id);
    EXPECT_EQ(p.source, c.source);
  }
}

TEST_F(RuntimeTest, UsesApiKey) {
  const std::string prefix(api_key_prefix());
  struct Case {
    std::string file;
    std::optional<std::string> env_token;
    bool api_key;
  };
  // The value 4294967298 is 2^32 + 2, which would turn into 2 if it were cut to 32 bits. It must
  // be refused instead, so the prefix decides and "plain" is no API key.
  const Case cases[] = {
      {"auth_type: 2\nbearer_token: plain-token\n", std::nullopt, true},
      {"auth_type: 1\nbearer_token: " + prefix + "abc\n", std::nullopt, false},
      {"auth_type: \"2\"\nbearer_token: plain\n", std::nullopt, true},
      {"auth_type: +2\nbearer_token: plain\n", std::nullopt, true},
      // Not a 32-bit integer spelled plainly: the prefix decides.
      {"auth_type: 2.0\nbearer_token: plain\n", std::nullopt, false},
      {"auth_type: 2.0\nbearer_token: " + prefix + "\n", std::nullopt, true},
      {"auth_type: \" 2\"\nbearer_token: plain\n", std::nullopt, false},
      {"auth_type: 3\nbearer_token: " + prefix + "x\n", std::nullopt, true},
      {"auth_type: 4294967298\nbearer_token: plain\n", std::nullopt, false},
      {"auth_type: two\nbearer_token: plain\n", std::nullopt, false},
      {"bearer_token: " + prefix + "\n", std::nullopt, true},  // exactly the prefix
      {"bearer_token: " + prefix.substr(0, 6) + "\n", std::nullopt, false},
      {"{}", std::nullopt, false},
      // A token from the environment is judged by its prefix, never by auth_type.
      {"auth_type: 2\nbearer_token: plain\n", "env-token", false},
      {"auth_type: 1\n", prefix + "env", true},
      // An empty variable does not count: auth_type decides again.
      {"auth_type: 2\nbearer_token: plain\n", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " env=" + c.env_token.value_or("<unset>"));
    // Rows without a token need the variable unset, which is not the same case as the row that
    // sets it to an empty text.
    env_.vars.erase("QUORVANE_BEARER_TOKEN");
    if (c.env_token) env_.vars["QUORVANE_BEARER_TOKEN"] = *c.env_token;
    EXPECT_EQ(uses_api_key(config_of(c.file)), c.api_key);
  }
}

TEST_F(RuntimeTest, LoadBuildsTheClient) {
  write(
      "base_url: https://files.example/prefix\nbearer_token: file-token\n"
      "default_project_id: \" p1 \"\nauth_type: 2\n");
  auto rt = load();
  ASSERT_TRUE(rt.ok()) << rt.error();
  // The client adds a closing slash to the path of the base URL.
  EXPECT_EQ(rt->client.base_url().href(), "https://files.example/prefix/");
  EXPECT_EQ(rt->client.client_id(), default_client_id());
  EXPECT_EQ(rt->client.user_agent(), "quorvane-cli/v2.2.0");
  EXPECT_FALSE(rt->client.debug());
  EXPECT_EQ(authorization(*rt), "Bearer file-token");
  EXPECT_EQ(rt->default_project_id, "p1");
  EXPECT_EQ(rt->default_project_source, "default_project_id");
  EXPECT_TRUE(rt->uses_api_key());
  // The configuration is still readable through the runtime after load has returned.
  EXPECT_EQ(rt->config->get_string("auth_type"), "2");

  // The file stays as it was, so the second load shows the variables winning over it. Plain http
  // is accepted here because the address is the local machine.
  env_.vars["QUORVANE_BASE_URL"] = "http://127.0.0.1:8080";
  env_.vars["QUORVANE_BEARER_TOKEN"] = "env-token";
  auto from_env = load(std::string(""), true);
  ASSERT_TRUE(from_env.ok()) << from_env.error();
  EXPECT_EQ(from_env->client.base_url().href(), "http://127.0.0.1:8080/");
  EXPECT_EQ(from_env->client.client_id(), "");  // an explicit empty id is used as given
  EXPECT_TRUE(from_env->client.debug());
  EXPECT_EQ(authorization(*from_env), "Bearer env-token");
}

TEST_F(RuntimeTest, DefaultsWhenFileIsSilent) {
  // A missing base URL and an empty one must both lead to the default.
  for (std::string text : {"{}", "base_url: \"\"\n"}) {
    write(text);
    auto rt = load(std::string("cid"));
    ASSERT_TRUE(rt.ok()) << rt.error();
    EXPECT_EQ(rt->client.base_url().href(), std::string(default_base_url()) + "/");
    EXPECT_EQ(rt->client.client_id(), "cid");
    // Without a token the header is left out altogether, not sent with an empty value.
    EXPECT_EQ(authorization(*rt), std::nullopt);
    EXPECT_EQ(rt->default_project_id, "");
    EXPECT_EQ(rt->default_project_source, "none");
  }
}

TEST_F(RuntimeTest, LoadErrorTexts) {
  const std::string hint = " (run `quorvane auth login --base-url https://...` or set QUORVANE_BASE_URL)\n";
  struct Case {
    std::string file;
    std::optional<std::string> env_base;
    std::string error;
  };
  // The hint depends on who supplied the URL: in the fourth row the file is fine but the variable
  // wins, so the advice is to change the variable. The last row fails while the file is being
  // read, before there is a client, and carries no hint.
  const Case cases[] = {
      {"base_url: http://example.com\n", std::nullopt,
       "unsupported API base URL http://example.com; use https, or http for localhost" + hint},
      // Spaces are passed on unchanged, and the URL parser sees no URL in them.
      {"base_url: \"   \"\n", std::nullopt, "invalid API base URL: relative URL without a base" + hint},
      {"{}", "ftp://files.example",
       "unsupported API base URL ftp://files.example; use https, or http for localhost "
       "(change or unset QUORVANE_BASE_URL)\n"},
      {"base_url: https://fine.example\n", "word",
       "invalid API base URL: relative URL without a base (change or unset QUORVANE_BASE_URL)\n"},
      {"[1]\n", std::nullopt, "failed to parse config " + file_.string() + ": expected a YAML mapping\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Clears the variable of the row before, which would otherwise override the file and change
    // the hint.
    env_.vars.erase("QUORVANE_BASE_URL");
    if (c.env_base) env_.vars["QUORVANE_BASE_URL"] = *c.env_base;
    write(c.file);
    auto rt = load();
    ASSERT_FALSE(rt.ok());
    EXPECT_EQ(rt.error(), c.error);
  }
}

TEST_F(RuntimeTest, LegacyWarningsOnlyAfterTheFileLoads) {
  env_.vars["DEFAULT_PROJECT_ID"] = "legacy";
  write("[1]\n");
  // The legacy variable is already set here, so only the failed load keeps the warning away.
  EXPECT_FALSE(load().ok());
  EXPECT_EQ(warned_, "");

  write("{}");
  auto rt = load();
  // An exact match, which also shows that the failed load before added nothing.
  EXPECT_EQ(warned_, "warning: DEFAULT_PROJECT_ID is deprecated; set QUORVANE_DEFAULT_PROJECT_ID instead\n");
  ASSERT_TRUE(rt.ok());
  EXPECT_EQ(rt->default_project_id, "legacy");
  EXPECT_EQ(rt->default_project_source, "DEFAULT_PROJECT_ID");
}

// The variable is set on purpose: an error that is not about the URL must not pick up the advice
// to change it.
TEST(RuntimeErrorTextTest, OtherClientErrorsKeepTheirText) {
  MapEnvironment env;
  env.vars["QUORVANE_BASE_URL"] = "https://x";
  api::ApiError e = api::ApiError::other("no usable certificates");
  EXPECT_EQ(client_error_text(e, env), e.text() + "\n");
}

// What counts is whether a value was given, not what it holds: an empty string stays empty, and
// only a missing value takes the default, even when that default is empty too.
TEST(ProjectFallbackTest, GivenValueWinsEvenWhenEmpty) {
  using records::ProjectFallback;
  EXPECT_EQ(ProjectFallback::or_project(std::string("p1"), "default"), "p1");
  EXPECT_EQ(ProjectFallback::or_project(std::string(""), "default"), "");
  EXPECT_EQ(ProjectFallback::or_project(std::nullopt, "default"), "default");
  EXPECT_EQ(ProjectFallback::or_project(std::nullopt, ""), "");
}

}  // namespace
}  // namespace runtime
