#include "cli/refusals.h"

#include <gtest/gtest.h>

#include "cli/kit.h"

namespace cli {
namespace {

using api::ApiError;

void expect_refused(const Outcome& o, const std::string& err) {
  EXPECT_EQ(o.stdout_text, "");
  EXPECT_EQ(o.stderr_text, err);
  EXPECT_EQ(o.exit_code, 1);
}

TEST(Refusals, LinesOfTheLocalChecks) {
  expect_refused(nothing_to_update(), "Nothing to update\n");
  expect_refused(empty_refusal("--name"), "--name cannot be empty\n");
  expect_refused(not_found("dataset", "a/b"), "Dataset not found: a/b\n");
}

TEST(Refusals, ParseFailureNamesTheOptionAndEscapesTheError) {
  expect_refused(
      parse_failure("--updated-since", "failed to parse updated since time: day was not in range"),
      "Failed to parse value of --updated-since: failed to parse updated since time: day was not in range\n");
  expect_refused(parse_failure("--saved-at", "bad \x1b[2J"), "Failed to parse value of --saved-at: bad \\u{1b}[2J\n");
}

TEST(Refusals, BlankIsOnlyUnicodeWhiteSpace) {
  for (const char* blank : {"", " ", "\t\n", "\u3000\u00a0"}) EXPECT_TRUE(is_blank(blank)) << blank;
  for (const char* text : {"a", " a ", "\u200b"}) EXPECT_FALSE(is_blank(text)) << text;
}

TEST(Refusals, ConflictIsA409Only) {
  EXPECT_TRUE(is_conflict(ApiError::unexpected_status(409, "busy")));
  EXPECT_FALSE(is_conflict(ApiError::unexpected_status(400, "bad")));
  EXPECT_FALSE(is_conflict(ApiError::not_found(std::nullopt, "Dataset not found")));
}

TEST(FailureFor, NotFoundOfTheResourceElseTheLabel) {
  struct Case {
    ApiError error;
    std::string err;
  };
  const Case cases[] = {
      {ApiError::not_found(std::nullopt, "Dataset not found"), "Dataset not found: d 1\n"},
      {ApiError::not_found(std::nullopt, ""), "Dataset not found: d 1\n"},
      {ApiError::not_found(std::nullopt, "Version not found"), "Failed to get dataset: Version not found\n"},
      {ApiError::unexpected_status(500, "boom"), "Failed to get dataset: boom\n"},
  };
  for (const auto& c : cases) expect_refused(failure_for("dataset", "d 1", "Failed to get dataset", c.error), c.err);
}

TEST(FailureFor, TheServersWordsMatchedAndTheLinesNameShown) {
  const Resource token{"inbox notification token", "site notification token"};
  struct Case {
    ApiError error;
    std::string err;
  };
  const Case cases[] = {
      {ApiError::not_found(std::nullopt, "Inbox notification token not found"),
       "Site notification token not found: t\\t1\n"},
      {ApiError::not_found(std::nullopt, ""), "Site notification token not found: t\\t1\n"},
      // The display name is not what the server's text is matched against.
      {ApiError::not_found(std::nullopt, "Site notification token not found"),
       "Failed to delete token: Site notification token not found\n"},
      {ApiError::unexpected_status(500, "boom"), "Failed to delete token: boom\n"},
  };
  for (const auto& c : cases) expect_refused(failure_for(token, "t\t1", "Failed to delete token", c.error), c.err);
}

TEST(FailureFor, AnyNotFoundWhateverTheServerSays) {
  EXPECT_TRUE(is_not_found(ApiError::not_found(std::nullopt, "Version not found")));
  EXPECT_FALSE(is_not_found(ApiError::unexpected_status(409, "busy")));
  struct Case {
    ApiError error;
    std::string err;
  };
  const Case cases[] = {
      {ApiError::not_found(std::nullopt, "Version not found"), "Automation run not found: r\\u{1b}\n"},
      {ApiError::not_found(std::nullopt, ""), "Automation run not found: r\\u{1b}\n"},
      {ApiError::unexpected_status(500, "boom"), "Failed to get automation run: boom\n"},
  };
  for (const auto& c : cases) {
    expect_refused(not_found_any("automation run", "r\x1b", "Failed to get automation run", c.error), c.err);
  }
}

}  // namespace
}  // namespace cli
