// Names of descriptors, run as a program started with only the descriptors a shell passed it: a name
// of one it was not passed is no file, whichever descriptors the program holds of its own, for the
// config, a file named for its content and a file sent with its size alike; one it was passed reads.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/binary_driver.h"
#include "support/export_server.h"
#include "support/fake_platform.h"

namespace {

using namespace std::chrono_literals;

class DescriptorNamesE2e : public ::testing::Test {
 protected:
  DescriptorNamesE2e() : server(platform, qvtest::Recording::sample(20)) {}

  // Runs the program in the home from a shell that closes descriptors 3 to 12, then runs `opens`.
  qvtest::RunResult run(const std::vector<std::string>& args, const std::string& opens = "") const {
    std::string closes;
    for (int fd = 3; fd <= 12; ++fd) closes += " " + std::to_string(fd) + "<&-";
    auto o = qvtest::against_platform(
        platform.base_url(),
        {"-c", "cd \"$HOME\" && exec" + closes + " && " + opens + " exec \"$0\" \"$@\"", qvtest::quorvane_binary()});
    o.args.insert(o.args.end(), args.begin(), args.end());
    o.program = "/bin/bash";
    o.home = home.path();
    // A read of the program's own pipe would wait for ever.
    o.timeout = 20s;
    return qvtest::run_quorvane(o);
  }

  qvtest::FakePlatform platform;
  qvtest::ExportServer server;
  qvtest::TempDir home;
};

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Each command, given the name of a descriptor the shell did not pass (and a name in the folder it
// would be), answers as it answers for a name that is not there, and sends nothing.
TEST_F(DescriptorNamesE2e, ADescriptorTheCallerDidNotPassIsNoFile) {
  const std::string gone = "No such file or directory (os error 2)";
  const struct {
    std::vector<std::string> args;  // "{}" for the name
    std::string err;                // for a name that is not there, "{}" for the name
    bool in_folder;                 // also a name in the descriptor taken for a folder
  } commands[] = {
      {{"--config", "{}", "config", "get", "project-id"}, "No value set for key 'project-id'\n", true},
      {{"--config", "{}", "config", "set", "project-id", "P"}, "failed to write config: " + gone + "\n", true},
      {{"episodes", "edit-bulk", "{}"}, "Failed to read {}: " + gone + "\n", false},
      {{"layouts", "add", "--data", "{}", "--name", "n", "--permission", "ORG_READ"},
       "Failed to read {}: " + gone + "\n",
       false},
      {{"sites", "ingest-path-policy", "set", "S", "{}"}, "Failed to read {}: " + gone + "\n", false},
      {{"upload", "{}"}, "Failed to import {}: " + gone + "\n", false},
  };
  const std::string missing = home.file("none/c.yaml");
  for (const auto& c : commands) {
    std::vector<std::string> names = {missing};
    for (int fd = 3; fd <= 12; ++fd) {
      names.push_back("/dev/fd/" + std::to_string(fd));
      if (c.in_folder) names.push_back("/dev/fd/" + std::to_string(fd) + "/c.yaml");
    }
    for (const auto& name : names) {
      std::vector<std::string> args;
      for (const auto& a : c.args) args.push_back(a == "{}" ? name : a);
      SCOPED_TRACE(args[0] + " " + args[1] + " " + name);
      const auto r = run(args);
      EXPECT_FALSE(r.timed_out);
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, replaced(c.err, "{}", name));
    }
  }
  EXPECT_TRUE(platform.requests().empty());
  EXPECT_TRUE(std::filesystem::is_empty(home.path()));
}

// An export whose --config names a descriptor the shell did not pass runs as with no config file:
// it writes the whole export and exits 0.
TEST_F(DescriptorNamesE2e, AnExportWithTheConfigOnADescriptorNotPassedRunsWithoutOne) {
  for (const std::string name : {"/dev/fd/5", "/dev/fd/9"}) {
    SCOPED_TRACE(name);
    const auto r = run({"--config", name, "export", "--recording-id", "r1", "-o", "out.mcap"});
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Compared whole, not printed: the export is binary.
    EXPECT_TRUE(home.read("out.mcap") == qvtest::export_bytes(server.recording(), "mcap", std::nullopt, std::nullopt));
    std::filesystem::remove(home.file("out.mcap"));
  }
}

// A descriptor the shell passed, a file or a pipe, is read by its name as before.
TEST_F(DescriptorNamesE2e, ADescriptorTheCallerPassedIsRead) {
  home.write("c.yaml", "default_project_id: from-9\n");
  home.write("edits.json", "{}");
  const struct {
    std::string opens;
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int code;
  } cases[] = {
      {"exec 9<c.yaml;", {"--config", "/dev/fd/9", "config", "get", "project-id"}, "from-9\n", "", 0},
      {"exec 9<edits.json;",
       {"episodes", "edit-bulk", "/dev/fd/9"},
       "",
       "The file must contain an episodes array\n",
       1},
      {"exec 11< <(printf \"{}\");",
       {"episodes", "edit-bulk", "/dev/fd/11"},
       "",
       "The file must contain an episodes array\n",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.opens);
    const auto r = run(c.args, c.opens);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.exit_code, c.code);
  }
  EXPECT_TRUE(platform.requests().empty());
}

}  // namespace
