// Uploads against the fake platform: the signed PUT's bytes and headers, statuses, a shrinking file,
// the extension upload and cancellation.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

#include "api/stream.h"
#include "api/upload.h"
#include "cli/transfer.h"
#include "support/binary_driver.h"
#include "support/client_fixtures.h"
#include "support/command_harness.h"
#include "support/fake_platform.h"

namespace {

using namespace std::chrono;
using api::ApiError;
using qvtest::FakePlatform;
using qvtest::Reply;

// Byte i is (7i + 3) mod 256, so the text starts 3, 10, 17. As 7 is odd, the values repeat only
// after 256 bytes, and a lost or shifted piece shows up unless the shift is a multiple of 256.
std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + 3) % 256);
  return s;
}

// Reads from memory and checks that no piece asked for exceeds 4096 bytes.
class CheckedReader : public api::BodyReader {
 public:
  // give caps the bytes handed out before the reader reports its end with 0, which makes a file
  // seem shorter than its announced size. The default sets no cap.
  explicit CheckedReader(std::string data, std::size_t give = SIZE_MAX) : data_(std::move(data)), give_(give) {}
  qv::Result<std::size_t, ApiError> read(char* buf, std::size_t max) override {
    largest = std::max(largest, max);
    // The inner min keeps the unsigned subtraction from wrapping. With 9000 bytes, give 5000 and
    // max 4096, the reads return 4096, then 904, then 0.
    std::size_t n = std::min({max, data_.size() - pos_, give_ - std::min(give_, pos_)});
    std::memcpy(buf, data_.data() + pos_, n);
    pos_ += n;
    return n;
  }
  // Static because the reader is moved into the client and out of the test's reach. All instances
  // share it, so a test that checks it must reset it first.
  static inline std::size_t largest = 0;

 private:
  std::string data_;
  std::size_t give_;
  std::size_t pos_ = 0;
};

class FailingReader : public api::BodyReader {
 public:
  qv::Result<std::size_t, ApiError> read(char* buf, std::size_t max) override {
    // The first read succeeds with up to 10 bytes, so the error strikes when the body has already
    // begun.
    if (calls++ == 0) {
      std::memset(buf, 'x', std::min<std::size_t>(max, 10));
      return std::min<std::size_t>(max, 10);
    }
    return qv::fail(ApiError::io(std::error_code(EIO, std::system_category())));
  }
  int calls = 0;
};

class UploadTest : public ::testing::Test {
 protected:
  // Builds a reader for one upload. total is what gets announced, data and give are what can
  // really be read; tests let them differ to mimic a file that shrinks or grows. The sink captures
  // this, so the reader must not outlive the fixture.
  std::unique_ptr<api::UploadProgressReader> reader(const std::string& data, std::uint64_t total,
                                                    std::size_t give = SIZE_MAX) {
    return std::make_unique<api::UploadProgressReader>(
        std::make_unique<CheckedReader>(data, give), total,
        api::UploadProgressReader::Sink([this](std::string_view s) { progress += s; }), setup.clock);
  }
  void link_to(const std::string& link) {
    platform.on("POST", "/v1/data/upload", Reply::json(200, R"({"link":")" + link + R"(","requestId":"req-1"})"));
  }
  std::string signed_link() const { return platform.base_url() + "/put/obj?sig=s3cr3t"; }

  FakePlatform platform;
  qvtest::ClientSetup setup;
  api::QuorvaneClient client = setup.make(platform.base_url(), "tok", true);
  api::CancellationToken token;
  std::string progress;
  // The empty strings are optional fields: the body checked in the first test holds just filename
  // and projectId.
  api::UploadRequest request{"rec.mcap", "proj", "", "", "", "", ""};
};

