/*
 * Checks how configuration values are found, converted to text, edited and saved, mostly against
 * real files in a temporary directory. The usual path is to write YAML, load it, edit the Config
 * in memory, save it, then compare the file's bytes, its mode and the directory listing. Failures
 * are injected by a wrapper around the real file system, which also logs calls so that the order
 * of steps in a save can be asserted. A Config keeps pointers to its environment and file system,
 * so both are declared before it and outlive it.
 */
#include "config.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "base/utf8.h"
#include "support/binary_driver.h"
#include "support/map_environment.h"
#include "support/memory_file_system.h"

namespace config {
namespace {

namespace fs = std::filesystem;
using qvtest::MapEnvironment;

// The real file system, with one chosen operation failing and a log of the calls made.
class FaultyFileSystem final : public qv::FileSystem {
 public:
  // Compared by exact text in the operations below; the empty default matches none of them, so
  // everything passes through. It may be set after a load, so that the load succeeds and the save
  // that follows fails.
  std::string fail_op;  // "mode", "read", "create", "set_mode", "write", "close", "rename"
  // The default surfaces as "Input/output error (os error 5)" in the save messages; the load cases
  // replace it to tell a missing file from a refused one.
  std::error_code fail_with = std::make_error_code(std::errc::io_error);
  // Names are appended in call order before the failure check, so a call that is made to fail is
  // logged too. Directory operations and a file's read, sync and size leave no entry.
  std::vector<std::string> calls;
  std::vector<std::uint16_t> modes;  // as each set_mode asked

  // Logged and failed under the name "mode", not "stat"; a case that sets `fail_op` has to use
  // that word.
  qv::Result<qv::FileStatus, std::error_code> stat(const fs::path& p) override {
    calls.push_back("mode");
    if (fail_op == "mode") return qv::fail(fail_with);
    return real().stat(p);
  }
  // The real file is returned unwrapped, so "read" covers the opening alone; reading its bytes is
  // neither logged nor made to fail.
  qv::Result<std::unique_ptr<qv::File>, std::error_code> open_read(const fs::path& p) override {
    calls.push_back("read");
    if (fail_op == "read") return qv::fail(fail_with);
    return real().open_read(p);
  }
  // The new file is wrapped so that its later steps go through the same log and the same failure
  // switch. An error from the real call is passed on unchanged, which lets a save recognise a name
  // that is already taken and try the next number.
  qv::Result<std::unique_ptr<qv::File>, std::error_code> create_new(const fs::path& p, std::uint16_t mode) override {
    calls.push_back("create");
    if (fail_op == "create") return qv::fail(fail_with);
    auto f = real().create_new(p, mode);
    if (!f) return qv::fail(f.error());
    return std::unique_ptr<qv::File>(std::make_unique<FaultyFile>(*this, std::move(f).value()));
  }
  qv::Result<void, std::error_code> rename(const fs::path& from, const fs::path& to) override {
    calls.push_back("rename");
    if (fail_op == "rename") return qv::fail(fail_with);
    return real().rename(from, to);
  }
  // Logged, but `fail_op` has no effect here: cleanup after an injected failure still deletes the
  // real file, and the directory listing can then show whether the cleanup took place.
  qv::Result<void, std::error_code> remove(const fs::path& p) override {
    calls.push_back("remove");
    return real().remove(p);
  }
  qv::Result<void, std::error_code> create_directory(const fs::path& p, std::uint16_t mode) override {
    return real().create_directory(p, mode);
  }
  qv::Result<void, std::error_code> remove_all(const fs::path& p) override { return real().remove_all(p); }
  qv::Result<std::vector<std::string>, std::error_code> list(const fs::path& dir) override { return real().list(dir); }
  // A fixed number makes the temporary names predictable, such as .quorvanerc.tmp-4242-0, so a
  // case can occupy them beforehand.
  long process_id() override { return 4242; }

 private:
  // The file of a save: its steps are logged and can fail like the others.
  class FaultyFile final : public qv::File {
   public:
    // Owns the real file but just refers to the file system, which must therefore outlive every
    // file it has created.
    FaultyFile(FaultyFileSystem& fs, std::unique_ptr<qv::File> inner) : fs_(fs), inner_(std::move(inner)) {}
    qv::Result<std::size_t, std::error_code> read(std::uint8_t* dst, std::size_t n) override {
      return inner_->read(dst, n);
    }
    qv::Result<void, std::error_code> write(const std::uint8_t* src, std::size_t n) override {
      fs_.calls.push_back("write");
      // A partial write means the save has to clean up a file with content, not merely an empty
      // one. For "keep: me" plus "default_project_id: new", 33 bytes with line ends, 16 reach the
      // temporary.
      if (fs_.fail_op == "write") {
        // Half the bytes reach the temporary file before the failure.
        (void)inner_->write(src, n / 2);
        return qv::fail(fs_.fail_with);
      }
      return inner_->write(src, n);
    }
    qv::Result<std::size_t, std::error_code> read_at(std::uint64_t offset, std::uint8_t* dst, std::size_t n) override {
      return inner_->read_at(offset, dst, n);
    }
    qv::Result<void, std::error_code> write_at(std::uint64_t offset, const std::uint8_t* src, std::size_t n) override {
      return inner_->write_at(offset, src, n);
    }
    qv::Result<std::uint64_t, std::error_code> size() override { return inner_->size(); }
    qv::Result<void, std::error_code> sync() override { return inner_->sync(); }
    // The requested mode is recorded before the failure check, so `modes` holds what the caller
    // asked for even when nothing was applied.
    qv::Result<void, std::error_code> set_mode(std::uint16_t mode) override {
      fs_.calls.push_back("set_mode");
      fs_.modes.push_back(mode);
      if (fs_.fail_op == "set_mode") return qv::fail(fs_.fail_with);
      return inner_->set_mode(mode);
    }
    // The real file is closed before the injected error is returned. This imitates a close that
    // reports a late write error: the bytes are there and the descriptor is released, yet the save
    // must count as failed.
    qv::Result<void, std::error_code> close() override {
      fs_.calls.push_back("close");
      auto r = inner_->close();
      if (fs_.fail_op == "close") return qv::fail(fs_.fail_with);
      return r;
    }

