// `extensions publish` in-process against the fake platform, with real files: the checks before
// anything is sent, the streamed body and the lines around it; and the rule for a package's name.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "base/file_system.h"
#include "commands/extensions/commands.h"
#include "support/group_test.h"
#include "support/memory_file_system.h"

namespace extensions {
namespace {

using qvtest::Reply;

// Gives each test a temporary directory for real package files and an upload route that succeeds
// unless the test registers another reply.
class PublishTest : public qvtest::GroupTest {
 protected:
  // The extra key `x` shows that unknown fields in the reply are ignored; only `id` is used in the
  // confirmation.
  void SetUp() override { h.platform.on("POST", "/v1/extension-upload", Reply::json(200, R"({"id":"ext-1","x":1})")); }
  std::string write(const std::string& name, const std::string& content) const {
    // The stream is a temporary, destroyed at the end of this statement, so the content is flushed
    // and the file closed before its path is returned. Binary mode keeps the bytes unchanged.
    std::ofstream(dir.file(name), std::ios::binary) << content;
    return dir.file(name);
  }
  // A sparse file of `size` bytes.
  std::string sparse(const std::string& name, off_t size) const {
    // O_TRUNC drops earlier content, so the whole file is a hole that reads as zeros. If the open
    // fails, ftruncate gets -1 and the expectation below reports it.
    int fd = ::open(dir.file(name).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    EXPECT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
    return dir.file(name);
  }
  qvtest::TempDir dir;
};

// Follows one package from disk to the request body, then repeats with an empty package and a
// reply whose ID holds a control character.
TEST_F(PublishTest, StreamsThePackageAndConfirmsWithTheEscapedId) {
  std::string bytes;
  // The pattern repeats every 251 bytes, a prime, so it does not line up with power-of-two
  // buffers: a lost, repeated or swapped block would change the body. For example i = 36 gives 252
  // % 251 = 1.
  for (int i = 0; i < 300000; ++i) bytes.push_back(static_cast<char>(i * 7 % 251));
  const std::string pkg = write("viz.zelk", bytes);
  auto run = h.run({"extensions", "publish", pkg});
  qvtest::expect_outcome(run, "", "Extension published: ext-1\n", 0);
  // Progress goes to the streamed stderr, apart from the final outcome; "\r" lets each update
  // overwrite the one before.
  EXPECT_EQ(run.streamed_err, "\ruploading: 300000/300000 bytes (100%)\n");
  ASSERT_EQ(run.requests.size(), 1u);
  const qvtest::RecordedRequest& sent = run.requests[0];
  EXPECT_EQ(sent.method + " " + sent.target, "POST /v1/extension-upload");
  EXPECT_EQ(sent.header("Content-Type"), "application/octet-stream");
  // A chunked body announces no total length, so Content-Length has to be absent as well.
  EXPECT_EQ(sent.header("Transfer-Encoding"), "chunked");
  EXPECT_EQ(sent.header("Content-Length"), std::nullopt);
  EXPECT_EQ(sent.header("Authorization"), "Bearer tok");
  // Compared inside EXPECT_TRUE so that a mismatch does not print both 300000-byte strings.
  EXPECT_TRUE(sent.body == bytes);

  // The doubled backslash leaves a JSON escape in the reply, which decodes to a real ESC byte.
  // Printed raw, it would let the server's ID clear the user's terminal.
  h.platform.on("POST", "/v1/extension-upload", Reply::json(200, "{\"id\":\"e\\u001b[2Jx\"}"));
  auto escaped = h.run({"extensions", "publish", write("empty.zelk", "")});
  EXPECT_EQ(escaped.outcome.exit_code, 0);
  EXPECT_EQ(escaped.outcome.stderr_text.find('\x1b'), std::string::npos) << escaped.outcome.stderr_text;
  // rfind with position 0 can match only at the start, so this is a prefix test; the exact escaped
  // form of the ID is left open.
  EXPECT_EQ(escaped.outcome.stderr_text.rfind("Extension published: ", 0), 0u);
  EXPECT_EQ(escaped.streamed_err, "");  // nothing to report for an empty package
  // An empty package has no minimum size to fail and is still sent, as one request with an empty
  // body.
  ASSERT_EQ(escaped.requests.size(), 1u);
  EXPECT_EQ(escaped.requests[0].body, "");
}

// Every row expects an empty request list: the name, the kind of file and the size are all settled
// before the upload starts.
TEST_F(PublishTest, RefusesNamesSizesAndNonFilesBeforeSending) {
  const std::string content = "pkg";
  // A blocking open of a FIFO without a writer waits for one, so the run has to refuse this file
  // without getting stuck there.
  ASSERT_EQ(::mkfifo(dir.file("pipe.zelk").c_str(), 0600), 0);
  std::filesystem::create_directory(dir.file("dir.zelk"));
  // An endless source with an acceptable name: following the link must end in the "not a regular
  // file" refusal, not in reading.
  std::filesystem::create_symlink("/dev/zero", dir.file("zero.zelk"));
  // The target is 30 * 1024 * 1024 + 1 = 31457281 bytes, one over the limit. The name is judged on
  // the link, which ends in .zelk, and the size on the target, which does not.
  std::filesystem::create_symlink(sparse("over.bin", 31457281), dir.file("link.zelk"));
  const std::string wrong_ext = "Extension upload failed: file should have a '.zelk' extension\n";
  const std::string too_big = "Extension upload failed: file size may not exceed 30mb\n";
  const std::string open_failed = "Extension upload failed: failed to open input file: ";
  // missing.txt is wrong twice, and the expected line names the missing file because the lookup
  // runs before the extension check. Names are compared with case, so "pkg.ZELK" is refused.
  check_all({
      {.args = {"extensions", "publish", write("pkg.ZELK", content)},
       .method = "",
       .path = "",
       .reply = {},
       .requests = {},
       .out = "",
       .err = wrong_ext,
       .exit_code = 1},
      {.args = {"extensions", "publish", write(".zelk", content)},
       .method = "",
       .path = "",
       .reply = {},
       .requests = {},
       .out = "",
       .err = wrong_ext,
       .exit_code = 1},
      {.args = {"extensions", "publish", write("pkg.", content)},
       .method = "",
       .path = "",
       .reply = {},
       .requests = {},
       .out = "",
       .err = wrong_ext,
       .exit_code = 1},
      {.args = {"extensions", "publish", write("pkg.zelk.bak", content)},
       .method = "",
       .path = "",
       .reply = {},
       .requests = {},
       .out = "",
       .err = wrong_ext,
       .exit_code = 1},
      {.args = {"extensions", "publish", dir.file("missing.txt")},
       .method = "",
       .path = "",
       .reply = {},
       .requests = {},
       .out = "",
       .err = open_failed + "No such file or directory (os error 2)\n",
       .exit_code = 1},
      {.args = {"extensions", "publish", sparse("big.zelk", 31457281)},
       .method = "",
       .path = "",
       .reply = {},
       .requests = {},
       .out = "",
       .err = too_big,
       .exit_code = 1},
      {.args = {"extensions", "publish", dir.file("link.zelk")},
       .method = "",
       .path = "",
       .reply = {},
       .requests = {},
       .out = "",
       .err = too_big,
       .exit_code = 1},
      {.args = {"extensions", "publish", dir.file("dir.zelk")},
       .method = "",
       .path = "",
       .reply = {},
       .requests = {},
       .out = "",
       .err = open_failed + "Is a directory (os error 21)\n",
       .exit_code = 1},
      {.args = {"extensions", "publish", dir.file("pipe.zelk")},
       .method = "",
       .path = "",
       .reply = {},
       .requests = {},
       .out = "",
       .err = open_failed + dir.file("pipe.zelk") + " is not a regular file\n",
       .exit_code = 1},
      {.args = {"extensions", "publish", dir.file("zero.zelk")},
       .method = "",
       .path = "",
       .reply = {},
       .requests = {},
       .out = "",
       .err = open_failed + dir.file("zero.zelk") + " is not a regular file\n",
       .exit_code = 1},
  });
}

TEST_F(PublishTest, SendsTheLargestPackageWholeAlsoThroughALink) {
  // Exactly 31457280 bytes, the limit itself, which is still accepted; one byte more is refused in
  // the test above.
  std::filesystem::create_symlink(sparse("limit.bin", 31457280), dir.file("limit.zelk"));
  auto run = h.run({"extensions", "publish", dir.file("limit.zelk")});
  qvtest::expect_outcome(run, "", "Extension published: ext-1\n", 0);
  EXPECT_EQ(run.streamed_err, "\ruploading: 31457280/31457280 bytes (100%)\n");
  ASSERT_EQ(run.requests.size(), 1u);
  EXPECT_EQ(run.requests[0].body.size(), 31457280u);
  // Finding no byte other than zero, together with the size, shows that the hole arrived whole and
  // unaltered.
  EXPECT_EQ(run.requests[0].body.find_first_not_of('\0'), std::string::npos);
}

// Once the package has been sent, errors carry the plain upload prefix without "failed to open
// input file". Cancelling prints nothing at all.
TEST_F(PublishTest, FailsWithTheUploadLineAndEndsCancelledWithoutOne) {
  const std::string pkg = write("p.zelk", "abc");
  // The expected request is the method and path, a newline, then the body "abc". A 201 counts as a
  // failure even with a usable `id`, and the missing `id` is reported at column 12, the closing
  // brace.
  check_all({
      {.args = {"extensions", "publish", pkg},
       .method = "POST",
       .path = "/v1/extension-upload",
       .reply = Reply::json(500, R"({"error":"boom"})"),
       .requests = {"POST /v1/extension-upload\nabc"},
       .out = "",
       .err = "Extension upload failed: boom\n",
       .exit_code = 1},
      {.args = {"extensions", "publish", pkg},
       .method = "POST",
       .path = "/v1/extension-upload",
       .reply = Reply::json(201, R"({"id":"e"})"),
       .requests = {"POST /v1/extension-upload\nabc"},
       .out = "",
       .err = "Extension upload failed: unexpected status 201\n",
       .exit_code = 1},
      {.args = {"extensions", "publish", pkg},
       .method = "POST",
       .path = "/v1/extension-upload",
       .reply = Reply::json(200, R"({"name":"e"})"),
       .requests = {"POST /v1/extension-upload\nabc"},
       .out = "",
       .err = "Extension upload failed: invalid response: missing field `id` at line 1 column 12\n",
       .exit_code = 1},
  });
  // Cancelled before the run begins, so the outcome does not depend on timing. 130 is the shell's
  // usual code for an interrupt, 128 + 2.
  h.ctrl_c.cancel();
  auto cancelled = h.run({"extensions", "publish", pkg});
  qvtest::expect_outcome(cancelled, "", "", 130);
}

TEST(PackageExtension, IsTheLastComponentsTextAfterItsLastDot) {
  // Trailing "/" and "/." are skipped, so "pkg.zelk/." is judged as "pkg.zelk", but a final ".."
  // has no extension. In ".hidden.zelk" the last dot is at index 7 and counts; in ".zelk" it is at
  // index 0 and does not. The "\xff" row shows a plain byte comparison that needs no valid UTF-8.
  const struct {
    const char* path;
    bool zelk;
  } cases[] = {
      {"pkg.zelk", true},      {"dir/pkg.zelk", true},
      {".hidden.zelk", true},  {"pkg.zelk/", true},
      {"pkg.zelk/.", true},    {"a.b.zelk", true},
      {"pkg.ZELK", false},     {".zelk", false},
      {"dir/.zelk", false},    {"pkg.", false},
      {"pkg.zelk.bak", false}, {"pkg", false},
      {"pkg.zelk/..", false},  {"", false},
      {"zelk", false},         {"pkg.zelk\xff", false},
  };
  for (const auto& c : cases) EXPECT_EQ(has_package_extension(c.path), c.zelk) << c.path;
}

}  // namespace
}  // namespace extensions

namespace extensions {
namespace {

// A seam whose one file reports `size` bytes when opened and then reads `content`: a package
// that grew or shrank after it was opened.
class ChangingFileSystem final : public qv::FileSystem {
 public:
  // `size` and the length of `content` are deliberately independent; the gap between them stands
  // for the change made after opening.
  ChangingFileSystem(std::string content, std::uint64_t size) : content_(std::move(content)), size_(size) {}
  // The path is ignored, and each call gives a new file that reads from the start of its own copy
  // of the content.
  qv::Result<std::unique_ptr<qv::File>, std::error_code> open_read(const std::filesystem::path&) override {
    return std::unique_ptr<qv::File>(std::make_unique<Changing>(content_, size_));
  }
  // Reports a regular file for whatever path is asked, so publish's lookup passes and the run gets
  // as far as reading.
  qv::Result<qv::FileStatus, std::error_code> stat(const std::filesystem::path&) override {
    return qv::FileStatus{qv::FileKind::file, size_, 0644};
  }
  qv::Result<void, std::error_code> create_directory(const std::filesystem::path&, std::uint16_t) override {
    return no();
  }
  qv::Result<std::unique_ptr<qv::File>, std::error_code> create_new(const std::filesystem::path&,
                                                                    std::uint16_t) override {
    return no();
  }
  qv::Result<void, std::error_code> rename(const std::filesystem::path&, const std::filesystem::path&) override {
    return no();
  }
  qv::Result<void, std::error_code> remove(const std::filesystem::path&) override { return no(); }
  qv::Result<void, std::error_code> remove_all(const std::filesystem::path&) override { return no(); }
  qv::Result<std::vector<std::string>, std::error_code> list(const std::filesystem::path&) override { return no(); }
  long process_id() override { return 1; }

