/*
 * Pins the exact bytes of the renderers and text helpers, since users and scripts see their
 * spacing, quoting and error texts. Most table cases go through table(), which hands the width
 * straight to render_table_at, so the terminal running the tests has no say in them. Width lookup
 * is tested first with fake probes built from lambdas, then with the system probe on a
 * pseudo-terminal and with no terminal at all. Some tests change process-wide state, namely
 * COLUMNS and file descriptors 0 and 1, and put it back before they end. The shell tests run real
 * shells and fail where one is not installed.
 */
#include "output.h"
#include "terminal_probe.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "support/binary_driver.h"

namespace output {
namespace {

// The check is an EXPECT, so a refused render marks the test as failed but still returns whatever
// text there is for the caller to compare. Leaving the width out means no wrapping.
std::string table(std::vector<std::string_view> headers, Rows rows, std::optional<std::uint16_t> width = std::nullopt) {
  std::string out;
  auto r = render_table_at(out, headers, rows, width);
  EXPECT_TRUE(r.ok());
  return out;
}

TEST(EscapeTerminalText, EscapesControlsAndBidiOverrides) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"a\r\nb", "a\\n\\nb"},
      {std::string("x\0y", 3), "x\\0y"},
      {"a\tb", "a\\tb"},
      {"\x1b[31mred", "\\u{1b}[31mred"},
      {"\x01\x1f\x7f", "\\u{1}\\u{1f}\\u{7f}"},
      {"\u0085\u009b", "\\u{85}\\u{9b}"},  // C1 controls, CSI among them
      {"\u061c\u200e\u200f", "\\u{61c}\\u{200e}\\u{200f}"},
      {"a\u202ab\u202ec", "a\\u{202a}b\\u{202e}c"},
      {"\u2066\u2069", "\\u{2066}\\u{2069}"},
      {"\u00a0caf\u00e9 \u65e5\u672c \u2028", "\u00a0caf\u00e9 \u65e5\u672c \u2028"},  // printable
      {"\u2065\u202f", "\u2065\u202f"},    // neighbours of the bidi ranges stay
      {"bad\xff\xc3", "bad\uFFFD\uFFFD"},  // never pass raw invalid bytes to the terminal
  };
  for (const auto& c : cases) EXPECT_EQ(escape_terminal_text(c.in), c.out) << c.in;
}