   private:
    FaultyFileSystem& fs_;
    std::unique_ptr<qv::File> inner_;
  };

  static qv::FileSystem& real() { return qv::real_file_system(); }
};

// GoogleTest builds a new fixture for each TEST_F, so files and variables do not carry over
// between tests. The environment is a member because a loaded Config points to it and has to find
// it alive until the test body ends.
class ConfigFileTest : public ::testing::Test {
 protected:
  // The path is named but nothing is created, so a test that does not write first starts with a
  // missing file.
  void SetUp() override {
    dir_ = tmp_.path();
    file_ = dir_ / ".quorvanerc";
  }

  // The stream is a temporary that is flushed and closed at the end of its statement, before the
  // chmod. Setting the mode explicitly makes it exact whatever the umask is, and also resets the
  // mode of a file that already existed.
  void write(const fs::path& p, const std::string& text, mode_t mode = 0644) {
    std::ofstream(p, std::ios::binary) << text;
    ::chmod(p.c_str(), mode);
  }
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // The mask drops the file type and keeps the permission, set-id and sticky bits: 0100644 becomes
  // 0644. stat follows links, so for a link this is the mode of its target.
  static mode_t mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return st.st_mode & 07777;
  }
  // Sorted because directory iteration has no specified order. Hidden names are included, so a
  // temporary file left in this directory makes the comparison fail; the contents of
  // subdirectories are not listed.
  std::vector<std::string> entries() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  // Replaces whatever the file held before. The returned Config still refers to `env_`, so
  // variables that a test sets afterwards take effect on its next lookup.
  Config load_ok(const std::string& text) {
    write(file_, text);
    auto cfg = Config::load(file_, env_);
    EXPECT_TRUE(cfg.ok()) << (cfg.ok() ? "" : cfg.error());
    return std::move(*cfg);
  }