TEST_F(UploadTest, SignedPutCarriesTheFileWithItsLengthAndNoToken) {
  const std::string data = pattern(10000);
  link_to(signed_link());
  platform.on("PUT", "/put/obj", Reply::empty(200));
  CheckedReader::largest = 0;
  auto r = client.upload_with_cancellation(request, reader(data, data.size()), token);
  ASSERT_TRUE(r.ok()) << r.error().text();
  // The id comes from the POST's answer; the PUT's reply here has no body.
  EXPECT_EQ(*r, "req-1");
  // The upper bound shows that the file is read in small pieces, the lower one that this reader
  // was used at all.
  EXPECT_LE(CheckedReader::largest, 4096u);
  EXPECT_GT(CheckedReader::largest, 0u);

  auto reqs = platform.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].body, "{\"filename\":\"rec.mcap\",\"projectId\":\"proj\"}\n");
  const auto& put = reqs[1];
  EXPECT_EQ(put.method, "PUT");
  EXPECT_EQ(put.target, "/put/obj?sig=s3cr3t");
  EXPECT_EQ(put.body, data);
  // The length is announced up front, so the body must not be chunked as well.
  EXPECT_EQ(put.header("Content-Length"), "10000");
  EXPECT_EQ(put.header("Transfer-Encoding"), std::nullopt);
  EXPECT_EQ(put.header("Expect"), std::nullopt);
  EXPECT_EQ(put.header("Authorization"), std::nullopt);
  EXPECT_EQ(put.header("Content-Type"), "application/octet-stream");
  EXPECT_EQ(put.header("User-Agent"), "quorvane-cli/test");
  // An exact match: the file takes at least three reads of 4096 bytes or less, yet no count in
  // between is printed.
  EXPECT_EQ(progress, "\ruploading: 10000/10000 bytes (100%)\n");
  const std::string o = platform.base_url();
  EXPECT_EQ(*setup.debug_out, "[DEBUG] POST " + o +
                                  "/v1/data/upload -> 200 OK (0 ms)\n"
                                  "[DEBUG] PUT " +
                                  o + "/put/obj?<redacted> -> 200 OK (0 ms)\n");
}

TEST_F(UploadTest, PutMustAnswerExactly200) {
  link_to(signed_link());
  // Even another success status fails the upload, and the storage's reply text does not appear in
  // the error.
  platform.on("PUT", "/put/obj", Reply::text(201, "storage says no"));
  auto r = client.upload_with_cancellation(request, reader("abc", 3), token);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "unexpected 201 on upload request");
}

TEST_F(UploadTest, FailedUploadRequestStillEndsTheProgressLine) {
  platform.on("POST", "/v1/data/upload", Reply::json(401, ""));
  auto r = client.upload_with_cancellation(request, reader("abcdef", 6), token);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), ApiError::Kind::Unauthorized);
  // Nothing was read, yet the line is printed and closed with a newline, so that an error message
  // after it starts on a line of its own.
  EXPECT_EQ(progress, "\ruploading: 0/6 bytes (0%)\n");
  EXPECT_EQ(platform.count("PUT", "/put/obj"), 0u);
}

TEST_F(UploadTest, RefusedUploadLinkSendsNoPut) {
  link_to("http://storage.example/put?sig=1");
  auto r = client.upload_with_cancellation(request, reader("abc", 3), token);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "invalid upload URL: the scheme must be https");
  EXPECT_EQ(platform.requests().size(), 1u);
  EXPECT_EQ(progress, "\ruploading: 0/3 bytes (0%)\n");
}

TEST_F(UploadTest, FileThatShrinksIsAnIoFailure) {
  link_to(signed_link());
  platform.on("PUT", "/put/obj", Reply::empty(200));
  // 9000 bytes are announced but the reader ends after 5000. The percentage is rounded down: 5000
  // * 100 / 9000 is 55.5, shown as 55.
  auto r = client.upload_with_cancellation(request, reader(pattern(9000), 9000, 5000), token);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), ApiError::Kind::Io);
  EXPECT_NE(r.error().text().find("shrank"), std::string::npos);
  EXPECT_EQ(progress, "\ruploading: 5000/9000 bytes (55%)\n");
}

TEST_F(UploadTest, ReadFailureOfTheFileIsARequestErrorWithoutTheLink) {
  link_to(signed_link());
  platform.on("PUT", "/put/obj", Reply::empty(200));
  auto failing = std::make_unique<api::UploadProgressReader>(
      std::make_unique<FailingReader>(), 100,
      api::UploadProgressReader::Sink([this](std::string_view s) { progress += s; }), setup.clock);
  auto r = client.upload_with_cancellation(request, std::move(failing), token);
  ASSERT_FALSE(r.ok());
  // An I/O error returned by the reader surfaces as a failed request, whereas a file that shrinks
  // gives the kind Io.
  EXPECT_EQ(r.error().kind(), ApiError::Kind::RequestError);
  EXPECT_EQ(r.error().text(), "request failed: Input/output error (os error 5)");
  EXPECT_EQ(progress, "\ruploading: 10/100 bytes (10%)\n");
}

TEST_F(UploadTest, FileThatGrowsSendsOnlyTheAnnouncedLength) {
  link_to(signed_link());
  platform.on("PUT", "/put/obj", Reply::empty(200));
  const std::string data = pattern(6000);
  // 6000 bytes can be read but 5000 are announced. The surplus must stay unsent, since the body
  // has to match its Content-Length.
  auto r = client.upload_with_cancellation(request, reader(data, 5000), token);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(platform.requests()[1].body, data.substr(0, 5000));
}