 private:
  // Returns the bare error wrapper, which converts to each Result type above and below, whatever
  // its value type. An operation that publish should not need therefore fails visibly.
  static qv::Err<std::error_code> no() { return qv::fail(std::make_error_code(std::errc::operation_not_supported)); }
  struct Changing final : qv::File {
    Changing(std::string c, std::uint64_t s) : content(std::move(c)), size_(s) {}
    // Hands out at most what is left, then returns 0 as the end of the file. With 100 bytes, reads
    // of 64 give 64, 36 and 0. `at` never passes the content's length, so the subtraction cannot
    // wrap.
    qv::Result<std::size_t, std::error_code> read(std::uint8_t* dst, std::size_t n) override {
      n = std::min(n, content.size() - at);
      std::memcpy(dst, content.data() + at, n);
      at += n;
      return n;
    }
    // The announced size, not content.size(); this is the figure the upload is held to.
    qv::Result<std::uint64_t, std::error_code> size() override { return size_; }
    qv::Result<void, std::error_code> write(const std::uint8_t*, std::size_t) override { return no(); }
    qv::Result<std::size_t, std::error_code> read_at(std::uint64_t, std::uint8_t*, std::size_t) override {
      return no();
    }
    qv::Result<void, std::error_code> write_at(std::uint64_t, const std::uint8_t*, std::size_t) override {
      return no();
    }
    qv::Result<void, std::error_code> sync() override { return no(); }
    qv::Result<void, std::error_code> close() override { return {}; }
    std::string content;
    std::uint64_t size_;
    std::size_t at = 0;
  };
  std::string content_;
  std::uint64_t size_;
};

TEST_F(PublishTest, APackageThatChangesSizeOrCannotBeReadFailsAsTheFile) {
  // First a package that grew, with 10000 bytes behind an announced 5000, then one that shrank to
  // 100. Both must give the same line, quoting the size at opening.
  for (auto [content, size] :
       {std::pair<std::string, std::uint64_t>{std::string(10000, 'a'), 5000}, {std::string(100, 'a'), 5000}}) {
    ChangingFileSystem fs(content, size);
    // The harness is given only the address, so `fs` has to live until the run below is over.
    h.fs = &fs;
    auto run = h.run({"extensions", "publish", "p.zelk"});
    qvtest::expect_outcome(
        run, "", "Extension upload failed: the file changed size while it was read (5000 bytes when opened)\n", 1);
  }
  qvtest::MemoryFileSystem failing;
  failing.put("p.zelk", std::string(9000, 'a'));
  // Only reading fails; lookup and opening succeed. The expected line therefore gives the I/O
  // error without "failed to open input file".
  failing.fail(qvtest::MemoryFileSystem::Op::read, "p.zelk", std::errc::io_error);
  h.fs = &failing;
  auto unreadable = h.run({"extensions", "publish", "p.zelk"});
  qvtest::expect_outcome(unreadable, "", "Extension upload failed: Input/output error (os error 5)\n", 1);
}

}  // namespace
}  // namespace extensions