  qvtest::TempDir tmp_;
  fs::path dir_;
  fs::path file_;
  MapEnvironment env_;
};

// ---- environment --------------------------------------------------------------------------

TEST(EnvironmentTest, OverridingVariableAndValue) {
  // Name and value are separate expectations because they can disagree: a variable may count as
  // the override and still yield no usable text.
  struct Case {
    MapEnvironment env;
    std::string key;
    std::optional<std::string> name;
    std::optional<std::string> value;
  };
  // The byte 0xFF cannot occur in UTF-8, so this is non-empty but not valid text.
  const std::string bad_utf8 = "p\xff";
  // Two rules are at work. The base URL and the token count as set when their new variable is
  // non-empty, even if it is blank, and their old names are not consulted. The project ID needs
  // valid text that is not blank: " \t" plus an ideographic space falls through to
  // DEFAULT_PROJECT_ID, which must pass the blank test as well. Blankness just decides the choice;
  // " p1 " comes back with its spaces.
  const Case cases[] = {
      {{{"QUORVANE_BASE_URL", "https://x"}}, "base_url", "QUORVANE_BASE_URL", "https://x"},
      {{{"QUORVANE_BASE_URL", ""}}, "base_url", std::nullopt, std::nullopt},
      // Counts as set (non-empty) but is not Unicode: named, yet gives no value.
      {{{"QUORVANE_BASE_URL", bad_utf8}}, "base_url", "QUORVANE_BASE_URL", std::nullopt},
      {{{"QUORVANE_BASE_URL", " "}}, "base_url", "QUORVANE_BASE_URL", " "},
      {{{"BASE_URL", "https://x"}}, "base_url", std::nullopt, std::nullopt},
      {{{"QUORVANE_BEARER_TOKEN", "tok"}}, "bearer_token", "QUORVANE_BEARER_TOKEN", "tok"},
      {{{"BEARER_TOKEN", "tok"}}, "bearer_token", std::nullopt, std::nullopt},
      {{{"QUORVANE_DEFAULT_PROJECT_ID", " p1 "}, {"DEFAULT_PROJECT_ID", "p2"}},
       "default_project_id",
       "QUORVANE_DEFAULT_PROJECT_ID",
       " p1 "},
      {{{"QUORVANE_DEFAULT_PROJECT_ID", " \t\u3000"}, {"DEFAULT_PROJECT_ID", "p2"}},
       "default_project_id",
       "DEFAULT_PROJECT_ID",
       "p2"},
      {{{"QUORVANE_DEFAULT_PROJECT_ID", bad_utf8}, {"DEFAULT_PROJECT_ID", "p2"}},
       "default_project_id",
       "DEFAULT_PROJECT_ID",
       "p2"},
      {{{"DEFAULT_PROJECT_ID", "  "}}, "default_project_id", std::nullopt, std::nullopt},
      {{{"QUORVANE_AUTH_TYPE", "2"}}, "auth_type", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + " expecting " + c.name.value_or("<none>"));
    EXPECT_EQ(environment_name(c.key, c.env), c.name);
    EXPECT_EQ(environment_value(c.key, c.env), c.value);
  }
}

// A warning needs a non-empty legacy variable and a replacement that is unset or empty. Blank text
// counts as non-empty on both sides, unlike in the choice of the project ID above. The wording
// differs because DEFAULT_PROJECT_ID can still supply a value while the other two cannot. The
// order of the lines is fixed.
TEST(EnvironmentTest, LegacyWarnings) {
  struct Case {
    MapEnvironment env;
    std::string text;
  };
  const Case cases[] = {
      {{}, ""},
      {{{"BASE_URL", "x"}, {"BEARER_TOKEN", "y"}, {"DEFAULT_PROJECT_ID", "z"}},
       "warning: BASE_URL is ignored; set QUORVANE_BASE_URL instead\n"
       "warning: BEARER_TOKEN is ignored; set QUORVANE_BEARER_TOKEN instead\n"
       "warning: DEFAULT_PROJECT_ID is deprecated; set QUORVANE_DEFAULT_PROJECT_ID instead\n"},
      // An empty new variable does not silence the warning.
      {{{"BASE_URL", "x"}, {"QUORVANE_BASE_URL", ""}}, "warning: BASE_URL is ignored; set QUORVANE_BASE_URL instead\n"},
      {{{"BEARER_TOKEN", "x"}, {"QUORVANE_BEARER_TOKEN", "t"}}, ""},
      {{{"BASE_URL", ""}}, ""},
      // Blank still warns (non-empty), though the value is never used.
      {{{"DEFAULT_PROJECT_ID", "   "}},
       "warning: DEFAULT_PROJECT_ID is deprecated; set QUORVANE_DEFAULT_PROJECT_ID instead\n"},
      // The replacement is blank but non-empty: no warning, and the legacy value is used.
      {{{"DEFAULT_PROJECT_ID", "p"}, {"QUORVANE_DEFAULT_PROJECT_ID", "  "}}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(legacy_environment_warnings(c.env), c.text);
}

TEST(TextTest, TrimsUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string in, out;
  };
  // Only the ends are trimmed, so the space in "a b" stays. The set is Unicode's White_Space
  // property, which includes the no-break space and the paragraph separator. An invalid byte is
  // treated as ordinary content: it stops the trimming and is kept.
  const Case cases[] = {
      {"", ""},
      {" \t\n", ""},
      {"  a b  ", "a b"},
      {"\u00a0\u2003x\u3000\u2029", "x"},
      {"\u200bx", "\u200bx"},  // zero-width space is not White_Space
      {" \xff ", "\xff"},
  };
  for (const Case& c : cases) EXPECT_EQ(qv::utf8::trim_white_space(c.in), c.out) << c.in;
  EXPECT_TRUE(qv::utf8::valid("h\u00e9"));
  // The three bytes follow the usual pattern but would decode to U+D800, which UTF-8 excludes.
  EXPECT_FALSE(qv::utf8::valid("\xed\xa0\x80"));  // a surrogate
  // A lead byte that announces one continuation byte, cut off before it arrives.
  EXPECT_FALSE(qv::utf8::valid("\xc3"));
}

// ---- locating and loading -------------------------------------------------------------------

TEST_F(ConfigFileTest, LocatesFile) {
  // Both variables are set in the first case, and USERPROFILE points elsewhere, so finding this
  // file shows that HOME is preferred.
  write(file_, "default_project_id: home\n");
  MapEnvironment home{{"HOME", dir_.string()}, {"USERPROFILE", "/nowhere"}};
  auto a = Config::load_from_path(std::nullopt, home);
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a->path().value(), file_);
  EXPECT_EQ(a->get_string("default_project_id"), "home");

  // An empty HOME is treated like an unset one; otherwise the path would be built from an empty
  // folder name.
  MapEnvironment profile{{"HOME", ""}, {"USERPROFILE", dir_.string()}};
  auto b = Config::load_from_path(std::nullopt, profile);
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(b->path().value(), file_);

  // --config wins and is used unchanged.
  auto c = Config::load_from_path((dir_ / "other.yaml").string(), home);
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c->path().value(), dir_ / "other.yaml");
  // other.yaml does not exist while the home file holds this key, so an absent value shows that an
  // explicit path does not fall back to the home file. No permissions are recorded either, as
  // there was no file to take them from.
  EXPECT_EQ(c->get_string("default_project_id"), std::nullopt);
  EXPECT_EQ(c->file_permissions(), std::nullopt);
}

TEST_F(ConfigFileTest, NoHomeReadsEmptyButCannotSave) {
  const std::string text =
      "cannot locate the config file because HOME (or USERPROFILE on Windows) is not set; pass "
      "--config\n";
  // Having no location is not a load error. Reads and edits work in memory, and the message
  // appears once the path is needed, with the same text from path() and save().
  MapEnvironment none{{"HOME", ""}};
  auto cfg = Config::load_from_path(std::nullopt, none);
  ASSERT_TRUE(cfg.ok());
  EXPECT_EQ(cfg->get_string("base_url"), std::nullopt);
  EXPECT_EQ(cfg->path().error(), text);
  cfg->set_string("default_project_id", "p");
  EXPECT_EQ(cfg->save().error(), text);
}

TEST_F(ConfigFileTest, NullDocumentsAreEmptyMappings) {
  for (std::string text : {"", "# only a comment\n", "   \n\n", "~\n", "null\n", "---\n"}) {
    // Each of these documents is null or has no content, and the loader turns it into a mapping so
    // that later edits have something to insert into. A quoted empty string is not null, and is
    // refused in the error cases below.
    Config cfg = load_ok(text);
    EXPECT_TRUE(cfg.values().IsMap()) << text;
    EXPECT_EQ(cfg.values().size(), 0u) << text;
  }
}