// Each shell a user may paste into reads the word back as the text, byte for byte.
TEST(ShellWord, PastedIntoShellsGivesTheTextBack) {
  // Each pair is the text and the word expected for it. The same pairs feed the shell runs below,
  // so a new row is checked both for its spelling and for how the shells read it.
  const std::pair<std::string, std::string> cases[] = {
      {"eyJvIjo1MH0=", "eyJvIjo1MH0="},
      {"azAZ09-._+/=:", "azAZ09-._+/=:"},
      {"x=1", "x=1"},
      {"-abc", "-abc"},
      {"--help", "--help"},
      {"", "''"},
      {"=ls", "'=ls'"},  // zsh: the path of `ls`
      {"==", "'=='"},
      {"a==ls", "'a==ls'"},  // zsh with magic_equal_subst: the path of `ls` after = and :
      {"a=x:=ls", "'a=x:=ls'"},
      {"x=:=ls", "'x=:=ls'"},
      {"a===", "'a==='"},
      {"eyJvIjo1MH0==", "eyJvIjo1MH0=="},  // padding: nothing follows the second =
      {"a=:=", "a=:="},
      {"a=~", "'a=~'"},  // bash: a home folder after = and :
      {"p=q:~", "'p=q:~'"},
      {"a=~root/x", "'a=~root/x'"},
      {"~", "'~'"},
      {"~root", "'~root'"},
      {"a~b", "'a~b'"},
      {"a b", "'a b'"},
      {"it's", R"('it'\''s')"},
      {"$(id)`id`\"\\", R"('$(id)`id`"\')"},
      {"#c", "'#c'"},
      {"c*", "'c*'"},
      {"\u00e9", "'\u00e9'"},
  };
  // Words are joined on one line, each after a space, while the expected output has one line per
  // text. The empty text must therefore come back as an empty line, which needs '' on the command
  // line: a bare nothing would not be an argument at all.
  std::string words;
  std::string expected;
  for (const auto& [text, word] : cases) {
    EXPECT_EQ(shell_word(text), word) << text;
    words += ' ' + shell_word(text);
    expected += text + '\n';
  }
  // zsh runs twice because magic_equal_subst makes it expand ~ and = inside words such as a=~ that
  // it otherwise leaves alone.
  const std::pair<const char*, std::string> shells[] = {
      {"/bin/sh", ""}, {"/bin/bash", ""}, {"/usr/bin/zsh", ""}, {"/usr/bin/zsh", "setopt magic_equal_subst; "}};
  for (const auto& [shell, options] : shells) {
    SCOPED_TRACE(std::string(shell) + " " + options);
    // A missing shell is a failure rather than a skip, yet the loop goes on so that the other
    // shells are still tried.
    if (access(shell, X_OK) != 0) {
      ADD_FAILURE() << shell << " is missing (scripts/deps.sh installs it)";
      continue;
    }
    qvtest::RunOptions run;
    run.program = shell;
    // printf repeats its format for each argument left over, so one run of the shell prints all
    // the words, one per line.
    run.args = {"-c", options + "printf '%s\\n'" + words};
    const auto pasted = qvtest::run_quorvane(run);
    EXPECT_EQ(pasted.exit_code, 0) << pasted.err;
    EXPECT_EQ(pasted.out, expected);
  }
}

TEST(ShellPositional, AnIdThatLooksLikeAnOptionFollowsTheEndOfOptions) {
  EXPECT_EQ(shell_positional("ep-1"), "ep-1");
  EXPECT_EQ(shell_positional("a b"), "'a b'");
  EXPECT_EQ(shell_positional("-x"), "-- -x");
  EXPECT_EQ(shell_positional("--help"), "-- --help");
  // The dash is looked for in the text, not in the quoted word: the shell strips the quotes, so
  // the command would still receive an argument that starts with a dash.
  EXPECT_EQ(shell_positional("-a b"), "-- '-a b'");
  EXPECT_EQ(shell_positional("-"), "-- -");
}

TEST(DisplayWidth, CountsTerminalColumns) {
  EXPECT_EQ(display_width("abc"), 3u);
  EXPECT_EQ(display_width("\u65e5\u672c"), 4u);
  EXPECT_EQ(display_width("e\u0301"), 1u);  // combining mark takes no column
  // One column matches the single U+FFFD that escape_terminal_text puts in place of an invalid
  // byte.
  EXPECT_EQ(display_width("\xff"), 1u);
}

TEST(RenderTable, ElevenCharacterExample) {
  // Each column has a blank on both sides and one more blank parts neighbours, so n columns cost
  // 3n - 1 besides their text. Here that is 5 + 2 + 4 = 11, the length of the rule.
  EXPECT_EQ(table({"ID", "Name"}, {{"a1", "x"}}),
            " ID   Name \n"
            "-----------\n"
            " a1   x    \n");
}

TEST(RenderTable, EmptyColumnIsStillOneWide) {
  // Empty cells are padded like others, trailing blanks included: A is 2 wide from "yy", B is 1,
  // and each line has 5 + 2 + 1 = 8 columns.
  EXPECT_EQ(table({"A", "B"}, {{"", "x"}, {"yy", ""}}),
            " A    B \n"
            "--------\n"
            "      x \n"
            " yy     \n");
}

TEST(RenderTable, NoRowsGivesMessage) {
  EXPECT_EQ(table({"ID"}, {}), "No records found\n");
  EXPECT_EQ(table({"ID"}, {}, 40), "No records found\n");
}

TEST(RenderTable, RowOfWrongWidthIsRefused) {
  // The bad row follows a good one, so the unchanged "kept" shows that a refused table leaves no
  // partial output behind.
  std::string out = "kept";
  std::vector<std::string_view> headers{"ID", "Name"};
  auto r = render_table_at(out, headers, {{"a1", "x"}, {"a2"}}, std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "table row does not match header width");
  EXPECT_EQ(out, "kept");
}

TEST(RenderTable, CellsAreEscapedHeadersMeasuredAsGiven) {
  // Widths are taken after escaping: the first cell becomes 6 columns and the second 9, giving 5 +
  // 6 + 9 = 20. Measuring the raw text would misalign the rows.
  EXPECT_EQ(table({"Name", "Note"}, {{"a\r\nb", "\u202e!"}}),
            " Name     Note      \n"
            "--------------------\n"
            " a\\n\\nb   \\u{202e}! \n");
}

TEST(RenderTable, WideCharactersPadByDisplayWidth) {
  EXPECT_EQ(table({"Name", "N"}, {{"\u65e5\u672c\u8a9e", "1"}, {"ab", "2"}}),
            " Name     N \n"
            "------------\n"
            " \u65e5\u672c\u8a9e   1 \n"
            " ab       2 \n");
}

TEST(RenderTable, WithoutWidthNothingWraps) {
  std::string longer(300, 'w');
  EXPECT_EQ(table({"Name"}, {{longer}}),
            " Name" + std::string(296, ' ') + " \n" + std::string(302, '-') + "\n " + longer + " \n");
}

TEST(RenderTable, WrapsAtSpacesToFitWidthIdColumnKept) {
  // ID keeps its 12 columns, and 30 - 5 - 12 leaves 13 for the description. "the quick brown"
  // would need 15, so the line breaks after "quick".
  std::string out = table({"ID", "Description"}, {{"id-000000001", "the quick brown fox jumps over"}}, 30);
  EXPECT_EQ(out,
            " ID             Description   \n"
            "------------------------------\n"
            " id-000000001   the quick     \n"
            "                brown fox     \n"
            "                jumps over    \n");
}

TEST(RenderTable, FitsWithoutChangeWhenWideEnough) {
  // 11 is exactly the natural width, the narrowest that needs no wrapping. A larger width does not
  // stretch the table.
  EXPECT_EQ(table({"ID", "Name"}, {{"a1", "x"}}, 11), table({"ID", "Name"}, {{"a1", "x"}}));
  EXPECT_EQ(table({"ID", "Name"}, {{"a1", "x"}}, 200), table({"ID", "Name"}, {{"a1", "x"}}));
}

TEST(RenderTable, LongWordIsCutAtColumnWidth) {
  // The margins leave 18 of the 20 columns. With no space to break at, the word is cut after "r",
  // its 18th letter.
  EXPECT_EQ(table({"Name"}, {{"abcdefghijklmnopqrstuvwxyz"}}, 20),
            " Name               \n"
            "--------------------\n"
            " abcdefghijklmnopqr \n"
            " stuvwxyz           \n");
}

TEST(RenderTable, WideCharactersWrapByDisplayWidth) {
  // 7 characters of width 2 in a column of 8: four, then three.
  EXPECT_EQ(table({"Name"}, {{"\u65e5\u672c\u8a9e\u30c6\u30ad\u30b9\u30c8"}}, 10),
            " Name     \n"
            "----------\n"
            " \u65e5\u672c\u8a9e\u30c6 \n"
            " \u30ad\u30b9\u30c8   \n");
}

TEST(RenderTable, WideCharactersNeverOverflowANarrowColumn) {
  const std::string path = "\u4e2d\u6587\u8def\u5f84";  // four double-width characters
  // Margins and gaps take 8 columns, ID 2 and N 1, so widths 11, 13 and 14 leave Path 0, 2 and 3.
  // A column does not shrink below one, which is why the first table comes out 12 wide, one more
  // than asked.
  const std::vector<std::string_view> headers = {"ID", "Path", "N"};
  // 11 columns leave the Path column one: no double-width character fits, each leaves a blank.
  EXPECT_EQ(table(headers, {{"r1", path, "1"}}, 11),
            " ID   P   N \n"
            "      a     \n"
            "      t     \n"
            "      h     \n"
            "------------\n"
            " r1       1 \n"
            "            \n"
            "            \n"
            "            \n");
  // A narrow character still shows; the marks that combine with a blanked character go with it.
  EXPECT_EQ(table({"ID", "P"}, {{"r1", "a\u4e2d\u0301b\u00e9"}}, 8),
            " ID   P \n"
            "--------\n"
            " r1   a \n"
            "        \n"
            "      b \n"
            "      \u00e9 \n");
  // Two columns and three: a character that does not fit at the end of a line moves on.
  EXPECT_EQ(table(headers, {{"r1", "a" + path, "1"}}, 13),
            " ID   Pa   N \n"
            "      th     \n"
            "-------------\n"
            " r1   a    1 \n"
            "      \u4e2d     \n"
            "      \u6587     \n"
            "      \u8def     \n"
            "      \u5f84     \n");
  // With three columns "a" and one wide character share the first line. After that each line holds
  // one wide character and a blank, since two would need four columns.
  EXPECT_EQ(table(headers, {{"r1", "a" + path, "1"}}, 14),
            " ID   Pat   N \n"
            "      h       \n"
            "--------------\n"
            " r1   a\u4e2d   1 \n"
            "      \u6587      \n"
            "      \u8def      \n"
            "      \u5f84      \n");
  // Every line of a narrowed table is exactly as wide as its rule.
  for (std::uint16_t width = 1; width <= 24; ++width) {
    // Unwrapped, this table needs 8 + 2 + 14 + 2 = 26 columns, so each width in the loop forces
    // narrowing. The last column holds a wide character too, so it can be squeezed like Path.
    const std::string out = table(headers, {{"r1", "x " + path + " \U0001f600y", "\u5f84"}}, width);
    // The header titles hold no dash, so the first one found starts the rule. Lines are compared
    // with the rule and not with the requested width, which the smallest tables cannot meet.
    const std::size_t rule = out.find('-');
    ASSERT_NE(rule, std::string::npos);
    const std::size_t rule_width = out.find('\n', rule) - rule;
    for (std::size_t at = 0; at < out.size();) {
      const std::size_t end = out.find('\n', at);
      EXPECT_EQ(display_width(std::string_view(out).substr(at, end - at)), rule_width) << width << "\n" << out;
      at = end + 1;
    }
  }
}

TEST(RenderTable, NarrowColumnsKeepTheirWidthWideOnesShareTheRest) {
  // 40 columns: 3 margins pairs and 2 gaps leave 32; "k" keeps 4 (its header "Kind"), the two
  // long ones share 28 as 14 each.
  std::string a = "alpha beta gamma delta epsilon";
  // The texts are 30 and 33 columns long, both above the equal share, so neither hands unused room
  // to the other.
  std::string b = "one two three four five six seven";
  EXPECT_EQ(table({"Kind", "A", "B"}, {{"k", a, b}}, 40),
            " Kind   A                B              \n"
            "----------------------------------------\n"
            " k      alpha beta       one two three  \n"
            "        gamma delta      four five six  \n"
            "        epsilon          seven          \n");
}

TEST(RenderTable, OnlyIdHeadersAreNeverWrapped) {
  struct Case {
    std::string_view header;
    bool id;
  };
  // A header counts as an ID column when it is "ID" or ends in " ID", with that exact case. "XID"
  // lacks the space and "Device Id" the capital, so both wrap.
  const Case cases[] = {{"ID", true},   {"Device ID", true},  {"Recording ID", true}, {"Identifier", false},
                        {"IDs", false}, {"Device Id", false}, {"XID", false},         {"ID Card", false}};
  const std::string value = "0123456789abcdefghij";  // 20 columns
  for (const auto& c : cases) {
    // Width 12 leaves 10 columns for a value of 20. A wrapped value is cut in two and cannot be
    // found whole; an ID column overflows the width and keeps it in one piece.
    std::string out = table({c.header}, {{value}}, 12);
    EXPECT_EQ(out.find(value) != std::string::npos, c.id) << c.header << "\n" << out;
  }
}

TEST(RenderTable, IdColumnsWiderThanTheWidthSqueezeTheOthers) {
  // The ID takes 20 columns, and 30 - 5 - 20 leaves Name 5, just enough for "hello".
  EXPECT_EQ(table({"Device ID", "Name"}, {{"dev-0123456789abcdef", "hello world"}}, 30),
            " Device ID              Name  \n"
            "------------------------------\n"
            " dev-0123456789abcdef   hello \n"
            "                        world \n");
}

// ---- width ----

struct ProbeCase {
  // No value stands for an unset COLUMNS, which differs from an empty one. In stty, no value means
  // the command could not be started, and in width it means the table is not wrapped.
  std::optional<std::string> columns;
  bool terminal;
  std::optional<TerminalProbe::SttyOutput> stty;
  std::optional<std::uint16_t> width;
};

TEST(TableWidth, ColumnsThenSttyThenNothing) {
  using S = TerminalProbe::SttyOutput;
  // A usable number lies between 1 and 65535, the most uint16_t holds; 70000 is refused and not
  // clamped. An unusable COLUMNS counts as unset, so "0" on a terminal still leads to stty. From
  // stty the second field is read and later ones are ignored, but a non-zero exit status discards
  // even well-formed text. The literal "\xff" "80" is split because the hex escape would otherwise
  // swallow the digits.
  const ProbeCase cases[] = {
      {" 120 ", false, std::nullopt, 120},
      {"+100", false, std::nullopt, 100},
      {"\u00a0\u3000 90\t\n", false, std::nullopt, 90},  // Unicode white space trimmed
      {"65535", false, std::nullopt, 65535},
      {"0", false, std::nullopt, std::nullopt},
      {"abc", false, std::nullopt, std::nullopt},
      {"70000", false, std::nullopt, std::nullopt},
      {"-5", false, std::nullopt, std::nullopt},
      {"1 2", false, std::nullopt, std::nullopt},
      {"", false, std::nullopt, std::nullopt},
      {"\xff"
       "80",
       false, std::nullopt, std::nullopt},
      {std::nullopt, false, S{0, "50 132\n"}, std::nullopt},  // no terminal: stty not asked
      {"0", true, S{0, "50 132\n"}, 132},
      {std::nullopt, true, S{0, "50 132\n"}, 132},
      {std::nullopt, true, S{0, "50\n"}, 80},
      {std::nullopt, true, S{0, "50 0\n"}, 80},
      {std::nullopt, true, S{0, "50 wide\n"}, 80},
      {std::nullopt, true, S{0, "50 70000\n"}, 80},
      {std::nullopt, true, S{0, "50 +90 7\n"}, 90},
      {std::nullopt, true, S{0, "\xff 90\n"}, 80},
      {std::nullopt, true, S{1, "50 132\n"}, 80},
      {std::nullopt, true, S{-1, "50 132\n"}, 80},
      {std::nullopt, true, std::nullopt, 80},  // stty could not be started
      {"100", true, S{0, "50 132\n"}, 100},
  };
  for (const auto& c : cases) {
    int stty_calls = 0;
    // The lambdas are, in order, the COLUMNS lookup, the terminal check and the stty call. They
    // capture locals by reference, so the probe must not outlive this pass of the loop.
    TerminalProbe probe{[&] { return c.columns; }, [&] { return c.terminal; },
                        [&] {
                          ++stty_calls;
                          return c.stty;
                        }};
    EXPECT_EQ(table_width(probe), c.width) << c.columns.value_or("(unset)");
    if (!c.terminal) {
      EXPECT_EQ(stty_calls, 0);
    }
  }
}

TEST(TableWidth, ColumnsWinsWithoutAskingStty) {
  int stty_calls = 0;
  TerminalProbe probe{[] { return std::optional<std::string>("100"); }, [] { return true; },
                      [&] {
                        ++stty_calls;
                        return std::optional<TerminalProbe::SttyOutput>();
                      }};
  // If stty were asked, this probe would give nothing and the result would be 80, so 100 can only
  // come from COLUMNS.
  EXPECT_EQ(table_width(probe), 100);
  EXPECT_EQ(stty_calls, 0);
}

TEST(RenderTable, UsesTheProbeOnceAndWraps) {
  int columns_calls = 0;
  // render_table takes no probe argument, so the counting probe is put in place for this scope.
  ScopedTerminalProbe scoped(TerminalProbe{[&] {
                                             ++columns_calls;
                                             return std::optional<std::string>("30");
                                           },
                                           [] { return false; },
                                           [] { return std::optional<TerminalProbe::SttyOutput>(); }});
  std::vector<std::string_view> headers{"ID", "Description"};
  Rows rows{{"id-000000001", "the quick brown fox jumps over"}};
  std::string out;
  ASSERT_TRUE(render_table(out, headers, rows).ok());
  // table() passes its width directly and does not consult the probe, so this comparison leaves
  // the count at one.
  EXPECT_EQ(out, table({"ID", "Description"}, rows, 30));
  EXPECT_EQ(columns_calls, 1);
  std::string empty;
  ASSERT_TRUE(render_table(empty, headers, {}).ok());
  EXPECT_EQ(columns_calls, 2);  // the width is looked up even for an empty list
}

// A real pseudo-terminal on standard input and output, so the system probe runs `stty size`.
class PseudoTerminal : public ::testing::Test {
 protected:
  // The slave side can be opened only after grantpt and unlockpt. O_NOCTTY keeps the test process
  // from taking the terminal as its controlling one. A failed ASSERT here skips the test body but
  // not TearDown.
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave_, 0);
    winsize ws{};
    ws.ws_row = 50;
    // 132 differs from the fallback of 80, so a passing test proves that the size was really read.
    ws.ws_col = 132;
    ASSERT_EQ(ioctl(slave_, TIOCSWINSZ, &ws), 0);
  }
  void TearDown() override {
    // Descriptors start at -1, so a SetUp that stopped halfway closes just what it opened.
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  // Runs f with fds 0 and 1 on the terminal, then puts them back.
  template <typename F>
  void on_terminal(F f) {
    // The originals are duplicated first because dup2 closes what 0 and 1 referred to. While f
    // runs, standard output goes to the pseudo-terminal, so callers store results in f and check
    // them afterwards.
    int saved_in = dup(0), saved_out = dup(1);
    dup2(slave_, 0);
    dup2(slave_, 1);
    f();
    dup2(saved_in, 0);
    dup2(saved_out, 1);
    close(saved_in);
    close(saved_out);
  }
  int master_ = -1;
  int slave_ = -1;
};

