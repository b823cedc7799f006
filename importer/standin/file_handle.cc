/*
 * Wraps a POSIX descriptor in a reference-counted object that C callers open, seek, read and
 * close. Seeks, reads and closes first turn the reference back into the object, with a type check,
 * and then refuse a closed handle, marked by a negative descriptor, with EBADF. The position is
 * the descriptor's own kernel offset, so a read goes on where the last seek or read ended.
 */
#include "standin/file_handle.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>

#include "standin/object.h"
#include "standin/standin_testing.h"

namespace standin {
namespace {

std::atomic<uint64_t> g_bytes_read{0};

struct FileHandle final : Object {
  explicit FileHandle(int f, bool owns_fd = true) : Object(kFileHandle), fd(f), owns(owns_fd) {}
  ~FileHandle() override {
    // After an explicit close `fd` is -1, so a number the system may have given to another file
    // since is not closed here.
    if (fd >= 0 && owns) ::close(fd);
  }
  int fd;
  bool owns;
};

FileHandle* handle_of(FileHandleRef h) { return as<FileHandle>(h, kFileHandle, "not a file handle"); }

Boolean failed(int* error, int err) {
  if (error) *error = err;
  return false;
}

}  // namespace
}  // namespace standin

using namespace standin;

extern "C" {

CFTypeID FileHandleGetTypeID(void) { return kFileHandle; }

FileHandleRef FileHandleCreateForReadingFromURL(CFURLRef url, int* error) {
  char path[PATH_MAX];
  if (!CFURLGetFileSystemRepresentation(url, true, reinterpret_cast<UInt8*>(path), sizeof path)) {
    failed(error, ENAMETOOLONG);
    return nullptr;
  }
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    failed(error, errno);
    return nullptr;
  }
  // The cast to Object* comes first because as() reads the reference back as an Object*, so it
  // must hold the base's address.
  return reinterpret_cast<FileHandleRef>(static_cast<Object*>(new FileHandle(fd)));
}

FileHandleRef FileHandleCreateWithFileDescriptor(int fd, Boolean closeOnDealloc) {
  if (fd < 0) return nullptr;
  return reinterpret_cast<FileHandleRef>(static_cast<Object*>(new FileHandle(fd, closeOnDealloc)));
}

Boolean FileHandleSeekToEnd(FileHandleRef handle, uint64_t* offset, int* error) {
  FileHandle* h = handle_of(handle);
  if (h->fd < 0) return failed(error, EBADF);
  off_t at = ::lseek(h->fd, 0, SEEK_END);
  if (at < 0) return failed(error, errno);
  if (offset) *offset = static_cast<uint64_t>(at);
  return true;
}

Boolean FileHandleSeekToOffset(FileHandleRef handle, uint64_t offset, int* error) {
  FileHandle* h = handle_of(handle);
  if (h->fd < 0) return failed(error, EBADF);
  // A larger value would turn negative in the signed off_t.
  if (offset > static_cast<uint64_t>(INT64_MAX)) return failed(error, EINVAL);
  if (::lseek(h->fd, static_cast<off_t>(offset), SEEK_SET) < 0) return failed(error, errno);
  return true;
}

Boolean FileHandleReadUpToCount(FileHandleRef handle, void* buffer, size_t count, size_t* got, int* error) {
  FileHandle* h = handle_of(handle);
  if (h->fd < 0) return failed(error, EBADF);
  auto* p = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  // One read may give less than asked, so it repeats. With `count` 10 and 6 bytes left, the reads
  // give 6, then 0, and `*got` is 6 with success. An error part way leaves `*got` unset and the
  // counter unchanged, though the position has moved.
  while (done < count) {
    ssize_t n = ::read(h->fd, p + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failed(error, errno);
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  g_bytes_read.fetch_add(done);
  if (got) *got = done;
  return true;
}

Boolean FileHandleClose(FileHandleRef handle, int* error) {
  FileHandle* h = handle_of(handle);
  if (h->fd < 0) return failed(error, EBADF);
  int rc = ::close(h->fd);
  // Cleared even when close fails, so the destructor does not try again. `owns` plays no part in
  // an explicit close.
  h->fd = -1;
  if (rc != 0) return failed(error, errno);
  return true;
}

uint64_t StandInFileBytesRead(void) { return g_bytes_read.load(); }

}  // extern "C"