TEST_F(ConfigFileTest, LoadErrorTexts) {
  const std::string p = file_.string();
  struct Case {
    std::string text, error;
  };
  // Positions count from 1. In "a: b: c" the second colon is the fifth character, hence column 5;
  // in "b: x" followed by a control byte, that byte is also the fifth. A wrong root type has no
  // position, and invalid UTF-8 is reported as a failure to read, not to parse. A tagged mapping
  // is refused at the root as well.
  const Case cases[] = {
      {"- a\n- b\n", "failed to parse config " + p + ": expected a YAML mapping\n"},
      {"42\n", "failed to parse config " + p + ": expected a YAML mapping\n"},
      {"hello\n", "failed to parse config " + p + ": expected a YAML mapping\n"},
      {"\"\"\n", "failed to parse config " + p + ": expected a YAML mapping\n"},
      {"!thing {a: 1}\n", "failed to parse config " + p + ": expected a YAML mapping\n"},
      {"a: b: c\n", "failed to parse config " + p + ": error at line 1, column 5: illegal map value\n"},
      {"a: [1, 2\n", "failed to parse config " + p + ": error at line 2, column 1: end of sequence flow not found\n"},
      // Accepted by yaml-cpp on its own; refused here.
      {"a: 1\nb: 2\na: 3\n", "failed to parse config " + p + ": error at line 3, column 1: duplicate key a\n"},
      {"x:\n  k: 1\n  k: 2\n", "failed to parse config " + p + ": error at line 3, column 3: duplicate key k\n"},
      {"- a\nb: 1\n", "failed to parse config " + p + ": error at line 2, column 1: expected a single YAML document\n"},
      {"a: 1\n---\nb: 2\n",
       "failed to parse config " + p + ": error at line 2, column 1: expected a single YAML document\n"},
      // yaml-cpp's LoadAll loops forever on these.
      {",\n", "failed to parse config " + p + ": error at line 1, column 1: expected a single YAML document\n"},
      {"|\n x\n,!\n", "failed to parse config " + p + ": error at line 3, column 1: expected a single YAML document\n"},
      {"a: 1\nb: x\x01y\n",
       "failed to parse config " + p + ": error at line 2, column 5: control characters are not allowed\n"},
      {"a: \xff\n", "failed to read config " + p + ": stream did not contain valid UTF-8\n"},
  };
  for (const Case& c : cases) {
    write(file_, c.text);
    auto cfg = Config::load(file_, env_);
    ASSERT_FALSE(cfg.ok()) << c.text;
    EXPECT_EQ(cfg.error(), c.error);
    EXPECT_EQ(read(file_), c.text) << "a failed load must leave the file alone";
  }
  // Checked after all the rows: none of the failed loads has left another file behind.
  EXPECT_EQ(entries(), std::vector<std::string>{".quorvanerc"});
}

TEST_F(ConfigFileTest, AliasCycleAndFanOutAreRefused) {
  for (std::string text : {"a: &x [*x]\n",
                           "a: &a [x, x, x, x, x, x, x, x, x, x]\n"
                           "b: &b [*a, *a, *a, *a, *a, *a, *a, *a, *a, *a]\n"
                           "c: &c [*b, *b, *b, *b, *b, *b, *b, *b, *b, *b]\n"
                           "d: &d [*c, *c, *c, *c, *c, *c, *c, *c, *c, *c]\n"
                           "e: &e [*d, *d, *d, *d, *d, *d, *d, *d, *d, *d]\n"}) {
    // The first text is a list that contains itself. In the second, each line refers ten times to
    // the one before, so the leaves grow from 10 under `a` to 100,000 under `e` if the aliases are
    // followed. Just the start of the message is compared, which leaves the exact reason open.
    write(file_, text);
    auto cfg = Config::load(file_, env_);
    ASSERT_FALSE(cfg.ok());
    EXPECT_EQ(cfg.error().rfind("failed to parse config " + file_.string() + ": ", 0), 0u) << cfg.error();
  }
  // Deep nesting fails in the reader itself rather than exhausting the stack.
  write(file_, "a: " + std::string(5000, '[') + std::string(5000, ']') + "\n");
  // The brackets balance, so the depth of 5000 is the one thing that can make this load fail.
  EXPECT_FALSE(Config::load(file_, env_).ok());
}

TEST_F(ConfigFileTest, FileSystemErrorTexts) {
  const std::string p = file_.string();
  // A directory: metadata works, reading does not.
  auto dir = Config::load(dir_, env_);
  ASSERT_FALSE(dir.ok());
  EXPECT_EQ(dir.error(), "failed to read config " + dir_.string() + ": Is a directory (os error 21)\n");
  // A FIFO would wait for a writer (and `config set` could not write it back): it fails at once.
  const fs::path fifo = dir_ / "fifo.yaml";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(Config::load(fifo, env_).error(),
            "failed to read config " + fifo.string() + ": " + fifo.string() + " is not a regular file\n");
  fs::remove(fifo);

  write(file_, "a: 1\n");
  FaultyFileSystem faulty;
  // Failing to read the metadata is an error unless the file is missing; a permission problem must
  // not pass for an empty configuration, which a later save would write over the real one.
  faulty.fail_op = "mode";
  faulty.fail_with = std::make_error_code(std::errc::permission_denied);
  EXPECT_EQ(Config::load(file_, env_, faulty).error(),
            "failed to read config " + p + ": Permission denied (os error 13)\n");

  // A file that vanishes between metadata and reading is an empty configuration.
  faulty.fail_op = "read";
  faulty.fail_with = std::make_error_code(std::errc::no_such_file_or_directory);
  // The metadata call still succeeds, as `fail_op` names one operation at a time, so the not-found
  // answer first appears when the file is opened.
  auto vanished = Config::load(file_, env_, faulty);
  ASSERT_TRUE(vanished.ok());
  EXPECT_EQ(vanished->values().size(), 0u);

  // The path is shown lossily when it is not UTF-8.
  fs::path odd = dir_ / "bad\xff.yaml";
  // The message shows U+FFFD, the bytes EF BF BD, in place of 0xFF. The complaint about the
  // mapping shows that the file itself was opened under its raw name.
  write(odd, "[1]\n");
  EXPECT_EQ(Config::load(odd, env_).error(),
            "failed to parse config " + dir_.string() + "/bad\xEF\xBF\xBD.yaml: expected a YAML mapping\n");
}

// ---- reading values -------------------------------------------------------------------------

