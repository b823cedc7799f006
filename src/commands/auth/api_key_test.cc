/*
 * Runs configure_api_key against scripted input, an in-memory output and a temporary home
 * directory, then checks the outcome, the prompt and the credential file. The fixture owns all of
 * these, and its run() hands them over, so a test sets up the members first and calls run() after.
 * State carries over between calls within one test, which is why the table tests reset the reader
 * for each row. The last test covers first_word on its own.
 */
#include "commands/auth/api_key.h"

#include <sys/stat.h>

#include <filesystem>
#include <map>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/io.h"
#include "support/binary_driver.h"
#include "support/map_environment.h"

namespace auth {
namespace {

using qvtest::MapEnvironment;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kDefaultBase[] = "https://api.example.test";

// Scripted input, served through read(): "" is the end of input, `endless` repeats `line` forever.
class ScriptedReader : public cli::InputReader {
 public:
  // Serves at most `size` bytes and moves `taken` on, so a long line spans several calls and a
  // finished one returns 0. When endless, the index wraps around: for "k" every byte is `k`. An
  // empty line is excluded there because the remainder by 0 is undefined.
  qv::Result<std::size_t, std::error_code> read(char* buf, std::size_t size) override {
    // Counted before the error check, so a failed read also shows up in `reads`.
    ++reads;
    if (error) return qv::fail(std::make_error_code(*error));
    std::size_t n = 0;
    while (n < size && (endless ? !line.empty() : taken < line.size())) {
      buf[n++] = line[taken++ % line.size()];
    }
    return n;
  }
  // Present because the interface needs it. A call fails the test, since reading a whole line
  // would bypass the length limit.
  qv::Result<std::optional<std::string>, std::error_code> read_line() override {
    ADD_FAILURE() << "a prompt reads no unbounded line";
    return std::optional<std::string>();
  }
  std::string line;
  bool endless = false;
  std::optional<std::errc> error;
  std::size_t taken = 0;  // bytes read so far
  int reads = 0;
};

class MemoryWriter : public cli::OutputWriter {
 public:
  // A failing write adds nothing to `text`.
  qv::Result<void, std::error_code> write_all(std::string_view bytes) override {
    if (fail) return qv::fail(std::make_error_code(std::errc::broken_pipe));
    text += bytes;
    return {};
  }
  qv::Result<void, std::error_code> flush() override { return {}; }
  std::string text;
  bool fail = false;
};

class ConfigureApiKeyTest : public ::testing::Test {
 protected:
  ConfigureApiKeyTest() {
    // Puts the default `.quorvanerc` into the temporary directory, not the real home of whoever
    // runs the tests.
    environment_.vars["HOME"] = home_.path();
    env_.default_base_url = kDefaultBase;
    // Held by pointer, so a later change to `environment_.vars` reaches the next run().
    env_.environment = &environment_;
  }
  cli::Outcome run(ConfigureApiKeyArgs args) { return configure_api_key(args, globals_, in_, out_, env_); }
  std::string rc() const { return home_.file(".quorvanerc"); }