// The kit opens the file through the file seam, with its progress line on the context's stderr.
TEST_F(UploadTest, RealFileThroughTheKitsUploadReader) {
  qvtest::CommandHarness h;
  qvtest::HarnessContext c(h);
  qvtest::TempDir dir;
  const std::string data = pattern(20000);
  dir.write("f.bag", data);
  auto file = cli::open_upload(c.ctx(), dir.file("f.bag"));
  ASSERT_TRUE(file.ok());
  EXPECT_EQ((*file)->total(), 20000u);
  link_to(signed_link());
  platform.on("PUT", "/put/obj", Reply::empty(200));
  ASSERT_TRUE(client.upload_with_cancellation(request, std::move(file).value(), token).ok());
  EXPECT_EQ(platform.requests()[1].body, data);
  // The progress goes to the harness context's stderr, not to the fixture's own progress string.
  EXPECT_EQ(c.err.text, "\ruploading: 20000/20000 bytes (100%)\n");

  // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so a
  // plain blocking open would hang the test.
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  // The second value is a size limit. 19999 refuses the 20000-byte file, while the last check of
  // this test passes 20000 and succeeds, so the limit is inclusive. The texts below are matched by
  // index and must keep this order.
  const std::pair<std::string, std::optional<std::uint64_t>> refused[] = {
      {"nope", std::nullopt}, {"fifo", std::nullopt}, {"f.bag", 19999}};
  const std::string texts[] = {"No such file or directory (os error 2)", dir.file("fifo") + " is not a regular file",
                               "File too large (os error 27)"};
  for (std::size_t i = 0; i < std::size(refused); ++i) {
    auto r = cli::open_upload(c.ctx(), dir.file(refused[i].first), refused[i].second);
    ASSERT_FALSE(r.ok()) << refused[i].first;
    EXPECT_EQ(r.error().kind(), ApiError::Kind::Io);
    EXPECT_EQ(r.error().text(), texts[i]);
  }
  EXPECT_TRUE(cli::open_upload(c.ctx(), dir.file("f.bag"), 20000).ok());
}

TEST_F(UploadTest, ExtensionPackageIsStreamedToTheApi) {
  const std::string data = pattern(9000);
  platform.on("POST", "/v1/extension-upload", Reply::json(200, R"({"id":"ext-9","other":1})"));
  auto r = client.upload_extension_with_cancellation(reader(data, data.size()), token);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->id, "ext-9");
  const auto req = platform.requests().at(0);
  EXPECT_EQ(req.body, data);
  EXPECT_EQ(req.header("Authorization"), "Bearer tok");
  EXPECT_EQ(req.header("Content-Type"), "application/octet-stream");
  // Unlike the signed PUT, this body goes to the API itself: with the token, and chunked.
  EXPECT_EQ(req.header("Transfer-Encoding"), "chunked");

  // Scripting the same route again replaces the earlier reply. A 200 whose JSON lacks the id is
  // still a failed upload.
  platform.on("POST", "/v1/extension-upload", Reply::json(200, R"({"name":"x"})"));
  auto bad = client.upload_extension_with_cancellation(reader("abc", 3), token);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().kind(), ApiError::Kind::ResponseError);
  EXPECT_NE(bad.error().text().find("missing field `id`"), std::string::npos) << bad.error().text();
}

TEST_F(UploadTest, RedirectedPutIsNotSentAgainWithTheSpentFile) {
  // The reader has been consumed by the first PUT and cannot supply the body twice, so the
  // redirect's status becomes the error.
  for (int status : {301, 302, 307, 308}) {
    SCOPED_TRACE(status);
    // Drops the previous status's requests, so the count at the end of the loop body covers this
    // round alone.
    platform.clear();
    link_to(signed_link());
    platform.on("PUT", "/put/obj", Reply::empty(status).header("Location", "/put/elsewhere"));
    platform.on("PUT", "/put/elsewhere", Reply::empty(200));
    auto r = client.upload_with_cancellation(request, reader("abcdef", 6), token);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), "unexpected " + std::to_string(status) + " on upload request");
    EXPECT_EQ(platform.count("PUT", "/put/elsewhere"), 0u);
  }
}

TEST_F(UploadTest, RedirectThatWouldTurnThePutIntoAGetFailsTheUpload) {
  link_to(signed_link());
  // A 303 asks for the target to be fetched with GET, which carries no file. The GET is scripted
  // to answer 200, so following it would make a lost upload look like a success.
  platform.on("PUT", "/put/obj", Reply::empty(303).header("Location", "/put/elsewhere"));
  platform.on("GET", "/put/elsewhere", Reply::empty(200));
  auto r = client.upload_with_cancellation(request, reader("abcdef", 6), token);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().text().find("redirect refused: a 303 reply would resend the PUT as a GET"), std::string::npos)
      << r.error().text();
  EXPECT_EQ(r.error().text().find("s3cr3t"), std::string::npos) << r.error().text();
  EXPECT_EQ(platform.count("GET", "/put/elsewhere"), 0u);
}