TEST_F(ConfigFileTest, ValuesAsText) {
  Config cfg = load_ok(
      "int: 42\nhex: 0x1F\nneg: -7\nnull_value: null\nempty:\ntilde: ~\nyes: true\nno: False\n"
      "float: 2.0\nexp: 1e3\ninf: -.inf\nquoted: \"123\"\nsingle: 'x y'\nplain: hello world\n"
      "seq: [a, b]\nmap: {k: v}\ntagged: !thing value\nstr_tag: !!str 5\n"
      "big: 123456789012345678901234567890\n");
  struct Case {
    std::string key;
    std::optional<std::string> text;
  };
  // Plain scalars are resolved first and then written in one form: 0x1F gives 31, and 1e3 is a
  // float, so it gives 1000.0. The 30-digit number does not fit an integer and becomes a float
  // with 17 significant digits. Quotes or !!str keep a number as text, while a local tag such as
  // !thing stays visible. Collections come out in block style without the final line end. A null
  // value gives "", which differs from a missing key, which gives nothing.
  const Case cases[] = {
      {"int", "42"},
      {"hex", "31"},
      {"neg", "-7"},
      {"null_value", ""},
      {"empty", ""},
      {"tilde", ""},
      {"yes", "true"},
      {"no", "false"},
      {"float", "2.0"},
      {"exp", "1000.0"},
      {"inf", "-.inf"},
      {"quoted", "123"},
      {"single", "x y"},
      {"plain", "hello world"},
      {"seq", "- a\n- b"},
      {"map", "k: v"},
      {"tagged", "!thing value"},
      {"str_tag", "5"},
      {"big", "1.2345678901234568e+29"},
      {"missing", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(cfg.get_string(c.key), c.text) << c.key;
}

TEST_F(ConfigFileTest, EnvironmentComesFirst) {
  Config cfg = load_ok("base_url: https://file\ndefault_project_id: file-project\n");
  // The variables change after the load and still win, so overrides are looked up on each
  // get_string and not copied into the values. That is also why emptying the variable below brings
  // the file's value back.
  env_.vars["QUORVANE_BASE_URL"] = "https://env";
  env_.vars["DEFAULT_PROJECT_ID"] = "legacy";
  env_.vars["BEARER_TOKEN"] = "never-used";
  EXPECT_EQ(cfg.get_string("base_url"), "https://env");
  EXPECT_EQ(cfg.get_string("default_project_id"), "legacy");
  EXPECT_EQ(cfg.get_string("bearer_token"), std::nullopt);
  env_.vars["QUORVANE_BASE_URL"] = "";
  EXPECT_EQ(cfg.get_string("base_url"), "https://file");
}

// ---- editing and saving ---------------------------------------------------------------------

TEST_F(ConfigFileTest, KeyOrderKeptThroughEditsAndSave) {
  // Removing `first` from first, second, third, extra leaves extra, second, third, and the new key
  // goes to the end. Flow collections are saved in block style, and "007" keeps its quotes,
  // without which it could be read back as a number.
  Config cfg = load_ok("first: 1\nsecond: two\nthird: [x]\nextra: {deep: \"007\"}\n");
  EXPECT_TRUE(cfg.remove("first"));
  EXPECT_FALSE(cfg.remove("first"));
  cfg.set_string("second", "2");
  cfg.set_string("default_project_id", "p1");
  ASSERT_TRUE(cfg.save().ok());
  // The last entry moved into the removed one's place; the replaced entry kept its position;
  // strings that look like numbers stay strings.
  EXPECT_EQ(read(file_), "extra:\n  deep: \"007\"\nsecond: \"2\"\nthird:\n  - x\ndefault_project_id: p1\n");
  auto again = Config::load(file_, env_);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->get_string("second"), "2");
  EXPECT_EQ(again->get_string("default_project_id"), "p1");
}

TEST_F(ConfigFileTest, RoundTripKeepsTypes) {
  const std::string text =
      "a: \"true\"\nb: \"~\"\nc: \"\"\nd: \"0x10\"\ne: 0x10\nf: ~\ng: !!str 12\nh: !local x\n"
      "i: \"with: colon\"\nj: \"multi\\nline\"\nk: \u00e9t\u00e9\n";
  // The keys a to d hold strings that would read as a boolean, nulls or a number if they lost
  // their quotes. Comparing text catches this where the type changes the text: `b` would turn into
  // "" and `d` into "16". The two explicit checks at the end fix the expected results themselves,
  // not just their agreement.
  Config cfg = load_ok(text);
  ASSERT_TRUE(cfg.save().ok());
  auto again = Config::load(file_, env_);
  ASSERT_TRUE(again.ok()) << again.error();
  for (const char* key : {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k"}) {
    EXPECT_EQ(again->get_string(key), cfg.get_string(key)) << key << " in\n" << read(file_);
  }
  EXPECT_EQ(again->get_string("b"), "~");
  EXPECT_EQ(again->get_string("e"), "16");
}

TEST_F(ConfigFileTest, CarriageReturnsInValuesAreSaved) {
  // A key pasted with a Windows line end, or a server token that carries one.
  for (std::string value : {"key\r", "\r", "a\rb", "a\r\nb"}) {
    // YAML treats a bare carriage return as a line break, so the value comes back intact only if
    // the writer escapes it.
    Config cfg = load_ok("a: 1\n");
    cfg.set_string("bearer_token", value);
    ASSERT_TRUE(cfg.save().ok()) << cfg.save().error();
    auto again = Config::load(file_, env_);
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(again->get_string("bearer_token"), value) << read(file_);
  }
}

TEST_F(ConfigFileTest, TextThatWouldReadBackDifferentlyIsNeverSaved) {
  // yaml-cpp's writer drops the long-key marker of this tagged key.
  const std::string text = " !!a: [q, {:: \"1\"}]:";
  // The load accepts this text and nothing is edited, so the refusal comes from writing alone. The
  // original bytes must survive, since saving would otherwise change a configuration that the user
  // had not touched.
  Config cfg = load_ok(text);
  EXPECT_EQ(cfg.save().error(), "failed to write config: the configuration cannot be written back as YAML unchanged\n");
  EXPECT_EQ(read(file_), text);
  EXPECT_EQ(entries(), std::vector<std::string>{".quorvanerc"});
}

TEST_F(ConfigFileTest, IntegersAndEmptyMapping) {
  auto cfg = Config::load(file_, env_);  // no file yet
  ASSERT_TRUE(cfg.ok());
  // An empty mapping needs the explicit braces: an empty document would be null. Rendering works
  // without a file on disk.
  EXPECT_EQ(cfg->render().value(), "{}\n");
  // Written as a plain 2, whereas set_string with "2" gives a quoted one; the setter decides the
  // type that is read back.
  cfg->set_integer("auth_type", 2);
  cfg->set_string("bearer_token", "secret");
  EXPECT_EQ(cfg->render().value(), "auth_type: 2\nbearer_token: secret\n");
}

TEST_F(ConfigFileTest, CopiesAreIndependent) {
  Config a = load_ok("k: 1\n");
  // Copying a YAML::Node shares its data, so a plain member-wise copy of a Config would let the
  // edits to `b` show up in `a`.
  Config b = a;
  b.set_string("k", "2");
  b.set_string("n", "3");
  EXPECT_EQ(a.get_string("k"), "1");
  EXPECT_EQ(a.get_string("n"), std::nullopt);
  EXPECT_EQ(b.get_string("k"), "2");
}

TEST_F(ConfigFileTest, SaveModes) {
  // An existing file keeps its mode unless it holds a token, which is owner-only whatever the old
  // file allowed; a new file is owner-only.
  const struct {
    const char* name;
    // Absent means that there is no file before the load.
    std::optional<mode_t> before;
    std::string old_text;
    // A token set during the test, as opposed to one that is already in `old_text`. Either is
    // enough to restrict the mode.
    std::optional<std::string> token_saved;
    // With a token the result is the old mode masked with 0600: 0755 gives 0600, and 0400 stays
    // 0400, as bits are removed but not added.
    mode_t after;
  } cases[] = {
      {"new, no token", std::nullopt, "", std::nullopt, 0600},
      {"new, a token", std::nullopt, "", "k", 0600},
      {"no token", 0644, "a: 1\n", std::nullopt, 0644},
      {"no token", 0640, "a: 1\n", std::nullopt, 0640},
      {"no token", 0666, "a: 1\n", std::nullopt, 0666},
      {"no token", 0755, "a: 1\n", std::nullopt, 0755},
      {"no token", 0400, "a: 1\n", std::nullopt, 0400},
      {"no token", 0600, "a: 1\n", std::nullopt, 0600},
      // The other credential keys are no secret.
      {"sign-in keys without the token", 0644, "auth_type: 2\nbase_url: https://x\n", std::nullopt, 0644},
      {"a token saved", 0644, "a: 1\n", "k", 0600},
      {"a token saved", 0666, "a: 1\n", "k", 0600},
      {"a token saved", 0755, "a: 1\n", "k", 0600},
      {"a token saved", 0400, "a: 1\n", "k", 0400},
      {"a token already there", 0644, "bearer_token: k\n", std::nullopt, 0600},
      {"a token already there, quoted key", 0640, "\"bearer_token\": k\n", std::nullopt, 0600},
      {"an empty token still counts", 0644, "bearer_token:\n", std::nullopt, 0600},
      {"a key that only starts like it", 0644, "bearer_token_old: k\n", std::nullopt, 0644},
  };
  ::umask(022);
  // The umask of 022 would cut a mode of 0666 given at creation down to 0644, so that row passes
  // only when the mode is set explicitly afterwards.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " " << std::oct << c.before.value_or(0));
    // Gives the "new" rows their missing file. It also clears the 0400 file of an earlier row,
    // which an ordinary user could not reopen for writing.
    fs::remove(file_);
    if (c.before) write(file_, c.old_text, *c.before);
    auto cfg = Config::load(file_, env_);
    ASSERT_TRUE(cfg.ok());
    cfg->set_string("default_project_id", "p");
    if (c.token_saved) cfg->set_string("bearer_token", *c.token_saved);
    ASSERT_TRUE(cfg->save().ok());
    EXPECT_EQ(mode_of(file_), c.after);
  }
}

// The mode is set once, on the open temporary before its first byte: a token is never readable by
// others, not even for a moment.
TEST_F(ConfigFileTest, ModeIsSetBeforeAnyByteIsWritten) {
  const struct {
    std::string old_text;
    mode_t mode;
  } cases[] = {{"a: 1\n", 0644}, {"bearer_token: k\n", 0600}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.old_text);
    write(file_, c.old_text, 0644);
    FaultyFileSystem faulty;
    auto cfg = Config::load(file_, env_, faulty);
    ASSERT_TRUE(cfg.ok());
    // Drops the entries made by the load, so that the list below covers the save alone.
    faulty.calls.clear();
    ASSERT_TRUE(cfg->save().ok());
    // Closing comes before renaming, so a late write error is found while the old file is still in
    // place. There is no "mode" entry: the save relies on the permissions remembered from the
    // load.
    EXPECT_EQ(faulty.calls, (std::vector<std::string>{"create", "set_mode", "write", "close", "rename"}));
    EXPECT_EQ(faulty.modes, std::vector<std::uint16_t>{static_cast<std::uint16_t>(c.mode)});
    EXPECT_EQ(mode_of(file_), c.mode);
  }
}

