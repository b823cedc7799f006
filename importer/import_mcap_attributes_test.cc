// The import in-process: what it reads of a file, and the file source beneath it.
#include "import_mcap_attributes.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "file_source.h"
#include "format/file.h"
#include "standin/file_handle.h"
#include "standin/standin_testing.h"
#include "test_files.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// GCC defines this macro itself under AddressSanitizer, while Clang reports it through
// __has_feature. The nested test is needed because a compiler without __has_feature could not
// parse the condition.
#define __SANITIZE_ADDRESS__ 1
#endif
#endif

namespace tarnwick::testing {
namespace {

uint64_t file_u64(format::PosixFile& f, uint64_t at) {
  uint8_t b[8];
  EXPECT_TRUE(f.read_at(at, b, 8).ok());
  return format::mcap::load_u64(b);
}

TEST(Import, ReadsHeaderFooterAndSummaryAlone) {
  // Swallows the importer's log lines; the default sink is put back at the end of the test.
  StandInSetLogSink([](void*, const char*, const char*, os_log_type_t, const char*) {}, nullptr);
  TempDir dir;
  // The same formula for bytes read must hold at 1 MiB and at 256 MiB of messages, which shows
  // that the cost does not grow with the data section.
  for (uint64_t mib : {1, 256}) {
    SCOPED_TRACE(mib);
    std::string path = dir.path("data.mcap");
    // The second round reuses the path, and create_new needs it to be free.
    std::filesystem::remove(path);
    {
      Contents c;
      c.message_bytes = mib << 20;
      // Uncompressed, so the file is sure to be larger than its messages, as asserted below.
      c.compression = format::McapCompression::None;
      auto out = format::PosixFile::create_new(path);
      ASSERT_TRUE(out.ok());
      write_mcap(std::make_unique<format::PosixFile>(std::move(out).value()), c);
    }
    auto in = format::PosixFile::open_read(path);
    ASSERT_TRUE(in.ok());
    uint64_t size = *in->size();
    ASSERT_GT(size, mib << 20);
    // The file ends with the footer record (9 bytes of opcode and length, 20 of content) and 8
    // bytes of magic.
    uint64_t footer = size - 8 - 29;
    uint64_t header = 9 + file_u64(*in, 9);
    // The footer's content starts with the offset of the summary, so the distance from there to
    // the footer is the summary's length.
    uint64_t summary = footer - file_u64(*in, footer + 9);

    CFMutableDictionaryRef attrs =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    CFURLRef url = url_for(path);
    CFStringRef uti = CFStringCreateWithCString(nullptr, QV_MCAP_CONTENT_TYPE, kCFStringEncodingUTF8);
    uint64_t before = StandInFileBytesRead();
    EXPECT_TRUE(ImporterImportURLData(nullptr, attrs, uti, url));
    // Both magics, the header record, the footer record and the summary section.
    EXPECT_EQ(StandInFileBytesRead() - before, 8 + header + summary + 29 + 8);
    EXPECT_EQ(CFDictionaryGetCount(attrs), 4);
    CFRelease(attrs);
    CFRelease(url);
    CFRelease(uti);
  }
  StandInSetLogSink(nullptr, nullptr);
}

TEST(Import, RunningOutOfMemoryIsAFailedImportNotAnException) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space limit cannot run under AddressSanitizer";
#endif
  // A summary of 200 MiB is within the bound, but not within the child's 64 MiB of headroom.
  TempDir dir;
  const std::string path = dir.path("big.mcap");
  // 200 MiB is 209715200 bytes, below the limit of 268435456, so the size check lets it pass and
  // the allocation is what fails.
  write_sparse_summary(path, 200ull << 20);
  // Empties the output buffers before the fork; otherwise the child would hold a copy of any
  // pending text.
  std::fflush(nullptr);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    StandInSetLogSink([](void*, const char*, const char*, os_log_type_t, const char*) {}, nullptr);
    // The first number in statm is the process's total address space in pages, the same quantity
    // that RLIMIT_AS limits.
    std::ifstream statm("/proc/self/statm");
    uint64_t pages = 0;
    statm >> pages;
    rlimit lim{};
    lim.rlim_cur = lim.rlim_max = pages * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE)) + (64ull << 20);
    // Exit code 90 tells a limit that could not be set from an import that wrongly succeeded,
    // which gives 1. The child leaves by _exit, so it never runs the parent's test teardown.
    if (::setrlimit(RLIMIT_AS, &lim) != 0) ::_exit(90);
    CFMutableDictionaryRef attrs =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    CFStringRef uti = CFStringCreateWithCString(nullptr, QV_MCAP_CONTENT_TYPE, kCFStringEncodingUTF8);
    // An exception escaping here ends the child on a signal.
    ::_exit(ImporterImportURLData(nullptr, attrs, uti, url_for(path)) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "child died with signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(FileSource, SizeByTheEndAndExactReads) {
  TempDir dir;
  std::string path = dir.file("ten", {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'});
  CFURLRef url = url_for(path);
  FileHandleRef h = FileHandleCreateForReadingFromURL(url, nullptr);
  ASSERT_NE(h, nullptr);
  FileSource source(h);
  EXPECT_EQ(*source.size(), 10u);
  uint8_t buf[4] = {'x', 'x', 'x', 'x'};
  ASSERT_TRUE(source.read_at(6, buf, 4).ok());
  EXPECT_EQ(std::string(buf, buf + 4), "6789");
  struct Case {
    uint64_t offset;
    size_t n;
  } past[] = {{8, 4}, {10, 1}, {1ull << 40, 1}, {0, SIZE_MAX}};
  // The file has 10 bytes: 8 + 4 passes the end by two, 10 is the end itself, and SIZE_MAX is a
  // length that no file satisfies. All must count as an unexpected end, not as a short read.
  for (const auto& c : past) {
    auto r = source.read_at(c.offset, buf, c.n);
    ASSERT_FALSE(r.ok()) << c.offset << " " << c.n;
    EXPECT_TRUE(format::is_unexpected_eof(r.error())) << c.offset << " " << c.n;
  }
  ASSERT_TRUE(FileHandleClose(h, nullptr));
  // A closed handle: no size, and reads fail with the system's error.
  EXPECT_EQ(*source.size(), 0u);
  auto r = source.read_at(0, buf, 1);
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(format::is_unexpected_eof(r.error()));
  CFRelease(h);
  CFRelease(url);
  // The source is still in scope here, so a count of 0 also shows that it keeps no reference to
  // the handle.
  EXPECT_EQ(StandInOutstandingReferences(), 0);
}

}  // namespace
}  // namespace tarnwick::testing