TEST_F(PseudoTerminal, SttySizeGivesTheTerminalColumns) {
  std::optional<TerminalProbe::SttyOutput> stty;
  std::optional<std::uint16_t> width;
  const char* columns = std::getenv("COLUMNS");
  // The value is copied because the pointer from getenv may no longer be valid once the
  // environment changes.
  std::optional<std::string> saved_columns = columns ? std::optional<std::string>(columns) : std::nullopt;
  // A usable COLUMNS would win, and stty would not decide the width.
  unsetenv("COLUMNS");
  on_terminal([&] {
    stty = system_terminal_probe().stty_size();
    width = table_width(system_terminal_probe());
  });
  // Restored ahead of the ASSERT below, which returns from the test at once when it fails.
  if (saved_columns) setenv("COLUMNS", saved_columns->c_str(), 1);
  ASSERT_TRUE(stty.has_value());
  EXPECT_EQ(stty->exit_status, 0);
  EXPECT_EQ(stty->stdout_text, "50 132\n");
  EXPECT_EQ(width, 132);
}

TEST(SystemProbe, NotATerminalGivesNoWidth) {
  // Under the test runner stdout is a pipe or file; with COLUMNS unusable nothing wraps.
  if (isatty(1)) GTEST_SKIP() << "stdout is a terminal";
  const char* columns = std::getenv("COLUMNS");
  std::optional<std::string> saved = columns ? std::optional<std::string>(columns) : std::nullopt;
  // "0" is unusable, so the lookup moves on to the terminal check, which fails here and ends it
  // without a width.
  setenv("COLUMNS", "0", 1);
  EXPECT_EQ(table_width(system_terminal_probe()), std::nullopt);
  setenv("COLUMNS", " 77 ", 1);
  EXPECT_EQ(table_width(system_terminal_probe()), 77);
  // The checks above are EXPECTs, so this is reached even when they fail. A variable that was
  // unset is removed again and not left at 77.
  if (saved) {
    setenv("COLUMNS", saved->c_str(), 1);
  } else {
    unsetenv("COLUMNS");
  }
}