TEST(TemporaryPathTest, ReplacesTheExtension) {
  struct Case {
    std::string target, tmp;
  };
  // The extension starts at the last dot, so a.b.c loses just ".c". A leading dot does not start
  // one, so .quorvanerc keeps its whole name, and a trailing dot is an empty extension that is
  // replaced. The folder stays the same, which keeps the later rename within one directory.
  const Case cases[] = {
      {"/h/.quorvanerc", "/h/.quorvanerc.tmp-4242-0"},
      {"/h/settings.yaml", "/h/settings.tmp-4242-0"},
      {"/h/a.b.c", "/h/a.b.tmp-4242-0"},
      {"/h/plain", "/h/plain.tmp-4242-0"},
      {"rel.yml", "rel.tmp-4242-0"},
      {"/h/trailing.", "/h/trailing.tmp-4242-0"},
  };
  for (const Case& c : cases) EXPECT_EQ(temporary_path(c.target, 4242, 0).string(), c.tmp);
  EXPECT_EQ(temporary_path("/h/x.yaml", 7, 13).string(), "/h/x.tmp-7-13");
}

TEST_F(ConfigFileTest, TakenTemporaryNamesAreSkippedAndLeftAlone) {
  write(file_, "a: 1\n");
  // Takes the first name this process number would use. The save has to move on to number 1, and
  // the final listing shows that this one was renamed away.
  write(dir_ / ".quorvanerc.tmp-4242-0", "left over");
  FaultyFileSystem faulty;
  auto cfg = Config::load(file_, env_, faulty);
  ASSERT_TRUE(cfg.ok());
  cfg->set_string("b", "2");
  ASSERT_TRUE(cfg->save().ok());
  EXPECT_EQ(read(dir_ / ".quorvanerc.tmp-4242-0"), "left over");
  EXPECT_EQ(read(file_), "a: 1\nb: \"2\"\n");
  EXPECT_EQ(entries(), (std::vector<std::string>{".quorvanerc", ".quorvanerc.tmp-4242-0"}));

  // Together with number 0 this occupies 0 to 99. The save then gives up with its own message and
  // does not overwrite any of them.
  for (int n = 1; n < 100; ++n) write(dir_ / (".quorvanerc.tmp-4242-" + std::to_string(n)), "x");
  EXPECT_EQ(cfg->save().error(), "failed to write config: could not create a temporary file\n");
  EXPECT_EQ(read(file_), "a: 1\nb: \"2\"\n");
}

