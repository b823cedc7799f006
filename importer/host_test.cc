// The plug-in as the host sees it: the test host loads the bundle, drives the interface and
// imports files; each test reads the host's JSON.
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_files.h"

namespace tarnwick::testing {
namespace {

// The four keys are spelled out here instead of being taken from attribute_key, so a key changed
// there makes these tests fail.
const std::string kTopics = "dev_quorvane_zantor_mcap_topics";
const std::string kSchemas = "dev_quorvane_zantor_mcap_schemas";
const std::string kAttachments = "dev_quorvane_zantor_mcap_attachments";
const std::string kMetadata = "dev_quorvane_zantor_mcap_metadata";
const std::string kFactory = "675EC679-0E71-4A8C-8A00-7F01C7412BA5";
// As a signed 32-bit number 0x80000004 is -2147483644. The comparison is with a signed JSON
// number, and the unsigned value 2147483652 would not equal it.
const int kNoInterface = static_cast<int32_t>(0x80000004);

// Builds one expected log entry. Tests compare whole entries, so an extra or missing field fails
// as surely as a wrong message.
json line(const std::string& category, const std::string& level, const std::string& message) {
  return {{"subsystem", QV_IMPORTER_BUNDLE_ID}, {"category", category}, {"level", level}, {"message", message}};
}

json debug(const std::string& message) { return line("ImporterPlugin", "debug", message); }

// Arguments go in the order topics, schemas, attachments, metadata. A braced argument becomes a
// JSON array even with one name: {"pkg/A"} is a list of one, not a string.
json four(json topics, json schemas, json attachments, json metadata) {
  return {{kTopics, topics}, {kSchemas, schemas}, {kAttachments, attachments}, {kMetadata, metadata}};
}

// The lines of category importMCAPAttributes.
json import_lines(const json& out) {
  // Starts as an empty array because a default json is null, which would not equal the
  // json::array() that tests expect when nothing was logged.
  json lines = json::array();
  for (const auto& l : out["log"]) {
    if (l["category"] == "importMCAPAttributes") lines.push_back(l);
  }
  return lines;
}

// Follows one instance from creation to destruction. The count starts at 1, three successful
// QueryInterface calls and one AddRef on the interface raise it to 5, and five Release calls bring
// it to 0. The import runs before the last of them, while the count is 1.
TEST(Host, TranscriptOfOneSession) {
  TempDir dir;
  std::string file = dir.file("a.mcap", mcap_bytes({}));
  json out = run_host({file});
  EXPECT_EQ(out["factory"], true);
  EXPECT_EQ(out["registered"], 1);
  EXPECT_EQ(out["registeredAtEnd"], 0);
  const std::string url = "13F60F02-3622-4F35-9891-EC10E6CD08F8";
  const std::string unknown = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
  // Builds one expected call record; a nullptr passed for iid or self becomes JSON null. The
  // result of AddRef and Release is 0 whatever the count, so the count itself can only be checked
  // in the log.
  auto call = [](const char* name, json iid, json self, const char* out, int result) {
    return json{{"call", name}, {"iid", iid}, {"this", self}, {"out", out}, {"result", result}};
  };
  // The calls with a null interface pointer leave no line in the log below, because the entry
  // points find no instance and return first. The successful QueryInterface with no out pointer
  // still takes a reference, which is why the log shows a step to 4 for it.
  json calls = {
      call("QueryInterface", url, "interface", "same", 0),
      call("QueryInterface", "00000000-0000-0000-C000-000000000046", "interface", "same", 0),
      call("QueryInterface", unknown, "interface", "null", kNoInterface),
      call("QueryInterface", unknown, "interface", "none", kNoInterface),
      call("QueryInterface", url, "interface", "none", 0),
      call("QueryInterface", url, nullptr, "null", kNoInterface),
      call("AddRef", nullptr, "interface", "none", 0),
      call("AddRef", nullptr, nullptr, "none", 0),
      call("Release", nullptr, nullptr, "none", 0),
  };
  for (int i = 0; i < 5; ++i) calls.push_back(call("Release", nullptr, "interface", "none", 0));
  EXPECT_EQ(out["calls"], calls);

  const std::string factory = " factory=" + kFactory;
  // Order matters, since the whole log is compared. A successful QueryInterface logs itself first
  // and then the addRef it makes; an unsupported one logs a single line and leaves the count
  // alone.
  json plugin_lines = {
      debug("ImporterPlugin.allocate" + factory),
      debug("ImporterPlugin.init" + factory),
      debug("ImporterPlugin.queryInterface for " + url + ": success"),
      debug("ImporterPlugin.addRef => 2"),
      debug("ImporterPlugin.queryInterface for 00000000-0000-0000-C000-000000000046: success"),
      debug("ImporterPlugin.addRef => 3"),
      debug("ImporterPlugin.queryInterface for " + unknown + ": unsupported"),
      debug("ImporterPlugin.queryInterface for " + unknown + ": unsupported"),
      debug("ImporterPlugin.queryInterface for " + url + ": success"),
      debug("ImporterPlugin.addRef => 4"),
      debug("ImporterPlugin.addRef => 5"),
      debug("ImporterPlugin.release => 4"),
      debug("ImporterPlugin.release => 3"),
      debug("ImporterPlugin.release => 2"),
      debug("ImporterPlugin.release => 1"),
      line("importMCAPAttributes", "info", "successful import of " + url_of(file) + ", 2 topics, 1 schemas"),
      debug("ImporterPlugin.release => 0"),
      debug("ImporterPlugin.deinit" + factory),
  };
  EXPECT_EQ(out["log"], plugin_lines);
  EXPECT_EQ(out["references"], json::array({0}));
}

// Asks for the URL interface's id as if it were the plug-in type. No factory answers, so no
// instance is registered, no call is made and nothing is logged.
TEST(Host, AnotherTypeGetsNothing) {
  json out = run_host({"--type", "13F60F02-3622-4F35-9891-EC10E6CD08F8"});
  EXPECT_EQ(out["factory"], false);
  EXPECT_EQ(out["registered"], 0);
  EXPECT_EQ(out["calls"], json::array());
  EXPECT_EQ(out["log"], json::array());
  EXPECT_EQ(out["references"], json::array({0}));
}

// Three sessions with three files each give nine imports: one that succeeds, one with bad content
// and one missing file per session. The outstanding references must be back at 0 after every
// session, so a leak on either the success or the failure path shows as a rising number.
TEST(Host, ReferencesStayLevelOverSessions) {
  TempDir dir;
  std::string good = dir.file("a.mcap", mcap_bytes({}));
  std::string bad = dir.file("b.mcap", {'n', 'o'});
  json out = run_host({"--repeat", "3", "--set", kTopics + "=stale", good, bad, dir.path("missing.mcap")});
  EXPECT_EQ(out["references"], json::array({0, 0, 0}));
  EXPECT_EQ(out["imports"].size(), 9u);
  EXPECT_EQ(out["registeredAtEnd"], 0);
}

// One row of the table in ImportsTheSummaryNames; the text in the first field is printed when its
// row fails.
struct ImportCase {
  const char* what;
  Contents contents;
  json attributes;     // the four lists
  std::string counts;  // "N topics, M schemas"
};

TEST(Host, ImportsTheSummaryNames) {
  // Three channels carry only two topics, and two schema records share one name. Topics and
  // schemas are collected as sets, so the log must count names, 2 and 1, and not records, 3 and 2.
  Contents shared_topic;
  shared_topic.channels = {{1, 1, "/a", "ros1", {}}, {2, 1, "/a", "ros1", {}}, {3, 0, "/b", "json", {}}};
  shared_topic.schemas = {{1, "pkg/A", "ros1msg", {}}, {2, "pkg/A", "ros1msg", {}}};
  // Attachments and metadata are the opposite case: they keep their order and their repeats, so
  // b.txt appears twice in the expected list. Fields not set here keep the defaults of Contents,
  // which supply /notes, /points and pkg/Point.
  Contents repeats;
  repeats.attachments = {"b.txt", "a.txt", "b.txt"};
  repeats.metadata = {"m2", "m1", "m2"};
  repeats.compression = format::McapCompression::Lz4;
  // A topic name keeps every byte, NUL included: these two stay apart.
  const std::string a_b("/a\0b", 4), a_c("/a\0c", 4);
  Contents nul_bytes;
  // The name ending in c is given first but expected second, because topics come out sorted by
  // their bytes. Names cut at the NUL would both be /a and collapse into one topic.
  nul_bytes.channels = {{1, 1, a_c, "ros1", {}}, {2, 1, a_b, "ros1", {}}};
  // Each list has to be cleared by hand, since a default Contents already has channels, a schema,
  // an attachment and a metadata record. An empty summary is still a successful import that writes
  // four empty lists.
  Contents empty;
  empty.schemas = {};
  empty.channels = {};
  empty.attachments = {};
  empty.metadata = {};
  const json none = json::array();
  std::vector<ImportCase> cases = {
      {"a topic on two channels, a schema name twice", shared_topic,
       four({"/a", "/b"}, {"pkg/A"}, {"calib.yaml"}, {"robot"}), "2 topics, 1 schemas"},
      {"repeated names keep summary order", repeats,
       four({"/notes", "/points"}, {"pkg/Point"}, {"b.txt", "a.txt", "b.txt"}, {"m2", "m1", "m2"}),
       "2 topics, 1 schemas"},
      {"NUL bytes in topic names", nul_bytes, four({a_b, a_c}, {"pkg/Point"}, {"calib.yaml"}, {"robot"}),
       "2 topics, 1 schemas"},
      {"an empty summary", empty, four(none, none, none, none), "0 topics, 0 schemas"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    // Every row writes the same file name and starts a fresh host run, so no attributes carry over
    // from one row to the next.
    std::string file = dir.file("f.mcap", mcap_bytes(c.contents));
    json out = run_host({file});
    ASSERT_EQ(out["imports"].size(), 1u) << c.what;
    EXPECT_EQ(out["imports"][0]["result"], true) << c.what;
    EXPECT_EQ(out["imports"][0]["attributes"], c.attributes) << c.what;
    EXPECT_EQ(
        import_lines(out),
        json::array({line("importMCAPAttributes", "info", "successful import of " + url_of(file) + ", " + c.counts)}))
        << c.what;
  }
  // The host's JSON shows a NUL as \u0000, as it shows any control byte.
  std::string file = dir.file("f.mcap", mcap_bytes(nul_bytes));
  // The raw string holds a backslash, a u and four zeros, not a NUL byte. Parsed values were
  // compared above; this checks the escaped text that dump produces, and the sorted order once
  // more.
  EXPECT_EQ(run_host({file})["imports"][0]["attributes"][kTopics].dump(), R"(["/a\u0000b","/a\u0000c"])");
}

// The byte E9 followed by a space is not valid UTF-8. Only names inside the summary have to be
// UTF-8; the file's own name does not, as its URL carries the byte escaped.
TEST(Host, FileNamesThatAreNotUtf8ImportUnderAPercentEncodedUrl) {
  TempDir dir;
  std::string file = dir.file("caf\xE9 1.mcap", mcap_bytes({}));
  json out = run_host({file});
  // The escapes are written by hand: byte E9 becomes %E9 and the space becomes %20. The same text
  // is expected in the host's record and in the log line.
  const std::string url = url_of(dir.path("caf%E9%201.mcap"));
  EXPECT_EQ(out["imports"][0]["result"], true);
  EXPECT_EQ(out["imports"][0]["url"], url);
  EXPECT_EQ(
      import_lines(out),
      json::array({line("importMCAPAttributes", "info", "successful import of " + url + ", 2 topics, 1 schemas")}));
}

// Files whose summary reads although other parts of them do not.
TEST(Host, ReadsOnlyTheSummary) {
  Bytes good = mcap_bytes({});
  Bytes compression = good;
  // The pattern is the little-endian length 4 followed by the name, 8 bytes in all. The explicit
  // length is needed because the text contains NULs, and matching the prefix too keeps a stray
  // zstd elsewhere from being changed.
  const std::string zstd("\x04\0\0\0zstd", 8);
  for (size_t at = 0; (at = std::string(compression.begin(), compression.end()).find(zstd, at)) != std::string::npos;) {
    // Skips the four length bytes and overwrites only the name. The new name is also four bytes
    // long, so no offset in the file moves, and the next search cannot find the same place again,
    // which lets the loop end.
    std::copy_n("brot", 4, compression.begin() + static_cast<std::ptrdiff_t>(at + 4));
  }
  // Guards the test itself: if no compression name was found, the case would just import the
  // unchanged file and prove nothing.
  ASSERT_NE(compression, good);
  // Chunk indexes in the summary repeat the compression name, so the edit changes bytes under the
  // summary CRC. Without a new CRC the import would fail for that reason instead.
  fix_summary_crc(compression);
  Bytes garbage = good;
  // The data section begins after the 8 magic bytes, the header record's opcode and length (1 + 8
  // bytes) and its content. The content length is stored at offset 9, just behind the opcode at
  // offset 8.
  size_t data_start = 8 + 9 + static_cast<size_t>(u64_at(good, 9));
  // Stops 13 bytes before the summary, which spares the data end record: 1 byte of opcode, 8 of
  // length and 4 of CRC. Everything between the header and that record is overwritten.
  for (size_t i = data_start; i < summary_start(good) - 13; ++i) garbage[i] = static_cast<uint8_t>(i * 7);
  const json names = four({"/notes", "/points"}, {"pkg/Point"}, {"calib.yaml"}, {"robot"});
  const json none = json::array();
  struct Case {
    const char* what;
    Bytes bytes;
    json attributes;
  } cases[] = {{"unknown chunk compression", compression, names},
               {"a garbage data section", garbage, names},
               {"no summary section", mcap_without_summary(), four(none, none, none, none)}};
  TempDir dir;
  for (const auto& c : cases) {
    json out = run_host({dir.file("f.mcap", c.bytes)});
    EXPECT_EQ(out["imports"][0]["result"], true) << c.what;
    EXPECT_EQ(out["imports"][0]["attributes"], c.attributes) << c.what;
  }
}

// A text and a number under other keys, and a stale value under one of the four.
TEST(Host, OtherEntriesSurviveAndStaleOnesAreReplacedOnlyOnSuccess) {
  TempDir dir;
  std::string good = dir.file("good.mcap", mcap_bytes({}));
  std::string bad = dir.file("bad.mcap", {'n', 'o', 't'});
  // Every case starts from these entries. The number is set with its own option because JSON 42
  // and the text 42 do not compare equal.
  const std::vector<std::string> set = {"--set", "kMDItemTitle=A title", "--set-number", "kMDItemCount=42",
                                        "--set", kTopics + "=stale"};
  const json before = {{"kMDItemTitle", "A title"}, {"kMDItemCount", 42}, {kTopics, "stale"}};
  // Success keeps the two foreign entries, replaces the stale topics and adds the other three
  // keys. Each failing case must give back exactly the entries it started with, stale value
  // included.
  json after = before;
  after[kTopics] = {"/notes", "/points"};
  after[kSchemas] = {"pkg/Point"};
  after[kAttachments] = {"calib.yaml"};
  after[kMetadata] = {"robot"};
  // Options in args come before the file they apply to. The type public.data is refused although
  // the MCAP type is declared to conform to it, because the importer compares identifiers and not
  // conformance.
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool result;
    json attributes;
  } cases[] = {
      {"success", {good}, true, after},
      {"failure", {bad}, false, before},
      {"failed working copy", {"--fail-copy", good}, false, before},
      {"another content type", {"--uti", "public.data", good}, false, before},
      {"no content type", {"--no-uti", good}, false, before},
      {"no URL", {"--no-url", good}, false, before},
  };
  for (const auto& c : cases) {
    auto args = set;
    args.insert(args.end(), c.args.begin(), c.args.end());
    json out = run_host(args);
    EXPECT_EQ(out["imports"][0]["result"], c.result) << c.what;
    EXPECT_EQ(out["imports"][0]["attributes"], c.attributes) << c.what;
  }
}

TEST(Host, FailuresLeaveTheAttributesAndLogOneLine) {
  Bytes good = mcap_bytes({});
  // Cutting 100 bytes removes the closing magic, and flipping the last byte below spoils it. Both
  // are reported as a truncated file.
  Bytes cut(good.begin(), good.end() - 100);
  Bytes tail = good;
  tail.back() ^= 0xFF;
  Bytes header = good;
  // Offset 8 is the opcode of the first record after the magic, which has to be a header; a
  // channel opcode there must be refused.
  header[8] = format::op::kChannel;
  Bytes crc = good;
  // From the start of the summary, 9 bytes of opcode and length, 2 of schema id and 4 of name
  // length come before the name.
  size_t name = summary_start(good) + 9 + 2 + 4;  // the first letter of the first schema's name
  // Flipping bit 0x20 changes the case of an ASCII letter, so p becomes P. The record keeps its
  // length and stays valid UTF-8, which leaves the CRC as the only thing that can reveal the
  // change.
  crc[name] ^= 0x20;
  // The CRC lies 25 bytes into the footer record, after opcode and length (9) and two 8-byte
  // offsets. The read takes 8 bytes, which reach into the closing magic; the cast keeps the low
  // four, the CRC.
  uint32_t stored = static_cast<uint32_t>(u64_at(good, footer_at(good) + 25));
  // Repairing the CRC of a copy with the same damage yields the value a reader computes for the
  // damaged file, which the error message must quote beside the stored one.
  Bytes fixed = crc;
  fix_summary_crc(fixed);
  uint32_t actual = static_cast<uint32_t>(u64_at(fixed, footer_at(fixed) + 25));
  // The byte FF never occurs in UTF-8. The valid name ahead of it checks that one bad name rejects
  // the whole import and not just its own entry.
  Contents bad_name;
  bad_name.channels = {{1, 0, "/ok", "json", {}}, {2, 0, "/bad\xFF", "json", {}}};

  TempDir dir;
  const std::string fifo = dir.path("x.mcap");
  // No process ever writes to this pipe, so an open that waited for a writer would hang the test.
  EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = dir.path("folder.mcap");
  std::filesystem::create_directory(folder);
  const std::string wide = dir.path("wide.mcap");
  write_sparse_summary(wide, 3ull << 30);
  struct Case {
    const char* what;
    std::string file;
    std::vector<std::string> args;
    std::string text;  // the error's short text; empty: no error line
    std::string step;
  };
  std::vector<Case> cases = {
      {"cut file", dir.file("cut.mcap", cut), {}, "truncated mcap file", "reading the MCAP summary"},
      {"wrong last bytes", dir.file("tail.mcap", tail), {}, "truncated mcap file", "reading the MCAP summary"},
      {"damaged header",
       dir.file("header.mcap", header),
       {},
       "the header record does not follow the magic",
       "reading the MCAP summary"},
      {"bad summary CRC",
       dir.file("crc.mcap", crc),
       {},
       "Summary CRC failed (expected " + format::mcap::crc_text(stored) + ", got " + format::mcap::crc_text(actual) +
           ")",
       "reading the MCAP summary"},
      {"not MCAP",
       dir.file("text.mcap", {'h', 'e', 'l', 'l', 'o', '\n'}),
       {},
       "magic bytes do not match bag or mcap format",
       "reading the MCAP summary"},
      {"missing file", dir.path("missing.mcap"), {}, "No such file or directory (os error 2)", "opening the file"},
      {"named pipe", fifo, {}, "not a regular file", "opening the file"},
      {"directory", folder, {}, "not a regular file", "opening the file"},
      {"summary claiming 3 GiB",
       wide,
       {},
       "the summary (3221225481 bytes) exceeds the limit of 268435456 bytes",
       "reading the MCAP summary"},
      {"invalid UTF-8 name",
       dir.file("name.mcap", mcap_bytes(bad_name)),
       {},
       "a name in the summary is not valid UTF-8",
       "reading the names of the summary"},
      {"copy failed",
       dir.file("good.mcap", good),
       {"--fail-copy"},
       "the attributes could not be copied",
       "copying the host's attributes"},
  };
  // The stale value sits under one of the importer's own keys, so a failed import that cleared or
  // wrote any of the four would be noticed.
  const json before = {{"other", "kept"}, {kMetadata, "stale"}};
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--set", "other=kept", "--set", kMetadata + "=stale"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(c.file);
    json out = run_host(args);
    EXPECT_EQ(out["imports"][0]["result"], false) << c.what;
    EXPECT_EQ(out["imports"][0]["attributes"], before) << c.what;
    // Repeats the layout of log_failure: the short text, then the step and the same text again. A
    // missing file gives its system error after the URL and once more after "opening the file
    // failed: ".
    std::string message = "failed to import " + url_of(c.file) + ": " + c.text + " (" + c.step + " failed: " + c.text;
    EXPECT_EQ(import_lines(out), json::array({line("importMCAPAttributes", "error", message)})) << c.what;
  }
}

TEST(Host, SkipsOtherContentTypesAndMissingArguments) {
  TempDir dir;
  std::string file = dir.file("a.mcap", mcap_bytes({}));
  std::string upper = QV_MCAP_CONTENT_TYPE;
  // toupper accepts only values that fit an unsigned char, or EOF, so each char is converted
  // before the call.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  struct Case {
    const char* what;
    std::vector<std::string> args;
    json url, uti, attributes;
    json lines;
  };
  // The entry must survive a skipped import. With no attributes passed there is no dictionary to
  // report, so that row expects null instead.
  const json set = {{"other", "kept"}};
  // Two kinds of refusal: a content type that differs only in letter case reaches the importer and
  // is logged as skipped, while a null argument is turned away earlier without any log line.
  std::vector<Case> cases = {
      {"content type in another letter case",
       {"--uti", upper},
       url_of(file),
       upper,
       set,
       json::array({line("importMCAPAttributes", "info",
                         "skipping importAttributes for url=" + url_of(file) + " contentTypeUTI=" + upper)})},
      {"no content type", {"--no-uti"}, url_of(file), nullptr, set, json::array()},
      {"no URL", {"--no-url"}, nullptr, QV_MCAP_CONTENT_TYPE, set, json::array()},
      {"no attributes", {"--no-attributes"}, url_of(file), QV_MCAP_CONTENT_TYPE, nullptr, json::array()},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--set", "other=kept"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(file);
    json out = run_host(args);
    const json& i = out["imports"][0];
    EXPECT_EQ(i["result"], false) << c.what;
    EXPECT_EQ(i["url"], c.url) << c.what;
    EXPECT_EQ(i["uti"], c.uti) << c.what;
    EXPECT_EQ(i["attributes"], c.attributes) << c.what;
    EXPECT_EQ(import_lines(out), c.lines) << c.what;
  }
}

}  // namespace
}  // namespace tarnwick::testing