// ---- CSV ----

TEST(RenderCsv, QuotesOnlyWhenNeeded) {
  std::vector<std::string_view> headers{"ID", "Note"};
  // Commas, double quotes and line breaks force quoting, and inner quotes are doubled. Padding
  // blanks and empty fields stay bare. Unlike table cells, control and bidirectional characters
  // pass through unchanged, because CSV carries the data itself.
  Rows rows{{"a1", "plain"}, {"a2", "has,comma"},          {"a3", "say \"hi\""}, {"a4", "a\r\nb"},
            {"a5", ""},      {"a6", "\u202e rtl \x1b[0m"}, {"a7", " padded "},   {"a8", "line\n"}};
  std::string out;
  ASSERT_TRUE(render_csv(out, headers, rows).ok());
  EXPECT_EQ(out,
            "ID,Note\n"
            "a1,plain\n"
            "a2,\"has,comma\"\n"
            "a3,\"say \"\"hi\"\"\"\n"
            "a4,\"a\r\nb\"\n"
            "a5,\n"
            "a6,\u202e rtl \x1b[0m\n"
            "a7, padded \n"
            "a8,\"line\n\"\n");
}

TEST(RenderCsv, LoneEmptyFieldIsQuotedAndNoRowsIsHeaderOnly) {
  std::vector<std::string_view> headers{"Name"};
  std::string out;
  // Written bare, a lone empty field would be a blank line, which many CSV readers skip, losing
  // the row. With two or more columns the comma already marks the record.
  ASSERT_TRUE(render_csv(out, headers, {{""}, {"x"}}).ok());
  EXPECT_EQ(out, "Name\n\"\"\nx\n");
  std::string none;
  std::vector<std::string_view> two{"ID", "Name"};
  ASSERT_TRUE(render_csv(none, two, {}).ok());
  EXPECT_EQ(none, "ID,Name\n");
}