// A config file that is a link (a dotfile manager's) is written through to the link's final
// target: the temporary file goes beside the target, the target is replaced, the link stays.
TEST_F(ConfigFileTest, ALinkIsWrittenThroughToItsTarget) {
  const fs::path dotfiles = dir_ / "dotfiles";
  const fs::path target = dotfiles / "quorvanerc";
  const struct {
    const char* name;
    // Run after the folder and the target have been created again, because a link from one row
    // must not remain for the next.
    std::function<void()> setup;
  } cases[] = {
      {"a relative link", [&] { fs::create_symlink("dotfiles/quorvanerc", file_); }},
      {"an absolute link", [&] { fs::create_symlink(target, file_); }},
      {"a chain of links",
       [&] {
         // A relative link is resolved from the folder that holds it: "quorvanerc" here means the
         // file in dotfiles, not one beside `file_`. Following the chain takes two steps.
         fs::create_symlink("quorvanerc", dotfiles / "current");
         fs::create_symlink("dotfiles/current", file_);
       }},
  };
  ::umask(022);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dotfiles);
    // Removes the link itself, not what it points to; the target went with its folder just before.
    fs::remove(file_);
    fs::create_directory(dotfiles);
    write(target, "default_project_id: a\n", 0644);
    c.setup();
    auto cfg = Config::load(file_, env_);
    ASSERT_TRUE(cfg.ok()) << cfg.error();
    cfg->set_string("default_project_id", "b");
    ASSERT_TRUE(cfg->save().ok());
    EXPECT_TRUE(fs::is_symlink(file_));
    EXPECT_EQ(read(target), "default_project_id: b\n");
    EXPECT_EQ(mode_of(target), 0644u);  // no token: the target keeps its mode
    EXPECT_EQ(Config::load(file_, env_)->get_string("default_project_id"), "b");
    EXPECT_EQ(entries(), (std::vector<std::string>{".quorvanerc", "dotfiles"}));
  }
  // A link whose target is not there yet gets it, owner-only.
  fs::remove_all(dotfiles);
  fs::remove(file_);
  fs::create_directory(dotfiles);
  fs::create_symlink("dotfiles/quorvanerc", file_);
  // A dangling link loads like a missing file. There are no old permissions to keep, which is why
  // the target ends up 0600.
  auto fresh = Config::load(file_, env_);
  ASSERT_TRUE(fresh.ok());
  fresh->set_string("default_project_id", "c");
  ASSERT_TRUE(fresh->save().ok());
  EXPECT_TRUE(fs::is_symlink(file_));
  EXPECT_EQ(read(target), "default_project_id: c\n");
  EXPECT_EQ(mode_of(target), 0600u);
  // Through the seam's fake as well: the temporary beside the target, renamed over it.
  qvtest::MemoryFileSystem fake;
  fake.put("/h/dotfiles/quorvanerc", "default_project_id: a\n", 0600);
  fake.put_link("/h/.quorvanerc", "dotfiles/quorvanerc");
  auto faked = Config::load("/h/.quorvanerc", env_, fake);
  ASSERT_TRUE(faked.ok());
  faked->set_string("default_project_id", "b");
  ASSERT_TRUE(faked->save().ok());
  EXPECT_EQ(fake.link("/h/.quorvanerc"), "dotfiles/quorvanerc");
  EXPECT_EQ(fake.content("/h/dotfiles/quorvanerc"), "default_project_id: b\n");
  // This listing includes nested paths, so it also shows that no temporary was left in dotfiles.
  EXPECT_EQ(fake.entries(),
            (std::vector<std::string>{"/h", "/h/.quorvanerc", "/h/dotfiles", "/h/dotfiles/quorvanerc"}));
}

