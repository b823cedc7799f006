// The kit's file reads on a fake file system, through a context as commands get it.
#include "cli/files.h"
#include "json/any.h"

#include <gtest/gtest.h>

#include "cli/context.h"
#include "cli/io.h"
#include "runtime.h"
#include "support/client_fixtures.h"
#include "support/map_environment.h"
#include "support/memory_file_system.h"

namespace {

class FilesTest : public ::testing::Test {
 protected:
  FilesTest() {
    runtime::LoadOptions load;
    load.env = &env;
    auto loaded = runtime::load(std::nullopt, std::nullopt, false, load);
    EXPECT_TRUE(loaded.ok()) << (loaded.ok() ? "" : loaded.error());
    rt.emplace(std::move(loaded).value());
  }
  cli::Context context() { return cli::Context{*rt, out, err, clock, sleeper, {}, &fs}; }

  qvtest::MapEnvironment env{{"QUORVANE_BASE_URL", "http://127.0.0.1:9"}};
  std::optional<runtime::Runtime> rt;
  cli::StringWriter out, err;
  qvtest::ManualClock clock;
  qvtest::RecordingSleeper sleeper;
  qvtest::MemoryFileSystem fs;
};

TEST_F(FilesTest, ReadsAJsonFileOrSaysWhyNot) {
  fs.put("/d/ok.json", R"({"b":1,"a":[true],"b":2})");
  fs.put("/d/bad.json", "{\"a\":\n  tru}");
  fs.put("/d/big.json", std::string(100, ' ') + "{}");
  fs.put_special("/d/fifo.json");
  const cli::Context ctx = context();

  auto ok = cli::read_json_file(ctx, "/d/ok.json", 1024);
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->library().dump(), R"({"a":[true],"b":2})");  // the last of repeated keys kept

  const struct {
    const char* path;
    cli::JsonFileError::Kind kind;
    std::string prefix;
  } failures[] = {
      {"/d/none.json", cli::JsonFileError::Kind::io, "No such file or directory (os error 2)"},
      {"/d/fifo.json", cli::JsonFileError::Kind::io, "Invalid argument (os error 22)"},
      {"/d", cli::JsonFileError::Kind::io, "Is a directory (os error 21)"},
      {"/d/big.json", cli::JsonFileError::Kind::io, "File too large (os error 27)"},
      {"/d/bad.json", cli::JsonFileError::Kind::json, ""},
  };
  for (const auto& f : failures) {
    auto r = cli::read_json_file(ctx, f.path, 64);
    ASSERT_FALSE(r.ok()) << f.path;
    EXPECT_EQ(r.error().kind, f.kind) << f.path;
    if (f.kind == cli::JsonFileError::Kind::io) {
      EXPECT_EQ(r.error().message, f.prefix);
      EXPECT_EQ(cli::read_file(ctx, f.path, 64).error(), f.prefix);
    } else {
      EXPECT_NE(r.error().message.find("line 2"), std::string::npos) << r.error().message;
    }
  }
  EXPECT_EQ(cli::read_file(ctx, "/d/big.json", 102).value(), std::string(100, ' ') + "{}");
}

}  // namespace