  qvtest::TempDir home_;
  MapEnvironment environment_;
  ApiKeyEnvironment env_;
  GlobalOptions globals_;
  ScriptedReader in_;
  MemoryWriter out_;
};

TEST_F(ConfigureApiKeyTest, KeyFromTheCommandLineIsSavedWithoutAPrompt) {
  // An existing file shows the merge: the unrelated project line survives, the token is replaced
  // where it stands, and the two new keys are added at the end.
  home_.write(".quorvanerc", "default_project_id: p-1\nbearer_token: old\n");
  cli::Outcome outcome = run({std::string("qvk_s3cret"), std::nullopt});
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.stdout_text + outcome.stderr_text + out_.text, "");
  // No read at all proves that the option suppressed the prompt.
  EXPECT_EQ(in_.reads, 0);
  EXPECT_EQ(home_.read(".quorvanerc"), "default_project_id: p-1\nbearer_token: qvk_s3cret\nauth_type: 2\nbase_url: " +
                                           std::string(kDefaultBase) + "\n");
  struct stat st {};
  ASSERT_EQ(::stat(rc().c_str(), &st), 0);
  // The mask drops the file type bits; what remains must let the owner alone read and write.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Also covers a config path given explicitly, which the prompt has to name, and an http URL, which
// is accepted for localhost.
TEST_F(ConfigureApiKeyTest, EmptyOptionPromptsAndKeepsTheFirstWord) {
  globals_.config_path = home_.file("custom.yaml");
  in_.line = "  qvk_first  second\nnext line\n";
  cli::Outcome outcome = run({std::string(), std::string("http://localhost:8080/prefix")});
  EXPECT_EQ(outcome.exit_code, 0) << outcome.stderr_text;
  EXPECT_EQ(out_.text, "Enter an API key (will be written to " + home_.file("custom.yaml") + "):\n");
  // The reader stands just behind the first line break, so whatever follows is left for others to
  // read.
  EXPECT_EQ(in_.line.substr(in_.taken), "next line\n") << "only the key's line is read";
  EXPECT_EQ(home_.read("custom.yaml"),
            "auth_type: 2\nbase_url: http://localhost:8080/prefix\nbearer_token: qvk_first\n");
  // The key must not turn up in the prompt or in any message.
  EXPECT_THAT(outcome.stdout_text + outcome.stderr_text + out_.text, Not(HasSubstr("qvk_first")));
}

// The fourth row holds white space outside ASCII, which counts as a blank line too. The last row
// is not valid UTF-8 and must be refused, not saved in part.
TEST_F(ConfigureApiKeyTest, InputThatGivesNoKey) {
  struct Case {
    std::string line;
    std::optional<std::errc> error;
    std::string stderr_text;
  } cases[] = {
      {"", std::nullopt, "failed to read input: EOF\n"},
      {"   \t \n", std::nullopt, "failed to read input: unexpected newline\n"},
      {"\n", std::nullopt, "failed to read input: unexpected newline\n"},
      {"\xe3\x80\x80\xc2\xa0\n", std::nullopt, "failed to read input: unexpected newline\n"},
      {"", std::errc::io_error, "failed to read input: Input/output error (os error 5)\n"},
      {"k\xff\n", std::nullopt, "failed to read input: stream did not contain valid UTF-8\n"},
  };
  for (const Case& c : cases) {
    in_.line = c.line;
    in_.error = c.error;
    // One reader serves every row, so it has to be rewound.
    in_.taken = 0;
    cli::Outcome outcome = run({});
    EXPECT_EQ(outcome.stderr_text, c.stderr_text) << c.line;
    EXPECT_EQ(outcome.exit_code, 1);
    // A refused key must not leave even a partly filled file behind.
    EXPECT_FALSE(home_.read(".quorvanerc").has_value());
  }
}

// 16384 bytes is the last accepted length, with or without a line ending. A leading space counts
// towards it, so " " plus the longest key is refused even though the key alone would fit.
TEST_F(ConfigureApiKeyTest, KeyIsReadToABoundedLength) {
  const std::string longest(16384, 'k');
  const std::string too_long = "failed to read input: the API key is longer than 16384 bytes\n";
  struct Case {
    std::string line;
    bool endless;
    std::string stderr_text;  // empty when the key is saved
  } cases[] = {
      {longest + "\n", false, ""},
      {longest + "\r\n", false, ""},
      {longest, false, ""},
      {longest + "k\n", false, too_long},
      {longest + "k", false, too_long},
      {" " + longest + "\n", false, too_long},
      {"k", true, too_long},
      {std::string(1, '\0'), true, too_long},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.size());
    in_.line = c.line;
    in_.endless = c.endless;
    in_.taken = 0;
    // Without this, a file saved by an earlier row could make a refused row look as if it had
    // saved.
    std::filesystem::remove(rc());
    cli::Outcome outcome = run({});
    EXPECT_EQ(outcome.stderr_text, c.stderr_text);
    // The 2 leaves room for "\r\n". For endless input this bound shows that reading stops soon
    // after the limit.
    EXPECT_LE(in_.taken, longest.size() + 2);
    if (c.stderr_text.empty()) {
      EXPECT_EQ(outcome.exit_code, 0);
      // The line break right behind the key proves that no carriage return was saved with it.
      EXPECT_THAT(home_.read(".quorvanerc").value_or(""), HasSubstr("bearer_token: " + longest + "\n"));
    } else {
      EXPECT_EQ(outcome.exit_code, 1);
      EXPECT_FALSE(home_.read(".quorvanerc").has_value());
    }
  }
}

// Every case must end before input is read; the one count of reads at the end covers them all.
TEST_F(ConfigureApiKeyTest, FailuresBeforeTheKeyIsAsked) {
  cli::Outcome outcome = run({std::nullopt, std::string("http://example.test")});
  EXPECT_EQ(outcome.stderr_text,
            "Configuration failed: unsupported API base URL http://example.test; use https, or http "
            "for localhost\n");
  outcome = run({std::nullopt, std::string("api.example.test")});
  EXPECT_EQ(outcome.stderr_text, "Configuration failed: invalid API base URL: relative URL without a base\n");

  // The URL is fine here, so the run gets as far as writing the prompt and fails there.
  out_.fail = true;
  outcome = run({});
  EXPECT_EQ(outcome.stderr_text, "failed to write prompt: Broken pipe (os error 32)\n");
  out_.fail = false;

  // A YAML list where a mapping is needed. The key is given, so only the loading step can stop the
  // run.
  home_.write(".quorvanerc", "- a\n");
  outcome = run({std::string("k"), std::nullopt});
  EXPECT_EQ(outcome.stderr_text, "failed to parse config " + rc() + ": expected a YAML mapping\n");

  // With no HOME and no config path there is nowhere to save, even though a key was given.
  environment_.vars.clear();
  outcome = run({std::string("k"), std::nullopt});
  EXPECT_EQ(outcome.stderr_text,
            "Configuration failed: cannot locate the config file because HOME (or USERPROFILE on "
            "Windows) is not set; pass --config\n");
  EXPECT_EQ(in_.reads, 0);
  // The file that could not be parsed is left as it was, not replaced by a fresh one.
  EXPECT_EQ(home_.read(".quorvanerc"), "- a\n");
}

TEST_F(ConfigureApiKeyTest, SaveFailureIsReportedWithoutItsLineBreak) {
  // The parent directory does not exist, so loading passes and the failure comes only when saving.
  globals_.config_path = home_.file("no-such-dir/rc");
  cli::Outcome outcome = run({std::string("k"), std::nullopt});
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(outcome.stderr_text,
            "Configuration failed: failed to write config: No such file or directory (os error 2)\n");
}

TEST(FirstWord, SplitsAtUnicodeWhiteSpace) {
  EXPECT_EQ(first_word("  abc  def\n"), "abc");
  EXPECT_EQ(first_word("abc"), "abc");
  // The multi-byte letter stays inside the word, while the multi-byte spaces on both sides end it,
  // so the split goes by character and not by byte.
  EXPECT_EQ(first_word("\xe3\x80\x80k\xc3\xa9y\xc2\xa0rest"), "k\xc3\xa9y");
  EXPECT_EQ(first_word("\r\n"), "");
  EXPECT_EQ(first_word(""), "");
}

}  // namespace
}  // namespace auth