TEST_F(ConfigFileTest, FailedSaveLeavesOldFileAndNoTemporary) {
  const std::string old_text = "keep: me\n";
  for (std::string op : {"create", "set_mode", "write", "close", "rename"}) {
    SCOPED_TRACE(op);
    write(file_, old_text, 0600);
    FaultyFileSystem faulty;
    auto cfg = Config::load(file_, env_, faulty);
    ASSERT_TRUE(cfg.ok());
    cfg->set_string("default_project_id", "new");
    // Set after the load, so the configuration is read normally and the save meets the failure.
    // The listing matters most for "rename", where the temporary is already complete and must
    // still be removed.
    faulty.fail_op = op;
    EXPECT_EQ(cfg->save().error(), "failed to write config: Input/output error (os error 5)\n");
    EXPECT_EQ(read(file_), old_text);
    EXPECT_EQ(entries(), std::vector<std::string>{".quorvanerc"});
    // The in-memory configuration is unchanged by the failure.
    EXPECT_EQ(cfg->get_string("default_project_id"), "new");
  }
}

// A config named by a descriptor is saved beside the file the descriptor's name gives; a file
// with no name left (deleted since it was opened, a memfd) is read but cannot be saved, and the
// failed save makes nothing, neither beside the name it once had nor where a memfd's link points.
TEST_F(ConfigFileTest, ADescriptorsFileIsSavedOnlyWhileItHasAName) {
  // Linux shows a memfd's link as "/memfd:name (deleted)", which looks like a path in the root
  // folder. A save that took this text for a real path would create a file there, and this scan
  // would find it.
  const auto root_entries = [] {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator("/")) {
      if (e.path().filename().string().rfind("memfd:qv-config-test", 0) == 0) out.push_back(e.path());
    }
    return out;
  };
  const struct {
    const char* name;
    std::function<int()> open;
    std::string error;  // empty: saved
  } cases[] = {
      {"a named file", [&] { return ::open(file_.c_str(), O_RDONLY | O_CLOEXEC); }, ""},
      {"a deleted file",
       [&] {
         // Unlinking leaves the open descriptor usable: the content stays readable until the last
         // reference is closed, though the file no longer has a name.
         const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
         ::unlink(file_.c_str());
         return fd;
       },
       "failed to write config: No such file or directory (os error 2)\n"},
      {"a memfd",
       [&] {
         ::unlink(file_.c_str());
         const int fd = ::memfd_create("qv-config-test", MFD_CLOEXEC);
         const std::string text = "a: 1\n";
         // The write leaves this descriptor's offset at the end of the text, and the load is still
         // expected to see the whole of it.
         EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
         return fd;
       },
       "failed to write config: No such file or directory (os error 2)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write(file_, "a: 1\n", 0644);
    const int fd = c.open();
    ASSERT_GE(fd, 0);
    // Has to come after the open and before the load; noted earlier, the descriptor would count as
    // the program's own, as in the next test.
    qv::note_started_descriptors();  // as if the program had been started with it
    auto cfg = Config::load("/dev/fd/" + std::to_string(fd), env_);
    ASSERT_TRUE(cfg.ok()) << cfg.error();
    EXPECT_EQ(cfg->get_string("a"), "1");
    cfg->set_string("default_project_id", "P");
    auto saved = cfg->save();
    ::close(fd);
    if (c.error.empty()) {
      EXPECT_TRUE(saved.ok()) << saved.error();
      EXPECT_EQ(read(file_), "a: 1\ndefault_project_id: P\n");
      EXPECT_EQ(entries(), std::vector<std::string>{".quorvanerc"});
    } else {
      EXPECT_EQ(saved.ok() ? "saved" : saved.error(), c.error);
      // The directory must be empty: the deleted name is not created again, and no temporary
      // remains beside it.
      EXPECT_EQ(entries(), std::vector<std::string>{});
    }
    EXPECT_EQ(root_entries(), std::vector<std::string>{});
  }
}

// A descriptor the program opened itself, not one it was started with, names no config however it
// is spelled: it loads as a missing file and its save fails as a save into a missing folder does,
// though it is open on a config file; that file is left as it was.
TEST_F(ConfigFileTest, ADescriptorOfTheProgramsOwnIsNoConfig) {
  write(file_, "a: 1\n", 0644);
  // Noted before the open, the reverse of the test above, so `own` is not among the descriptors
  // the program was started with.
  qv::note_started_descriptors();
  const int own = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(own, 0);
  const std::string n = std::to_string(own);
  // The same descriptor through both of its folders, and then used as if it were a folder itself.
  // The values stay empty although the file holds one entry, which shows that it was not read.
  for (const std::string& name : {"/dev/fd/" + n, "/proc/self/fd/" + n, "/dev/fd/" + n + "/c.yaml"}) {
    SCOPED_TRACE(name);
    auto cfg = Config::load(name, env_);
    ASSERT_TRUE(cfg.ok()) << cfg.error();
    EXPECT_EQ(cfg->values().size(), 0u);
    EXPECT_EQ(cfg->file_permissions(), std::nullopt);
    cfg->set_string("default_project_id", "P");
    auto saved = cfg->save();
    EXPECT_EQ(saved.ok() ? "saved" : saved.error(), "failed to write config: No such file or directory (os error 2)\n");
  }
  ::close(own);
  EXPECT_EQ(read(file_), "a: 1\n");
  EXPECT_EQ(entries(), std::vector<std::string>{".quorvanerc"});
}

TEST_F(ConfigFileTest, MissingDirectoryLoadsEmptyAndFailsToSave) {
  auto cfg = Config::load_from_path((dir_ / "absent" / "config.yaml").string(), env_);
  ASSERT_TRUE(cfg.ok());
  EXPECT_EQ(cfg->values().size(), 0u);
  cfg->set_string("default_project_id", "p");
  // The missing folder is not created by the load or by the save, so the save fails with the
  // system's not-found error.
  EXPECT_EQ(cfg->save().error(), "failed to write config: No such file or directory (os error 2)\n");
}

}  // namespace
}  // namespace config
