// The kit's file reads on a fake file system, through a context as commands get it.
#include "cli/files.h"
#include "json/any.h"

#include <gtest/gtest.h>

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
  fs.put_special("/d/fifo.json");
  qvtest::HarnessContext c(h);

  auto ok = cli::read_json_file(c.ctx(), "/d/ok.json", 1024);
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->library().dump(), R"({"a":[true],"b":2})");  // the last of repeated keys kept

  using Kind = cli::JsonFileError::Kind;
  const struct {
    const char* path;
    Kind kind;
    std::string text;
  } failures[] = {
      {"/d/none.json", Kind::io, "No such file or directory (os error 2)"},
      {"/d/fifo.json", Kind::io, "Invalid argument (os error 22)"},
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
      EXPECT_EQ(cli::read_file(c.ctx(), f.path, 64).error(), f.text);
    } else {
      EXPECT_NE(r.error().message.find("line 2"), std::string::npos) << r.error().message;
    }
  }
  EXPECT_EQ(cli::read_file(c.ctx(), "/d/big.json", 102).value(), std::string(100, ' ') + "{}");
}

}  // namespace