TEST(RenderCsv, RaggedRowIsRefused) {
  std::vector<std::string_view> headers{"ID", "Name"};
  struct Case {
    Rows rows;
    std::string error;
  };
  // The header counts as the first record, so a short first row is already measured against its 2
  // fields. In the other case a good row comes first, and the output must still be empty.
  const Case cases[] = {
      {{{"a", "b"}, {"a", "b", "c"}}, "CSV error: found record with 3 fields, but the previous record has 2 fields"},
      {{{"a"}}, "CSV error: found record with 1 fields, but the previous record has 2 fields"},
  };
  for (const auto& c : cases) {
    std::string out;
    auto r = render_csv(out, headers, c.rows);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(out, "");
  }
}

// ---- JSON ----

struct Pair {
  std::string zeta;
  json::Any alpha;
  // Fields are written in the order listed here, so zeta precedes alpha although the alphabet says
  // otherwise.
  static constexpr auto json_fields() {
    return json::record<Pair>("Pair", json::field("zeta", &Pair::zeta), json::field("alpha", &Pair::alpha));
  }
};

TEST(RenderJson, CompactWithLineFeed) {
  std::string out;
  // The parsed object has "b" before "a" and comes out sorted, while the record keeps its own
  // order. U+202E is written as it is, but the control character 0x1b must be escaped in JSON.
  ASSERT_TRUE(render_json(out, Pair{"z\u202e\x1b", json::Any::parse(R"([1.5,null,{"b":1e20,"a":"\n"}])")}).ok());
  EXPECT_EQ(out, "{\"zeta\":\"z\u202e\\u001b\",\"alpha\":[1.5,null,{\"a\":\"\\n\",\"b\":1e20}]}\n");
}

TEST(RenderJson, InvalidUtf8IsAnError) {
  std::string out = "kept";
  auto r = render_json(out, Pair{"ok\xff", nullptr});
  ASSERT_FALSE(r.ok());
  // The offset counts from zero within the text value: "o" is 0, "k" is 1 and the invalid byte is
  // 2. The output stays "kept" because render_json writes to a local string and appends it only
  // when the writer reports no fault.
  EXPECT_EQ(r.error(), "invalid UTF-8 in a text value at byte 2");
  EXPECT_EQ(out, "kept");
}

}  // namespace
}  // namespace output
