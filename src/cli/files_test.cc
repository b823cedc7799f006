// The kit's file reads on a fake file system, through a context as commands get it.
#include "cli/files.h"
#include "json/any.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "support/command_harness.h"
#include "support/memory_file_system.h"

namespace {

TEST(Files, ReadsAJsonFileOrSaysWhyNot) {
  qvtest::CommandHarness h;
  qvtest::MemoryFileSystem fs;
  h.fs = &fs;
  fs.put("/d/ok.json", R"({"b":1,"a":[true],"b":2})");
  fs.put("/d/bad.json", "{\"a\":\n  tru}");
  fs.put("/d/big.json", std::string(100, ' ') + "{}");
  fs.put_pipe("/d/pipe.json", R"({"from":"a pipe"})");
  qvtest::HarnessContext c(h);

  auto ok = cli::read_json_file(c.ctx(), "/d/ok.json", 1024);
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->library().dump(), R"({"a":[true],"b":2})");  // the last of repeated keys kept
  // A file named for its content may be a pipe (`<(jq …)`, /dev/stdin).
  auto piped = cli::read_json_file(c.ctx(), "/d/pipe.json", 1024);
  ASSERT_TRUE(piped.ok());
  EXPECT_EQ(piped->library().dump(), R"({"from":"a pipe"})");

  using Kind = cli::FileReadError::Kind;
  const struct {
    const char* path;
    Kind kind;
    std::string text;
  } failures[] = {
      {"/d/none.json", Kind::io, "No such file or directory (os error 2)"},
      {"/d", Kind::io, "Is a directory (os error 21)"},
      {"/d/big.json", Kind::io, "File too large (os error 27)"},
      {"/d/bad.json", Kind::json, ""},
  };
  for (const auto& f : failures) {
    auto r = cli::read_json_file(c.ctx(), f.path, 64);
    ASSERT_FALSE(r.ok()) << f.path;
    EXPECT_EQ(r.error().kind, f.kind) << f.path;
    if (f.kind == Kind::io) {
      EXPECT_EQ(r.error().message, f.text);
      EXPECT_EQ(cli::read_file(c.ctx(), f.path, 64).error().message, f.text);
      EXPECT_EQ(cli::read_failure(f.path, r.error()).stderr_text,
                "Failed to read " + std::string(f.path) + ": " + f.text + "\n");
    } else {
      EXPECT_NE(r.error().message.find("line 2"), std::string::npos) << r.error().message;
    }
  }
  EXPECT_EQ(cli::read_file(c.ctx(), "/d/big.json", 102).value(), std::string(100, ' ') + "{}");
}

// Ctrl-C (the context's token) ends a wait for a real FIFO's writer with the interrupted outcome.
TEST(Files, CtrlCEndsTheWaitForAWriter) {
  qvtest::CommandHarness h;
  const std::string fifo = h.home.file("policy.json");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  qvtest::HarnessContext c(h);
  std::thread pressed([&h] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    h.ctrl_c.cancel();
  });
  auto r = cli::read_json_file(c.ctx(), fifo, 1024);
  pressed.join();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, cli::FileReadError::Kind::cancelled);
  const cli::Outcome o = cli::read_failure(fifo, r.error());
  EXPECT_EQ(o.exit_code, 130);
  EXPECT_EQ(o.stderr_text, "");
}

}  // namespace
