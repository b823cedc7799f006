/*
 * Runs the three config commands on a real file in a temporary directory, with a map in place of
 * the process environment, and checks the returned Outcome and often the bytes left on disk. The
 * fixture gives each test its own directory, so there is no config file until a test or a command
 * writes one. Most text comes back in the Outcome, while `err_` receives what a command writes as
 * it runs.
 */
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "shell/local_commands.h"

namespace cli {
namespace {

// Only what a test puts in `vars` is visible, so variables set on the machine cannot change a
// result.
class Env final : public config::Environment {
 public:
  std::map<std::string, std::string> vars;
  std::optional<std::string> get(const std::string& name) const override {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  }
};

class ConfigCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep parallel runs apart.
    dir_ = std::filesystem::temp_directory_path() / ("qv-config-cmd-" + std::to_string(::getpid()) + "-" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted run with the same process id may have left.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "rc.yaml").string();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // A missing file reads as an empty string, because a failed open is not reported.
  std::string file() const {
    std::ifstream in(path_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Replaces the whole content. The temporary stream closes at the end of the statement, so the
  // text is in the file before a command reads it.
  void write(const std::string& text) const { std::ofstream(path_) << text; }

  std::filesystem::path dir_;
  std::string path_;
  Env env_;
  StringWriter err_;
};

void expect_outcome(const Outcome& o, const std::string& out, const std::string& err, int code) {
  EXPECT_EQ(o.stdout_text, out);
  EXPECT_EQ(o.stderr_text, err);
  EXPECT_EQ(o.exit_code, code);
}

// The file does not exist at first, and that counts as "no value", not as a load error. The second
// unset fails because the first one removed the key.
TEST_F(ConfigCommands, RoundTripOnANewFile) {
  expect_outcome(run_config_get(path_, err_, env_), "", "No value set for key 'project-id'\n", 1);
  expect_outcome(run_config_set("  proj-1 \t", path_, err_, env_), "", "Configuration updated: project-id = proj-1\n",
                 0);
  EXPECT_EQ(file(), "default_project_id: proj-1\n");
  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  // A newly created file is readable and writable by its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  expect_outcome(run_config_get(path_, err_, env_), "proj-1\n", "", 0);
  expect_outcome(run_config_unset(path_, err_, env_), "", "Configuration removed: project-id\n", 0);
  expect_outcome(run_config_unset(path_, err_, env_), "", "No value set for key 'project-id'\n", 1);
  expect_outcome(run_config_get(path_, err_, env_), "", "No value set for key 'project-id'\n", 1);
}

TEST_F(ConfigCommands, OtherKeysKeepTheirPlaceAndUnsetMovesTheLastUp) {
  write("default_project_id: old\nbase_url: https://example.test\nextra: x\n");
  expect_outcome(run_config_set("new", path_, err_, env_), "", "Configuration updated: project-id = new\n", 0);
  EXPECT_EQ(file(), "default_project_id: new\nbase_url: https://example.test\nextra: x\n");
  expect_outcome(run_config_unset(path_, err_, env_), "", "Configuration removed: project-id\n", 0);
  // Removal puts the last entry into the freed slot, so `extra` now stands ahead of `base_url`.
  EXPECT_EQ(file(), "extra: x\nbase_url: https://example.test\n");
}

TEST_F(ConfigCommands, BlankValueIsRefusedWithoutTouchingTheFile) {
  write("default_project_id: keep\n");
  // The value is a no-break space between two ordinary spaces, so trimming has to know Unicode
  // white space, not just ASCII.
  expect_outcome(run_config_set(" \xC2\xA0 ", path_, err_, env_), "",
                 "project-id cannot be empty; use `quorvane config unset project-id` to remove it\n", 1);
  EXPECT_EQ(file(), "default_project_id: keep\n");
}

TEST_F(ConfigCommands, EnvironmentNote) {
  const std::string note =
      "QUORVANE_DEFAULT_PROJECT_ID is set in the environment and takes precedence over project-id "
      "in the config file\n";
  env_.vars["QUORVANE_DEFAULT_PROJECT_ID"] = " env-proj ";
  expect_outcome(run_config_get(path_, err_, env_), " env-proj \n", note, 0);
  // The file has no key yet, so unset fails although get has just printed the environment's value,
  // spaces included.
  expect_outcome(run_config_unset(path_, err_, env_), "", "No value set for key 'project-id'\n" + note, 1);
  expect_outcome(run_config_set("file-proj", path_, err_, env_), "",
                 "Configuration updated: project-id = file-proj\n" + note, 0);
  expect_outcome(run_config_unset(path_, err_, env_), "", "Configuration removed: project-id\n" + note, 0);

  env_.vars.clear();
  env_.vars["DEFAULT_PROJECT_ID"] = "legacy";
  err_.text.clear();
  expect_outcome(run_config_get(path_, err_, env_), "legacy\n",
                 "DEFAULT_PROJECT_ID is set in the environment and takes precedence over project-id "
                 "in the config file\n",
                 0);
  // The legacy variable's warning is written as the command runs, on the given stream.
  EXPECT_EQ(err_.text, "warning: DEFAULT_PROJECT_ID is deprecated; set QUORVANE_DEFAULT_PROJECT_ID instead\n");
}

// `~` is YAML's null: the key counts as set with an empty value, unlike a missing key, which makes
// get fail.
TEST_F(ConfigCommands, NullValuePrintsAnEmptyLine) {
  write("default_project_id: ~\n");
  expect_outcome(run_config_get(path_, err_, env_), "\n", "", 0);
}

TEST_F(ConfigCommands, LoadAndSaveErrorsAreReportedUnchanged) {
  write("- a\n- b\n");
  expect_outcome(run_config_get(path_, err_, env_), "",
                 "failed to parse config " + path_ + ": expected a YAML mapping\n", 1);
  expect_outcome(run_config_set("p", path_, err_, env_), "",
                 "failed to parse config " + path_ + ": expected a YAML mapping\n", 1);
  // A set that cannot parse the file must leave it as it was.
  EXPECT_EQ(file(), "- a\n- b\n");

  // The missing directory does not stop the load; the save is what fails. Only the start of its
  // message is compared.
  const std::string missing_dir = (dir_ / "no-such-dir" / "rc").string();
  const Outcome o = run_config_set("p", missing_dir, err_, env_);
  EXPECT_EQ(o.exit_code, 1);
  EXPECT_EQ(o.stderr_text.rfind("failed to write config: ", 0), 0u) << o.stderr_text;
}

}  // namespace
}  // namespace cli
