// The commands the program prints for a person to paste, pasted into bash and into zsh with
// magic_equal_subst: each sends what the same command typed with its id as the id sends, whatever
// the id looks like to a shell or to the command line's parser, and runs nothing else.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "api/url.h"
#include "support/binary_driver.h"
#include "support/fake_platform.h"

namespace {

using qvtest::Reply;

// dump() gives a JSON string literal with its quotes included, so scripts splice it bare into a
// reply body, and an id holding a quote or backslash would still leave valid JSON.
std::string quoted(const std::string& text) { return nlohmann::json(text).dump(); }

// The text between `open` and the next `close` after it, or nothing.
std::optional<std::string> between(const std::string& text, const std::string& open, const std::string& close) {
  // The search for `close` starts past the end of `open`, so the two may be the same marker: with
  // a backtick for both, the text between the first pair is returned.
  const std::size_t start = text.find(open);
  if (start == std::string::npos) return std::nullopt;
  const std::size_t end = text.find(close, start + open.size());
  if (end == std::string::npos) return std::nullopt;
  return text.substr(start + open.size(), end - start - open.size());
}

// One way to make the program print a hint. The test calls `script` to set up the replies, runs
// `args`, cuts the command out of stderr between `open` and `close`, and compares its effect with
// a run of `meant`.
struct Hint {
  std::string name;
  // Scripts the platform for a run that prints the hint for `id`.
  std::function<void(qvtest::FakePlatform&, const std::string& id, const std::string& path_id)> script;
  // Where the id first appears in the platform's reply, as for an add, the function ignores its
  // argument; where the command acts on an existing item, the id goes into the arguments.
  std::function<std::vector<std::string>(const std::string& id)> args;
  bool stdout_closed = false;
  std::string open, close;  // around the command in the hint
  // The command the hint says to run, typed with the id as its id.
  std::function<std::vector<std::string>(const std::string& id)> meant;
};

// Keeps the method and target in the order the platform lists them; bodies and headers are not
// compared.
std::vector<std::string> requests_of(const qvtest::FakePlatform& platform) {
  std::vector<std::string> lines;
  for (const auto& r : platform.requests()) lines.push_back(r.method + " " + r.target);
  return lines;
}

TEST(PastedHintsE2E, EachHintPastedIntoAShellSendsWhatItsCommandSendsForTheId) {
  // Builds the script for a token creation: `fields` holds the JSON members that follow the id,
  // without braces. The inner lambda copies both strings, because it is stored in the table and
  // runs after these parameters are gone.
  auto created_token = [](std::string path, std::string fields) {
    return [path, fields](qvtest::FakePlatform& p, const std::string& id, const std::string&) {
      p.on("POST", path, Reply::json(200, R"({"id":)" + quoted(id) + "," + fields + "}"));
    };
  };
  // Has no token member, which gives the row with the value missing; the site token rows about an
  // undelivered value append one.
  const std::string site_token = R"("siteId":"s1","createdAt":"c")";
  // In `meant`, the `--` ends the options, so ids such as -x and --help are taken as ids there.
  const std::vector<Hint> hints = {
      {"automations runs add",
       [](auto& p, const std::string& id, const std::string&) {
         p.on("POST", "/v1/automations/runs", Reply::json(201, R"({"id":)" + quoted(id) + "}"));
       },
       [](const std::string&) { return std::vector<std::string>{"automations", "runs", "add", "a1"}; }, false,
       "\nRun ", " to follow its progress.",
       [](const std::string& id) { return std::vector<std::string>{"automations", "runs", "get", "--", id}; }},
      {"layouts delete",
       [](auto& p, const std::string&, const std::string& path_id) {
         p.on("DELETE", "/v1/layouts/" + path_id, Reply::empty(200));
       },
       [](const std::string& id) { return std::vector<std::string>{"layouts", "delete", "--", id}; }, false,
       "Restore it with ", "\n",
       [](const std::string& id) { return std::vector<std::string>{"layouts", "restore", "--", id}; }},
      {"site-tokens add, value missing", created_token("/v1/site-tokens", site_token),
       [](const std::string&) { return std::vector<std::string>{"site-tokens", "add", "--site-id", "s1"}; }, false,
       "`", "`", [](const std::string& id) { return std::vector<std::string>{"site-tokens", "delete", "--", id}; }},
      {"site-tokens add, value not delivered", created_token("/v1/site-tokens", site_token + R"(,"token":"qvst_S")"),
       [](const std::string&) { return std::vector<std::string>{"site-tokens", "add", "--site-id", "s1"}; }, true, "`",
       "`", [](const std::string& id) { return std::vector<std::string>{"site-tokens", "delete", "--", id}; }},
      {"device-tokens add, value not delivered",
       created_token("/v1/device-tokens",
                     R"("projectId":"p","enabled":true,"preapproved":false,"createdAt":"c","token":"qvdt_S")"),
       [](const std::string&) { return std::vector<std::string>{"device-tokens", "add"}; }, true, "`", "`",
       [](const std::string& id) { return std::vector<std::string>{"device-tokens", "delete", "--", id}; }},
      {"site-notification-tokens add, value not delivered",
       created_token("/v1/site-inbox-notification-tokens", site_token + R"(,"token":"qvsbn_S")"),
       [](const std::string&) {
         return std::vector<std::string>{"site-notification-tokens", "add", "--site-id", "s1"};
       },
       true, "`", "`",
       [](const std::string& id) {
         return std::vector<std::string>{"site-notification-tokens", "delete", "--", id};
       }},
      {"datasets add",
       [](auto& p, const std::string& id, const std::string&) {
         p.on("POST", "/v1/datasets", Reply::json(200, R"({"id":)" + quoted(id) + R"(,"added":1})"));
       },
       [](const std::string&) {
         return std::vector<std::string>{"datasets", "add", "--name", "N", "--project-id", "p", "--episode-id", "e1"};
       },
       false, "\nRun ", " to commit the draft",
       [](const std::string& id) { return std::vector<std::string>{"datasets", "commit", "--", id}; }},
      {"episodes edit, conflict",
       [](auto& p, const std::string& id, const std::string& path_id) {
         p.on("PATCH", "/v1/episodes/" + path_id,
              Reply::json(409, R"({"error":"conflict","conflicts":[{"id":)" + quoted(id) + R"(,"currentVersion":4}]})"));
       },
       [](const std::string& id) {
         // The edit applies to version 3 while the reply reports version 4 as current, so the
         // scripted 409 fits the arguments.
         return std::vector<std::string>{"episodes", "edit", "--start", "2024-01-01", "--applies-to-version", "3",
                                         "--", id};
       },
       false, "\nRun ", " to see its latest version.",
       [](const std::string& id) { return std::vector<std::string>{"episodes", "get", "--", id}; }},
      {"datasets download, recordings missing",
       [](auto& p, const std::string& id, const std::string& path_id) {
         // Three replies lead up to the hint: the dataset, its version list with version 2 as the
         // sole entry, and that version's episodes, whose one entry lacks recordings. The 2 in
         // `meant` is this version number, so the two must change together.
         const std::string dataset = "/v1/datasets/" + path_id;
         p.on("GET", dataset,
              Reply::json(200, R"({"id":)" + quoted(id) + R"(,"projectId":"p","name":"N","createdAt":"c",)"
                                                          R"("updatedAt":"u"})"));
         p.on("GET", dataset + "/versions", Reply::json(200, R"({"versions":[{"versionNumber":2,"committedAt":"t"}]})"));
         p.on("GET", dataset + "/versions/2/episodes",
              Reply::json(200, R"({"episodes":[{"addedAt":"a","addedInVersion":1,"hasMissingRecordings":true,)"
                               R"("episode":{"id":"e","version":1,"latestVersion":1,"projectId":"p",)"
                               R"("startTime":"2023-11-14T22:13:20Z","endTime":"2023-11-14T23:13:25Z",)"
                               R"("createdAt":"c"}}]})"));
       },
       [](const std::string& id) { return std::vector<std::string>{"datasets", "download", "--", id}; }, false,
       "List them with: ", "\n",
       [](const std::string& id) {
         return std::vector<std::string>{"datasets", "episodes", "list",          "--version",
                                         "2",        "--has-missing-recordings", "--",           id};
       }},
  };
  // A plain id, ids a parser reads as options, and ids a shell would split, run or expand.
  const std::string ids[] = {"r1", "-x", "--help", "-a b'c", "t1;$(touch ran)", "a==ls"};
  // zsh with magic_equal_subst reads the "=ls" after an "=" as the path of `ls`.
  const std::pair<std::string, std::string> shells[] = {{"/bin/bash", ""},
                                                         {"/usr/bin/zsh", "setopt magic_equal_subst\n"}};
  qvtest::FakePlatform platform;
  for (const Hint& hint : hints) {
    for (const std::string& id : ids) {
      SCOPED_TRACE(hint.name + ": " + id);
      platform.clear();
      hint.script(platform, id, url::encode_path_segment(id));
      qvtest::RunOptions shown = qvtest::against_platform(platform.base_url(), hint.args(id));
      if (hint.stdout_closed) shown.stdout_fd = -1;
      // The exit code is left unchecked, since a row may end in an error on purpose, such as the
      // conflict; the hint on stderr is what counts.
      const auto printed = qvtest::run_quorvane(shown);
      const auto command = between(printed.err, hint.open, hint.close);
      // ASSERT rather than EXPECT: the lines below dereference `command`, so the test must end
      // here when the markers are not found.
      ASSERT_TRUE(command.has_value()) << printed.err;
      ASSERT_TRUE(command->starts_with("quorvane ")) << *command;

      platform.clear_log();
      const auto typed = qvtest::run_quorvane(qvtest::against_platform(platform.base_url(), hint.meant(id)));
      const auto typed_requests = requests_of(platform);
      // Without this, a typed and a pasted command that both send nothing, for instance by
      // printing help, would compare equal.
      ASSERT_FALSE(typed_requests.empty()) << typed.err;

      for (const auto& [shell, options] : shells) {
        SCOPED_TRACE(shell + " " + options);
        platform.clear_log();
        // A new directory for each shell, so a file left by one cannot be blamed on the next. It
        // is made here, not by run_quorvane, because it is looked into after the run has returned.
        qvtest::TempDir home;
        qvtest::RunOptions pasted = qvtest::against_platform(platform.base_url(), {});
        pasted.program = shell;
        pasted.home = home.path();
        // The shell works in HOME, so a relative `touch ran` would land there. The function stands
        // in for the installed program and passes its arguments on unchanged; the binary's path
        // comes through the environment and needs no quoting. The newline gives the hint a line of
        // its own.
        pasted.args = {"-c", options + "cd \"$HOME\" && quorvane() { \"$QV_BINARY\" \"$@\"; }\n" + *command};
        pasted.env["QV_BINARY"] = qvtest::quorvane_binary();
        const auto ran = qvtest::run_quorvane(pasted);
        // The id t1;$(touch ran) creates this file if the shell expands it.
        EXPECT_FALSE(std::filesystem::exists(home.file("ran"))) << *command;
        EXPECT_EQ(requests_of(platform), typed_requests) << *command << "\n" << ran.err;
        EXPECT_EQ(ran.exit_code, typed.exit_code) << *command << "\n" << ran.err;
        EXPECT_EQ(ran.err, typed.err) << *command;
      }
    }
  }
}

}  // namespace