TEST_F(UploadTest, OnlyTheApiClientHasAReadLimit) {
  qvtest::ClientSetup short_limit;
  short_limit.read_timeout = 1s;
  auto c = short_limit.make(platform.base_url());
  link_to(signed_link());
  Reply slow = Reply::empty(200);
  // 2.5 s exceed the 1 s limit. The PUT to the signed link must wait that long and succeed, since
  // a storage service may need time after a large body; the POST to the API below must give up.
  slow.head_delay = 2500ms;
  platform.on("PUT", "/put/obj", slow);
  ASSERT_TRUE(c.upload_with_cancellation(request, reader("abc", 3), token).ok());

  platform.on("POST", "/v1/extension-upload", [](const qvtest::RecordedRequest&) {
    Reply r = Reply::json(200, R"({"id":"e"})");
    r.head_delay = 2500ms;
    return r;
  });
  auto ext = c.upload_extension_with_cancellation(reader("abc", 3), token);
  ASSERT_FALSE(ext.ok());
  // The flag tells a read timeout apart from other request errors without comparing text.
  EXPECT_TRUE(ext.error().http().read_timeout);
}

TEST_F(UploadTest, CancelledBeforeTheTransferEndsTheLine) {
  link_to(signed_link());
  platform.on("PUT", "/put/obj", Reply::empty(200));
  // With the token cancelled beforehand, not even the POST is sent, but the progress line is still
  // printed and ended.
  token.cancel();
  auto r = client.upload_with_cancellation(request, reader("abcdef", 6), token);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "operation cancelled");
  EXPECT_EQ(platform.requests().size(), 0u);
  EXPECT_EQ(progress, "\ruploading: 0/6 bytes (0%)\n");
}

TEST_F(UploadTest, CtrlCDuringTheTransferEndsTheLineAtTheCountReached) {
  // Cancels the token at the first piece read, as Ctrl-C would in the middle of the PUT.
  class CancellingReader : public api::BodyReader {
   public:
    explicit CancellingReader(api::CancellationToken t) : token_(std::move(t)) {}
    qv::Result<std::size_t, ApiError> read(char* buf, std::size_t max) override {
      // This cancels the same state the client watches, because copies of a token share it. The
      // read then still returns a full piece, so the stop must come from the token and not from
      // the reader.
      token_.cancel();
      std::memset(buf, 'x', max);
      return max;
    }

   private:
    api::CancellationToken token_;
  };
  // At 64 MiB the transfer needs many reads, so it is far from done when the client notices the
  // cancel.
  const std::uint64_t total = 64u << 20;
  link_to(signed_link());
  platform.on("PUT", "/put/obj", Reply::empty(200));
  auto r = client.upload_with_cancellation(
      request,
      std::make_unique<api::UploadProgressReader>(
          std::make_unique<CancellingReader>(token), total,
          api::UploadProgressReader::Sink([this](std::string_view s) { progress += s; }), setup.clock),
      token);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "operation cancelled");
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), '\n');
  // The line must be closed exactly once, though both the cancel and the end of the reader could
  // be a reason to do it.
  EXPECT_EQ(std::count(progress.begin(), progress.end(), '\n'), 1);
  std::uint64_t reached = 0;
  // Parses the first count in the text. It must lie strictly between 0 and total: some bytes were
  // read, but not all of them.
  ASSERT_EQ(std::sscanf(progress.c_str(), "\ruploading: %" SCNu64 "/", &reached), 1) << progress;
  EXPECT_GT(reached, 0u);
  EXPECT_LT(reached, total);
}

TEST_F(UploadTest, CtrlCEndsAStalledBodyOfARefusedPut) {
  // The transfer client has no read limit: only the token can end this read.
  link_to(signed_link());
  // The refusal's status arrives at once, then its body stalls for 30 s after "denied". The client
  // is still reading that body when the token is cancelled, so the cancellation is reported
  // instead of the 403.
  Reply refused = Reply::text(403, "");
  refused.chunks = {"denied", "never"};
  refused.chunk_delay = 30s;
  platform.on("PUT", "/put/obj", refused);
  std::thread canceller([&] {
    std::this_thread::sleep_for(300ms);
    token.cancel();
  });
  auto start = steady_clock::now();
  auto r = client.upload_with_cancellation(request, reader("abc", 3), token);
  // As the thread refers to locals of this test, it must be finished before an assertion can
  // return.
  canceller.join();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "operation cancelled");
  // Well under the 30 s delay, so the read was ended by the token and did not wait for the next
  // piece.
  EXPECT_LT(steady_clock::now() - start, 10s);
  platform.stop_waits();
}

}  // namespace
