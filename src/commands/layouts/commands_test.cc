// The layouts group in-process against the fake platform, with data files on disk.
#include "commands/layouts/commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "support/group_test.h"
#include "support/memory_file_system.h"

namespace layouts {
namespace {

using qvtest::Reply;

// The members are out of their output order, the nested data keys are unsorted, and `future` is a
// member the output doesn't have. Comparing it with kFullJson therefore shows the reordering, the
// sorting and the dropping in one go.
constexpr const char* kFull =
    R"({"permission":"ORG_WRITE","data":{"b":1,"a":{"d":2,"c":3}},"folderName":"ops","savedAt":"2024-01-01T00:00:00Z",)"
    R"("updatedAt":"u1","createdAt":"c1","name":"Main","id":"l1","future":true})";
// Has no folderName at all, while savedAt and data are explicit nulls. Both forms of "no value"
// must end up the same in the output.
constexpr const char* kSparse =
    R"({"id":"l2","name":"Spare","createdAt":"c2","updatedAt":"u2","savedAt":null,"permission":"ORG_READ","data":null})";
// The member order here is fixed whatever order the reply used. Inside data the keys are sorted at
// each level, so {"b":1,"a":{"d":2,"c":3}} becomes {"a":{"c":3,"d":2},"b":1}.
constexpr const char* kFullJson =
    R"({"id":"l1","name":"Main","createdAt":"c1","updatedAt":"u1","savedAt":"2024-01-01T00:00:00Z","folderName":"ops",)"
    R"("permission":"ORG_WRITE","data":{"a":{"c":3,"d":2},"b":1}})";
// Null members are left out rather than printed as null.
constexpr const char* kSparseJson =
    R"({"id":"l2","name":"Spare","createdAt":"c2","updatedAt":"u2","permission":"ORG_READ"})";
// There is no column for the data, so CSV output has the same seven columns whichever layout is
// shown.
constexpr const char* kCsvHeader = "ID,Name,Folder,Permission,Created At,Updated At,Saved At\n";
constexpr const char* kFullCsv = "l1,Main,ops,ORG_WRITE,c1,u1,2024-01-01T00:00:00Z\n";
// A missing folder or save time is an empty cell, which keeps the row at seven fields: the doubled
// comma is the folder, the trailing one the save time.
constexpr const char* kSparseCsv = "l2,Spare,,ORG_READ,c2,u2,\n";

// Covers parsing alone: the first half checks how accepted values are stored, the second which
// command lines are turned down before a command runs.
TEST(LayoutArgs, ParsedArgumentsAndRefusals) {
  // The id is given with blanks around it and is stored trimmed. The flag is given twice, and the
  // later, bare form wins over `=false`.
  auto get = qvtest::parse_as<LayoutGetArgs>({"layouts", "get", " l1 ", "--include-data=false", "--include-data"});
  ASSERT_TRUE(get.ok()) << get.error();
  EXPECT_EQ(get->layout_id, "l1");
  EXPECT_TRUE(get->include_data);
  // `-n` is accepted as a name although it starts with a dash, then the second --name replaces it.
  // The name keeps its blanks while the id loses them, and an empty folder name is stored as an
  // empty string, distinct from an option that was not given.
  auto add = qvtest::parse_as<LayoutAddArgs>({"layouts", "add", "--data", "d.json", "--name", "-n", "--permission", "P",
                                              "--folder-name", "", "--id", " i ", "--name", " two "});
  ASSERT_TRUE(add.ok()) << add.error();
  EXPECT_EQ(add->name, " two ");
  EXPECT_EQ(add->id, "i");
  EXPECT_EQ(add->folder_name, "");
  EXPECT_EQ(add->saved_at, std::nullopt);

  // Each entry pairs a command line with text that its refusal has to mention. `--include-data
  // false` fails because the flag takes a value only after `=`, leaving `false` as a stray word.
  // Unlike --name, --data doesn't take a value that starts with a dash, and a name of blanks alone
  // counts as empty even though blanks around a name are kept.
  qvtest::expect_refused<LayoutGetArgs>({
      {{"layouts"}, "layouts"},
      {{"layouts", "get", "l1", "--include-data", "false"}, "false"},
      {{"layouts", "get", "l1", "--include-data=no"}, "no"},
      {{"layouts", "get", " "}, "cannot be empty"},
      {{"layouts", "add", "--name", "n", "--permission", "P"}, "--data is required"},
      {{"layouts", "add", "--data", "-d.json", "--name", "n", "--permission", "P"}, "--data"},
      {{"layouts", "add", "--data", "d", "--name", " ", "--permission", "P"}, "cannot be empty"},
      {{"layouts", "add", "--data", "d", "--name", "n"}, "--permission is required"},
      {{"layouts", "edit", "l1", "--saved-at", ""}, "cannot be empty"},
      {{"layouts", "list", "--limit", "5"}, "--limit"},
      {{"layouts", "restore"}, "LAYOUT_ID is required"},
  });
}

// Adds to the shared group fixture what the layout tests need: real files for --data, a switch
// from the default login to an API key, and a fixed clock for the save time that edit fills in.
class LayoutsTest : public qvtest::GroupTest {
 protected:
  // A data file in the test's home; its path as the command is given it.
  std::string data_file(const std::string& name, const std::string& content) {
    // The file has to exist before its path is handed to a command, so the write comes first.
    h.home.write(name, content);
    return h.home.file(name);
  }
  // Takes effect for the runs that follow within the same test, which lets one test compare both
  // kinds of sign-in.
  void sign_in_with_api_key() { h.env.vars["QUORVANE_BEARER_TOKEN"] = "qv_key_0123456789"; }
  void set_now(std::chrono::system_clock::time_point t) {
    // The time is captured by value because the clock is called later, during a run, when the
    // parameter is gone. Each call returns the same instant.
    h.wall_clock = [t] { return t; };
  }
};

// Covers both reading commands, whose requests spell out includeData even when it is false. An
// empty --updated-since sends no filter, and a time without seconds is completed, so 10:00+01:00
// goes out as 10:00:00+01:00 with its colons and plus sign percent-encoded.
TEST_F(LayoutsTest, ListAndGetInEachFormat) {
  // The server sends a bare array; the list command's JSON output wraps it in an object under
  // `data`.
  const Reply two = Reply::json(200, std::string("[") + kFull + "," + kSparse + "]");
  // The table rule is 71 dashes: the widest cells take 2+5+6+10+10+10+8 = 51, a blank on both
  // sides of seven cells adds 14, and six separators add 6. In the bad-record case, column 238 is
  // the closing brace of the second record: 1 for the bracket, 183 for kFull, 1 for the comma and
  // 53 for the record. The id a/b is sent as a%2Fb, so its slash can't split the path.
  check_all({
      {.args = {"layouts", "list", "--format", "json", "--include-data"},
       .method = "GET",
       .path = "/v1/layouts",
       .reply = two,
       .requests = {"GET /v1/layouts?includeData=true"},
       .out = std::string("{\"data\":[") + kFullJson + "," + kSparseJson + "]}\n",
       .err = "",
       .exit_code = 0},
      {.args = {"layouts", "list", "--format", "csv", "--updated-since", ""},
       .method = "GET",
       .path = "/v1/layouts",
       .reply = two,
       .requests = {"GET /v1/layouts?includeData=false"},
       .out = std::string(kCsvHeader) + kFullCsv + kSparseCsv,
       .err = "",
       .exit_code = 0},
      {.args = {"layouts", "list", "--updated-since", "2024-03-05T10:00+01:00"},
       .method = "GET",
       .path = "/v1/layouts",
       .reply = Reply::json(200, std::string("[") + kSparse + "]"),
       .requests = {"GET /v1/layouts?includeData=false&updatedSince=2024-03-05T10%3A00%3A00%2B01%3A00"},
       .out = " ID   Name    Folder   Permission   Created At   Updated At   Saved At \n" + std::string(71, '-') +
              "\n l2   Spare            ORG_READ     c2           u2                    \n",
       .err = "",
       .exit_code = 0},
      {.args = {"layouts", "list", "--format", "json"},
       .method = "GET",
       .path = "/v1/layouts",
       .reply = Reply::json(200, "[]"),
       .requests = {"GET /v1/layouts?includeData=false"},
       .out = "{\"data\":[]}\n",
       .err = "",
       .exit_code = 0},
      {.args = {"layouts", "list", "--updated-since", "yesterday"},
       .method = "",
       .path = "",
       .reply = {},
       .requests = {},
       .out = "",
       .err = "Failed to parse value of --updated-since: failed to parse updated since time: the 'year' component "
              "could not "
              "be parsed\n",
       .exit_code = 1},
      // One bad record fails the whole list.
      {{"layouts", "list"},
       "GET",
       "/v1/layouts",
       Reply::json(200, std::string("[") + kFull + R"(,{"id":"x","name":"n","createdAt":"c","updatedAt":"u"}])"),
       {"GET /v1/layouts?includeData=false"},
       "",
       "Failed to list layouts: invalid response: missing field `permission` at line 1 column 238\n",
       1},
      {.args = {"layouts", "get", "a/b", "--format", "json", "--include-data"},
       .method = "GET",
       .path = "/v1/layouts/a%2Fb",
       .reply = Reply::json(200, kFull),
       .requests = {"GET /v1/layouts/a%2Fb?includeData=true"},
       .out = std::string(kFullJson) + "\n",
       .err = "",
       .exit_code = 0},
      {.args = {"layouts", "get", "l2", "--format", "csv"},
       .method = "GET",
       .path = "/v1/layouts/l2",
       .reply = Reply::json(200, kSparse),
       .requests = {"GET /v1/layouts/l2?includeData=false"},
       .out = std::string(kCsvHeader) + kSparseCsv,
       .err = "",
       .exit_code = 0},
      // A number beyond a double's range: skipped where unknown, shown as written in the data.
      {{"layouts", "get", "l2", "--format", "json", "--include-data"},
       "GET",
       "/v1/layouts/l2",
       Reply::json(200, R"({"id":"l2","name":"Spare","createdAt":"c2","updatedAt":"u2","permission":"ORG_READ",)"
                        R"("data":{"z":-0,"big":1.7976931348623157e309},"score":{"max":-1e400}})"),
       {"GET /v1/layouts/l2?includeData=true"},
       R"({"id":"l2","name":"Spare","createdAt":"c2","updatedAt":"u2","permission":"ORG_READ",)"
       R"("data":{"big":1.7976931348623157e309,"z":-0.0}})"
       "\n",
       "",
       0},
  });
}

// Runs four commands against five error replies. A 404 gets the short "Layout not found" line only
// if its body is empty or its message is about the layout or says just "not found", in whatever
// case; a 404 about something else keeps the server's message.
TEST_F(LayoutsTest, NotFoundOnlyForTheLayoutItself) {
  const std::string id = "l1";
  // err may hold `{}` where the command's verb belongs, so one table of replies serves all four
  // commands.
  struct Case {
    Reply reply;
    const char* err;
  };
  // The project case is the one that matters most: reporting it as a missing layout would send the
  // user looking for the wrong thing. The 403 shows that other statuses also pass the server's
  // message through.
  const Case cases[] = {
      {Reply::empty(404), "Layout not found: l1\n"},
      {Reply::json(404, R"({"error":"NOT FOUND"})"), "Layout not found: l1\n"},
      {Reply::json(404, R"({"error":"Layout not found: l1"})"), "Layout not found: l1\n"},
      {Reply::json(404, R"({"error":"project not found"})"), "Failed to {} layout: project not found\n"},
      {Reply::json(403, R"({"error":"no access"})"), "Failed to {} layout: no access\n"},
  };
  // method and path say where the fake platform answers; verb is the word that the failure line
  // uses for this command.
  struct Command {
    std::vector<std::string> args;
    const char* method;
    const char* path;
    const char* verb;
  };
  // Restore posts to a path below the layout, yet its 404 still has to be reported as the layout's
  // own.
  const Command commands[] = {
      {{"layouts", "get", "l1"}, "GET", "/v1/layouts/l1", "get"},
      {{"layouts", "edit", "l1", "--name", "n"}, "PATCH", "/v1/layouts/l1", "edit"},
      {{"layouts", "delete", "l1"}, "DELETE", "/v1/layouts/l1", "delete"},
      {{"layouts", "restore", "l1"}, "POST", "/v1/layouts/l1/restore", "restore"},
  };
  sign_in_with_api_key();
  for (const Command& c : commands) {
    for (const Case& k : cases) {
      // The five replies of a command share one method and path, so the previous reply is cleared
      // before the next is registered.
      h.platform.clear();
      h.platform.on(c.method, c.path, k.reply);
      auto run = h.run(c.args);
      std::string err = k.err;
      // Replaces the two characters of `{}`: for edit, "Failed to {} layout: no access" becomes
      // "Failed to edit layout: no access". The not-found lines have no placeholder and stay as
      // they are.
      if (auto at = err.find("{}"); at != std::string::npos) err.replace(at, 2, c.verb);
      qvtest::expect_outcome(run, "", err, 1);
      // One request for each run means that an error reply is neither retried nor followed by a
      // second lookup.
      EXPECT_EQ(run.requests.size(), 1u);
    }
  }
  // The client refuses "." and ".." itself: nothing is sent.
  check_all({
      {.args = {"layouts", "get", "."},
       .method = "",
       .path = "",
       .reply = {},
       .requests = {},
       .out = "",
       .err = "Failed to get layout: IDs, keys and names must not be empty, '.' or '..'\n",
       .exit_code = 1},
      {.args = {"layouts", "restore", ".."},
       .method = "",
       .path = "",
       .reply = {},
       .requests = {},
       .out = "",
       .err = "Failed to restore layout: IDs, keys and names must not be empty, '.' or '..'\n",
       .exit_code = 1},
      {.args = {"layouts", "delete", ".."},
       .method = "",
       .path = "",
       .reply = {},
       .requests = {},
       .out = "",
       .err = "Failed to delete layout: IDs, keys and names must not be empty, '.' or '..'\n",
       .exit_code = 1},
  });
}

// Several arguments are wrong at once in some cases, and the message shows which check ran first.
// The cases without a method and path are turned down locally and expect no request.
TEST_F(LayoutsTest, AddChecksInOrderThenPosts) {
  // The key `z` appears twice, and the later value replaces the earlier one without merging, so
  // only {"c":0} is sent. Keys are sorted, array order is kept, and a null inside the data
  // survives, unlike a null member of a layout record.
  const std::string data = data_file("d.json", R"({"z":{"b":2,"a":1},"y":[3,{"k":"v","j":null}],"z":{"c":0}})");
  const std::string array = data_file("array.json", "[1]");
  const std::string empty = data_file("empty.json", "");
  // The line break puts the error on the second line, where `"a":` fills columns 1 to 4 and the
  // unexpected brace is column 5.
  const std::string broken = data_file("broken.json", "{\n\"a\":}");
  // Only the path is made, not the file, so a read fails with error 2. Cases that expect an
  // earlier message thereby prove that the file had not been opened yet.
  const std::string missing = h.home.file("missing.json");
  const std::string zero = h.home.file("zero.json");
  // /dev/zero never reaches an end of file and has no useful size to check beforehand, so only a
  // limit applied while reading, kMaxLayoutDataBytes, can stop the command.
  ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
  // The reply's id is l2, so the confirmation must name l2 even where the command asked for the id
  // `mine`.
  const Reply created = Reply::json(200, std::string(kSparse));
  // Builds a valid add command for the given file and appends further options. The blanks in "
  // Main " must arrive in the request unchanged.
  auto add = [](const std::string& file, std::vector<std::string> more = {}) {
    std::vector<std::string> argv = {"layouts", "add", "--data", file, "--name", " Main ", "--permission", "ORG_READ"};
    argv.insert(argv.end(), more.begin(), more.end());
    return argv;
  };
  check_all({
      {.args = add(data),
       .method = "POST",
       .path = "/v1/layouts",
       .reply = created,
       .requests = {"POST /v1/layouts\n{\"name\":\" Main "
                    "\",\"permission\":\"ORG_READ\",\"data\":{\"y\":[3,{\"j\":null,\"k\":\"v\"}],"
                    "\"z\":{\"c\":0}}}\n"},
       .out = "",
       .err = "Layout created: l2\n",
       .exit_code = 0},
      {.args = add(data, {"--id", "mine", "--folder-name", "", "--saved-at", "2024-02-03"}),
       .method = "POST",
       .path = "/v1/layouts",
       .reply = created,
       .requests = {"POST /v1/layouts\n{\"id\":\"mine\",\"name\":\" Main "
                    "\",\"savedAt\":\"2024-02-03T00:00:00Z\",\"folderName\":\"\","
                    "\"permission\":\"ORG_READ\",\"data\":{\"y\":[3,{\"j\":null,\"k\":\"v\"}],\"z\":{\"c\":0}}}\n"},
       .out = "",
       .err = "Layout created: l2\n",
       .exit_code = 0},
      // Folder first, then the time, then the file: each before any request.
      {add(missing, {"--folder-name", "a/b", "--saved-at", "never"}),
       "",
       "",
       {},
       {},
       "",
       "--folder-name cannot contain a forward slash\n",
       1},
      {.args = add(missing, {"--folder-name", "a\\b", "--saved-at", "never"}),
       .method = "",
       .path = "",
       .reply = {},
       .requests = {},
       .out = "",
       .err = "Failed to parse value of --saved-at: failed to parse saved at time: the 'year' component could not be "
              "parsed\n",
       .exit_code = 1},
      {.args = add(missing),
       .method = "",
       .path = "",
       .reply = {},
       .requests = {},
       .out = "",
       .err = "Failed to read " + missing + ": No such file or directory (os error 2)\n",
       .exit_code = 1},
      {.args = add(array),
       .method = "",
       .path = "",
       .reply = {},
       .requests = {},
       .out = "",
       .err = array + " must contain a JSON object of layout data\n",
       .exit_code = 1},
      {.args = add(empty),
       .method = "",
       .path = "",
       .reply = {},
       .requests = {},
       .out = "",
       .err = "Invalid layout JSON in " + empty + ": EOF while parsing a value at line 1 column 0\n",
       .exit_code = 1},
      {.args = add(broken),
       .method = "",
       .path = "",
       .reply = {},
       .requests = {},
       .out = "",
       .err = "Invalid layout JSON in " + broken + ": expected value at line 2 column 5\n",
       .exit_code = 1},
      {.args = add(h.home.path()),
       .method = "",
       .path = "",
       .reply = {},
       .requests = {},
       .out = "",
       .err = "Failed to read " + h.home.path() + ": Is a directory (os error 21)\n",
       .exit_code = 1},
      // A device is read, but never without end.
      {add(zero), "", "", {}, {}, "", "Failed to read " + zero + ": File too large (os error 27)\n", 1},
      {.args = add(data),
       .method = "POST",
       .path = "/v1/layouts",
       .reply = Reply::json(201, kSparse),
       .requests = {"POST /v1/layouts\n{\"name\":\" Main "
                    "\",\"permission\":\"ORG_READ\",\"data\":{\"y\":[3,{\"j\":null,\"k\":\"v\"}],"
                    "\"z\":{\"c\":0}}}\n"},
       .out = "",
       .err = "Failed to create layout: unexpected status 201\n",
       .exit_code = 1},
      // A not-found has no line of its own here.
      {add(data),
       "POST",
       "/v1/layouts",
       Reply::json(404, R"({"error":"layout not found"})"),
       {"POST /v1/layouts\n{\"name\":\" Main "
        "\",\"permission\":\"ORG_READ\",\"data\":{\"y\":[3,{\"j\":null,\"k\":\"v\"}],"
        "\"z\":{\"c\":0}}}\n"},
       "",
       "Failed to create layout: layout not found\n",
       1},
      // The server's id cannot move the cursor.
      {add(data),
       "POST",
       "/v1/layouts",
       Reply::json(200, R"({"id":"l\u001b[2J","name":"n","createdAt":"c","updatedAt":"u","permission":"P"})"),
       {"POST /v1/layouts\n{\"name\":\" Main "
        "\",\"permission\":\"ORG_READ\",\"data\":{\"y\":[3,{\"j\":null,\"k\":\"v\"}],"
        "\"z\":{\"c\":0}}}\n"},
       "",
       "Layout created: l\\u{1b}[2J\n",
       0},
  });
  // Run directly rather than through the case table, because the header has to be read from the
  // recorded request.
  h.platform.on("POST", "/v1/layouts", created);
  auto run = h.run(add(data));
  // Stops the test here if nothing was sent, since the next line indexes the first request.
  ASSERT_EQ(run.requests.size(), 1u);
  EXPECT_EQ(run.requests[0].header("Content-Type"), "application/json");
}

// What add takes, get reads back: a number beyond a double's range is sent as written, and data
// may nest one level less than a reply, which holds it.
TEST_F(LayoutsTest, AddTakesOnlyWhatGetReadsBack) {
  // The object is the first level and each bracket adds one, so `levels` counts the whole nesting:
  // data(126) is one object around 125 arrays. The argument must be at least 1, or the string
  // length would wrap around.
  auto data = [](int levels) {
    return R"({"n":1e400,"d":)" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
  };
  // 126 levels is the most that add accepts; inside a reply's own object it makes 127.
  const std::string deepest = data(126);
  // The same value as it is written out: `d` now comes before `n`, and 1e400 keeps its spelling,
  // since a double can't hold it.
  const std::string written = R"({"d":)" + std::string(125, '[') + std::string(125, ']') + R"(,"n":1e400})";
  // Left open on purpose: the data and one closing brace are appended to complete the reply.
  const std::string layout = R"({"id":"l2","name":"n","createdAt":"c","updatedAt":"u","permission":"ORG_READ","data":)";
  // One level too many. The prefix up to `"d":` is 15 characters, and the 126th bracket after it
  // opens level 127, which gives the column 141 in the expected error.
  const std::string deeper = data_file("deeper.json", data(127));
  // The first two cases are a round trip: the data that add sends is what get prints when the
  // server returns it. The third is refused while the file is parsed, so nothing reaches the
  // server that get could not show again.
  check_all({
      {.args = {"layouts", "add", "--data", data_file("deepest.json", deepest), "--name", "n", "--permission",
                "ORG_READ"},
       .method = "POST",
       .path = "/v1/layouts",
       .reply = Reply::json(200, layout + deepest + "}"),
       .requests = {R"(POST /v1/layouts
{"name":"n","permission":"ORG_READ","data":)" +
                    written + "}\n"},
       .out = "",
       .err = "Layout created: l2\n",
       .exit_code = 0},
      {.args = {"layouts", "get", "l2", "--include-data", "--format", "json"},
       .method = "GET",
       .path = "/v1/layouts/l2",
       .reply = Reply::json(200, layout + deepest + "}"),
       .requests = {"GET /v1/layouts/l2?includeData=true"},
       .out = layout + written + "}\n",
       .err = "",
       .exit_code = 0},
      {.args = {"layouts", "add", "--data", deeper, "--name", "n", "--permission", "ORG_READ"},
       .method = "",
       .path = "",
       .reply = {},
       .requests = {},
       .out = "",
       .err = "Invalid layout JSON in " + deeper + ": recursion limit exceeded at line 1 column 141\n",
       .exit_code = 1},
  });
}

// `--data <(jq …)` names a pipe: its bytes are the data, for add and edit alike; a wait for its
// writer ends at Ctrl-C with nothing sent.
TEST_F(LayoutsTest, DataFromAPipe) {
  // The fixture gets a pointer to this local below, so runs that read through it have to finish
  // before the test returns.
  qvtest::MemoryFileSystem fs;
  h.fs = &fs;
  // The edit below gives no --saved-at and runs under a login, so this instant, midnight on 6 May
  // 2024, is the savedAt it sends.
  set_now(std::chrono::sys_days{std::chrono::year{2024} / 5 / 6});
  // Each run finds the pipe's writer there anew.
  auto piped = [&fs](std::optional<std::string> content) {
    // Registers the pipe again under the same path for each run; an empty optional stands for a
    // pipe whose writer has sent nothing and not finished.
    fs.put_pipe("/dev/fd/63", std::move(content));
    return std::string("/dev/fd/63");
  };
  // The pipe is set up while the argument list is built, hence before the command starts. Its
  // content is parsed and sorted just as a file's is.
  check({.args = {"layouts", "add", "--data", piped(R"({"b":[1],"a":"x"})"), "--name", "Main", "--permission",
                  "ORG_READ"},
         .method = "POST",
         .path = "/v1/layouts",
         .reply = Reply::json(200, std::string(kSparse)),
         .requests =
             {"POST /v1/layouts\n{\"name\":\"Main\",\"permission\":\"ORG_READ\",\"data\":{\"a\":\"x\",\"b\":[1]}}\n"},
         .out = "",
         .err = "Layout created: l2\n",
         .exit_code = 0});
  // Only the data and the save time are in the body, and the confirmation names the layout from
  // the command line.
  check({.args = {"layouts", "edit", "l1", "--data", piped(R"({"c":true})")},
         .method = "PATCH",
         .path = "/v1/layouts/l1",
         .reply = Reply::json(200, kFull),
         .requests = {"PATCH /v1/layouts/l1\n{\"savedAt\":\"2024-05-06T00:00:00Z\",\"data\":{\"c\":true}}\n"},
         .out = "",
         .err = "Layout updated: l1\n",
         .exit_code = 0});
  // The object check applies to a pipe too, and its message names the path as it was given.
  check({.args = {"layouts", "add", "--data", piped("[1]"), "--name", "Main", "--permission", "ORG_READ"},
         .method = "",
         .path = "",
         .reply = {},
         .requests = {},
         .out = "",
         .err = "/dev/fd/63 must contain a JSON object of layout data\n",
         .exit_code = 1});
  // From here on the pipe has no data to offer, so the next run has to wait.
  piped(std::nullopt);
  // The run blocks this thread, so the cancel must come from another one. The delay gives the
  // command time to reach its wait.
  std::thread pressed([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    h.ctrl_c.cancel();
  });
  auto waited = h.run({"layouts", "add", "--data", "/dev/fd/63", "--name", "Main", "--permission", "ORG_READ"});
  // Must come before the thread object goes out of scope: destroying a std::thread that is still
  // joinable ends the process.
  pressed.join();
  // 130 is the usual exit code for an interrupt, 128 plus signal number 2. No error text is
  // printed.
  qvtest::expect_outcome(waited, "", "", 130);
  EXPECT_TRUE(waited.requests.empty());
}

// --saved-at alone doesn't count as a change, so it gives "Nothing to update" and no request, just
// like an edit without options. An empty folder name does count and is sent as an empty string.
// The folder and the time are checked before the data file is opened, as in add.
TEST_F(LayoutsTest, EditSendsOnlyWhatChangesAndTheSaveTimeOfASignIn) {
  const std::string data = data_file("d.json", R"({"b":[1],"a":true})");
  const std::string array = data_file("array.json", "[]");
  // 1,805,250 ms is 30 minutes and 5.25 seconds, so the clock reads 20:30:05.250. The request
  // carries 05.25, without the trailing zero.
  set_now(std::chrono::sys_days{std::chrono::year{2026} / 12 / 18} + std::chrono::hours{20} +
          std::chrono::milliseconds{1805250});
  // An array is no layout record, yet the edit succeeds: the reply must parse as JSON, but its
  // content isn't used. The empty body in the last case of the first table fails that parse.
  const Reply edited = Reply::json(200, "[1]");  // any JSON will do
  // A recorded request is the method and path, a line break, then the body; this is the part
  // shared by the edits below.
  const char* patch = "PATCH /v1/layouts/l1\n";
  // Signed in with a login ("tok"): the edit is saved now.
  check_all({
      {.args = {"layouts", "edit", "l1"},
       .method = "PATCH",
       .path = "/v1/layouts/l1",
       .reply = edited,
       .requests = {},
       .out = "",
       .err = "Nothing to update\n",
       .exit_code = 1},
      {.args = {"layouts", "edit", "l1", "--saved-at", "2024-01-01"},
       .method = "PATCH",
       .path = "/v1/layouts/l1",
       .reply = edited,
       .requests = {},
       .out = "",
       .err = "Nothing to update\n",
       .exit_code = 1},
      {.args = {"layouts", "edit", "l1", "--folder-name", ""},
       .method = "PATCH",
       .path = "/v1/layouts/l1",
       .reply = edited,
       .requests = {std::string(patch) + "{\"savedAt\":\"2026-12-18T20:30:05.25Z\",\"folderName\":\"\"}\n"},
       .out = "",
       .err = "Layout updated: l1\n",
       .exit_code = 0},
      {.args = {"layouts", "edit", "l1", "--data", data, "--permission", "-P", "--name", "n"},
       .method = "PATCH",
       .path = "/v1/layouts/l1",
       .reply = edited,
       .requests = {std::string(patch) + "{\"name\":\"n\",\"savedAt\":\"2026-12-18T20:30:05.25Z\",\"permission\":\"-"
                                         "P\",\"data\":{\"a\":true,\"b\":[1]}}\n"},
       .out = "",
       .err = "Layout updated: l1\n",
       .exit_code = 0},
      {.args = {"layouts", "edit", "l1", "--name", "n", "--saved-at", "2024-01-02T03:04:05.120+02:00"},
       .method = "PATCH",
       .path = "/v1/layouts/l1",
       .reply = edited,
       .requests = {std::string(patch) + "{\"name\":\"n\",\"savedAt\":\"2024-01-02T03:04:05.12+02:00\"}\n"},
       .out = "",
       .err = "Layout updated: l1\n",
       .exit_code = 0},
      {.args = {"layouts", "edit", "l1", "--folder-name", "x/y", "--data", h.home.file("missing.json")},
       .method = "",
       .path = "",
       .reply = {},
       .requests = {},
       .out = "",
       .err = "--folder-name cannot contain a forward slash\n",
       .exit_code = 1},
      {.args = {"layouts", "edit", "l1", "--saved-at", "13:00", "--data", h.home.file("missing.json")},
       .method = "",
       .path = "",
       .reply = {},
       .requests = {},
       .out = "",
       .err = "Failed to parse value of --saved-at: failed to parse saved at time: the 'year' component could not be "
              "parsed\n",
       .exit_code = 1},
      {.args = {"layouts", "edit", "l1", "--data", array},
       .method = "",
       .path = "",
       .reply = {},
       .requests = {},
       .out = "",
       .err = array + " must contain a JSON object of layout data\n",
       .exit_code = 1},
      {.args = {"layouts", "edit", "l1", "--name", "n"},
       .method = "PATCH",
       .path = "/v1/layouts/l1",
       .reply = Reply::json(200, ""),
       .requests = {std::string(patch) + "{\"name\":\"n\",\"savedAt\":\"2026-12-18T20:30:05.25Z\"}\n"},
       .out = "",
       .err = "Failed to edit layout: invalid response: EOF while parsing a value at line 1 column 0\n",
       .exit_code = 1},
  });
  // A clock on a whole second must give a time with no fraction at all: 00:00:07Z.
  set_now(std::chrono::sys_days{std::chrono::year{2026} / 12 / 18} + std::chrono::seconds{7});
  check({.args = {"layouts", "edit", "l1", "--name", "n"},
         .method = "PATCH",
         .path = "/v1/layouts/l1",
         .reply = edited,
         .requests = {std::string(patch) + "{\"name\":\"n\",\"savedAt\":\"2026-12-18T00:00:07Z\"}\n"},
         .out = "",
         .err = "Layout updated: l1\n",
         .exit_code = 0});
  // Under an API key nothing is saved unless asked for.
  sign_in_with_api_key();
  // The same edits as under the login now send no savedAt, and the clock set above is ignored. A
  // save time given with --saved-at is still sent, completed to midnight UTC.
  check_all({
      {.args = {"layouts", "edit", "l1", "--folder-name", ""},
       .method = "PATCH",
       .path = "/v1/layouts/l1",
       .reply = edited,
       .requests = {std::string(patch) + "{\"folderName\":\"\"}\n"},
       .out = "",
       .err = "Layout updated: l1\n",
       .exit_code = 0},
      {.args = {"layouts", "edit", "l1", "--name", "n"},
       .method = "PATCH",
       .path = "/v1/layouts/l1",
       .reply = edited,
       .requests = {std::string(patch) + "{\"name\":\"n\"}\n"},
       .out = "",
       .err = "Layout updated: l1\n",
       .exit_code = 0},
      {.args = {"layouts", "edit", "l1", "--name", "n", "--saved-at", "2024-01-02"},
       .method = "PATCH",
       .path = "/v1/layouts/l1",
       .reply = edited,
       .requests = {std::string(patch) + "{\"name\":\"n\",\"savedAt\":\"2024-01-02T00:00:00Z\"}\n"},
       .out = "",
       .err = "Layout updated: l1\n",
       .exit_code = 0},
  });
}

// The two commands treat an empty reply differently: delete accepts it as success, while restore
// needs a JSON body and otherwise fails, even with status 200.
TEST_F(LayoutsTest, DeleteAndRestore) {
  // The blanks around " l 1 " are trimmed and the inner one is kept: it is %20 in the path, plain
  // in the first line of the message, and quoted in the suggested command so that a shell reads
  // one argument.
  check_all({
      {.args = {"layouts", "delete", " l 1 "},
       .method = "DELETE",
       .path = "/v1/layouts/l%201",
       .reply = Reply::empty(200),
       .requests = {"DELETE /v1/layouts/l%201"},
       .out = "",
       .err = "Layout deleted: l 1\nRestore it with quorvane layouts restore 'l 1'\n",
       .exit_code = 0},
      {.args = {"layouts", "restore", "l1"},
       .method = "POST",
       .path = "/v1/layouts/l1/restore",
       .reply = Reply::json(200, R"({"id":"l1"})"),
       .requests = {"POST /v1/layouts/l1/restore\n{}\n"},
       .out = "",
       .err = "Layout restored: l1\n",
       .exit_code = 0},
      {.args = {"layouts", "restore", "l1"},
       .method = "POST",
       .path = "/v1/layouts/l1/restore",
       .reply = Reply::json(200, ""),
       .requests = {"POST /v1/layouts/l1/restore\n{}\n"},
       .out = "",
       .err = "Failed to restore layout: invalid response: EOF while parsing a value at line 1 column 0\n",
       .exit_code = 1},
  });
}

}  // namespace
}  // namespace layouts
