// The file-system seam: every file the program reads or writes by name (a file the user names,
// the config, a dataset manifest, export staging) goes through this one small interface, so that
// the code can be tested against an in-memory fake (tests/support/memory_file_system.h) that
// fails any step on demand.
//
// Reading never hangs and never runs without end. Two rules:
// - open_read / read_file, for what the program finds by itself or must size before sending:
//   a regular file only, opened without blocking (a FIFO, a device: FileErrc::not_regular_file).
// - open_content / read_content, for a file the user names for its content: also a FIFO or a
//   device (/dev/stdin, a `<(jq …)` pipe), read up to a limit; a wait for the writer ends when the
//   caller's WaitInterrupt says so (Ctrl-C).
//
// A name in this process's own table of descriptors, however it is spelled (/dev/fd/N,
// /proc/self/fd/N, a link that leads there, a folder on the way), is the caller's only when the
// program was started with that descriptor: any other is one of the program's own (a pipe, the
// signal's descriptor), which the real file system's opens for reading (open_read, open_content,
// open_update) and looks (stat, link_status) take for no name (ENOENT), as a shell finds the name
// of a descriptor it did not pass; so do final_target and open_destination. The standard
// descriptors are opened by name as the system opens them. A test fake holds what it is given.
//
// Every other failure is the operating system's error code (an in-memory fake uses the same
// codes: ENOENT for a missing name, EEXIST for a taken one, ENOTDIR, EISDIR, ENOTEMPTY; EFBIG for
// a file over a read's limit, ECANCELED for an interrupted wait).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/result.h"

namespace qv {

// The refusal of a regular-only read, with a code of its own so that a line can say it in plain
// words rather than as the EINVAL it stands for. Defined here in full: the format layer, linked
// alone by the importer, gives the same refusal.
enum class FileErrc { not_regular_file = 1 };

namespace detail {
class FileCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "file"; }
  std::string message(int) const override { return "not a regular file"; }
  // Code that still asks for the EINVAL this refusal used to be finds it.
  std::error_condition default_error_condition(int) const noexcept override { return std::errc::invalid_argument; }
};
}  // namespace detail

inline const std::error_category& file_category() {
  static const detail::FileCategory category;
  return category;
}
inline std::error_code make_error_code(FileErrc e) { return std::error_code(static_cast<int>(e), file_category()); }

}  // namespace qv

template <>
struct std::is_error_code_enum<qv::FileErrc> : std::true_type {};

namespace qv {

// A file error as a line shows it: "{shown} is not a regular file" for that refusal, where
// `shown` is the path as the line shows it (escaped by the caller as its other text is), and
// os_error_text for any other error.
std::string file_error_text(std::string_view shown, const std::error_code& ec);

// What ends a wait for a pipe's writer early (Ctrl-C).
class WaitInterrupt {
 public:
  virtual ~WaitInterrupt() = default;
  // Tested before and after each wake-up; true ends the wait.
  virtual bool interrupted() const = 0;
  // Up to two descriptors that become readable when it may have come (-1: none); readiness is
  // only a hint.
  virtual std::array<int, 2> wake_fds() const = 0;
  // Drains a descriptor that poll reported readable.
  virtual void drain() const = 0;
};

enum class FileKind { file, directory, other };

struct FileStatus {
  FileKind kind = FileKind::other;
  std::uint64_t size = 0;   // bytes of a file; 0 for a directory
  std::uint16_t mode = 0;   // permission bits (0777 part)
  bool sticky = false;      // the restricted-deletion bit (01000), as /tmp has it
  bool link = false;        // a symbolic link (only from link_status, which does not follow it)
  std::uint32_t owner = 0;  // the owner's user id
  // Which node it is: two names or opens of one node give the same pair.
  std::uint64_t device = 0;
  std::uint64_t node = 0;
};

// A symbolic link as one look at it saw it.
struct SymbolicLink {
  std::filesystem::path target;  // as written in the link
  std::uint32_t owner = 0;       // the link's own owner's user id
};

// An open file. Reads and writes at the current position move it; positioned reads and writes
// do not. Destroying a file closes it and ignores the error; close() reports it.
class File {
 public:
  virtual ~File() = default;
  // Up to n bytes; 0 only at the end of the file.
  virtual Result<std::size_t, std::error_code> read(std::uint8_t* dst, std::size_t n) = 0;
  // All n bytes, or an error.
  virtual Result<void, std::error_code> write(const std::uint8_t* src, std::size_t n) = 0;
  // Up to n bytes at `offset`; fewer only when the file ends before offset + n.
  virtual Result<std::size_t, std::error_code> read_at(std::uint64_t offset, std::uint8_t* dst, std::size_t n) = 0;
  // All n bytes at `offset` (overwriting, or extending the file).
  virtual Result<void, std::error_code> write_at(std::uint64_t offset, const std::uint8_t* src, std::size_t n) = 0;
  virtual Result<std::uint64_t, std::error_code> size() = 0;
  // Makes the written bytes durable (fsync).
  virtual Result<void, std::error_code> sync() = 0;
  // Sets the permission bits exactly, whatever the umask let the create give (fchmod). A file
  // of a test fake that never needs it refuses with ENOTSUP.
  virtual Result<void, std::error_code> set_mode(std::uint16_t /*mode*/) {
    return fail(std::make_error_code(std::errc::operation_not_supported));
  }
  // Cuts the file to `size` bytes (ftruncate). A file of a test fake that never needs it refuses
  // with ENOTSUP.
  virtual Result<void, std::error_code> truncate(std::uint64_t /*size*/) {
    return fail(std::make_error_code(std::errc::operation_not_supported));
  }
  // Closes now; later calls fail with EBADF.
  virtual Result<void, std::error_code> close() = 0;
  // Waits until read() has bytes or the end to give: at once for a regular file; for a pipe or a
  // device from open_content, until its writer writes or goes, or `interrupt` ends the wait
  // (ECANCELED). Such a file's read() may fail with EAGAIN when called without waiting.
  virtual Result<void, std::error_code> wait_readable(const WaitInterrupt& /*interrupt*/) { return {}; }
  // Whether the bytes written land on a terminal.
  virtual bool is_terminal() const { return false; }
  // The operating system's descriptor behind the file, -1 for a file of a test fake (a writer of
  // standard output's kind can write into it as into standard output).
  virtual int descriptor() const { return -1; }
  // What is open (fstat): the node itself, whatever its name has become since. A file of a test
  // fake that never needs it refuses with ENOTSUP.
  virtual Result<FileStatus, std::error_code> status() {
    return fail(std::make_error_code(std::errc::operation_not_supported));
  }

  Result<void, std::error_code> write(std::string_view bytes) {
    return write(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
};

// Where a file the user names for writing goes (an export's -o). A regular file, or a name free
// for one, is `replace`d: written beside it and renamed over it, links followed to their final
// target so that the link stays. Anything else (a device, a FIFO, a terminal), and any name in a
// process's table of descriptors however it is spelled (/dev/stdout, /dev/fd/N, /proc/self/fd/N,
// ../proc/self/fd/N, a link that leads there), is written `straight`, as standard output is: never
// replaced. A socket, which no open reaches, fails with ENXIO as a shell's redirection does; a
// folder is refused (EISDIR), and so is a name that ends in a slash, whatever stands there, as a
// shell's `>` refuses it: before anything is made.
struct WriteDestination {
  std::filesystem::path replace;  // when `straight` is empty
  std::unique_ptr<File> straight;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Creates one directory (not its parents) with these permissions; EEXIST when the name is taken.
  virtual Result<void, std::error_code> create_directory(const std::filesystem::path& p, std::uint16_t mode) = 0;
  // Creates a new file open for reading and writing; EEXIST when the name is taken.
  virtual Result<std::unique_ptr<File>, std::error_code> create_new(const std::filesystem::path& p,
                                                                    std::uint16_t mode) = 0;
  // Opens an existing regular file for reading, without blocking on the open: EISDIR for a
  // directory, FileErrc::not_regular_file for anything else (a FIFO, a device, also through a
  // symbolic link).
  virtual Result<std::unique_ptr<File>, std::error_code> open_read(const std::filesystem::path& p) = 0;
  // Opens a file the user named for its content, without blocking on the open: a regular file,
  // or a FIFO or device (/dev/stdin, /dev/null) whose reads wait through File::wait_readable;
  // EISDIR for a directory. A file system of a test fake that never needs it refuses with ENOTSUP.
  virtual Result<std::unique_ptr<File>, std::error_code> open_content(const std::filesystem::path& /*p*/) {
    return fail(std::make_error_code(std::errc::operation_not_supported));
  }
  // Opens an existing regular file for reading and writing, as open_read checks it. A file system
  // of a test fake that never needs it refuses with ENOTSUP.
  virtual Result<std::unique_ptr<File>, std::error_code> open_update(const std::filesystem::path& /*p*/) {
    return fail(std::make_error_code(std::errc::operation_not_supported));
  }
  // Moves `from` onto `to` in one atomic step, replacing an existing file there.
  virtual Result<void, std::error_code> rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  // Removes a file or an empty directory.
  virtual Result<void, std::error_code> remove(const std::filesystem::path& p) = 0;
  // Removes a directory with everything in it (or a file); a missing name is not an error.
  virtual Result<void, std::error_code> remove_all(const std::filesystem::path& p) = 0;
  // The names in a directory, without "." and "..", in ascending byte order.
  virtual Result<std::vector<std::string>, std::error_code> list(const std::filesystem::path& dir) = 0;
  // What the name refers to, following symbolic links; ENOENT when nothing.
  virtual Result<FileStatus, std::error_code> stat(const std::filesystem::path& p) = 0;
  // What the name itself is, a link at its last name not followed (lstat). A file system of a
  // test fake that never needs it refuses with ENOTSUP.
  virtual Result<FileStatus, std::error_code> link_status(const std::filesystem::path& /*p*/) {
    return fail(std::make_error_code(std::errc::operation_not_supported));
  }
  // The user this process acts as (the effective user id), whose links it may follow anywhere;
  // 0 for a test fake without owners.
  virtual std::uint32_t user_id() { return 0; }
  // The id of this process (staging names carry it).
  virtual long process_id() = 0;
  // What the symbolic link at `p` holds, as written, and who owns it, both from one look at the
  // one link (what stands at the name a moment later may be another): EINVAL when `p` is not a
  // link. A file system of a test fake without links answers EINVAL for every name.
  virtual Result<SymbolicLink, std::error_code> read_link(const std::filesystem::path& /*p*/) {
    return fail(std::make_error_code(std::errc::invalid_argument));
  }
  // The folder relative names start from (getcwd), without links. A file system of a test fake
  // without one refuses with ENOTSUP.
  virtual Result<std::filesystem::path, std::error_code> current_directory() {
    return fail(std::make_error_code(std::errc::operation_not_supported));
  }
  // Opens an existing file that is not a regular one (a device, a FIFO, a terminal) for writing
  // as it stands, without creating or truncating it. A link at the last name is not followed
  // (ELOOP), except with `append`, for a file behind another process's descriptor, which only its
  // link reaches. A FIFO without a reader is waited for until one comes, the name stops being a
  // FIFO (the open then gives what stands there, or the error), or `interrupt` ends the wait
  // (ECANCELED). A file system of a test fake that never needs it refuses with ENOTSUP.
  virtual Result<std::unique_ptr<File>, std::error_code> open_write(const std::filesystem::path& /*p*/, bool /*append*/,
                                                                    const WaitInterrupt& /*interrupt*/) {
    return fail(std::make_error_code(std::errc::operation_not_supported));
  }
  // This process's descriptor `fd` as a file of its own (a duplicate: the same offset and append
  // mode, so a log that standard output appends to is appended to), when the program was started
  // with it open for writing (see note_started_descriptors). ENOENT for a descriptor it was not
  // started with, as the system answers for the name of one that is not open (a pipe the program
  // made for itself is never the caller's); EISDIR for a folder and EBADF for anything else open
  // only for reading, as the system's open of its name and a write into it fail. A file system of
  // a test fake that never needs it refuses with ENOTSUP.
  virtual Result<std::unique_ptr<File>, std::error_code> open_descriptor(int /*fd*/) {
    return fail(std::make_error_code(std::errc::operation_not_supported));
  }

  // The whole content of a regular file (open_read); EFBIG when it holds more than `max_bytes`.
  Result<std::string, std::error_code> read_file(const std::filesystem::path& p, std::size_t max_bytes);
  // The whole content of a file opened by open_content, read to its end: EFBIG past `max_bytes`
  // (so a device without end, /dev/zero, ends too), ECANCELED when `interrupt` ended a wait.
  Result<std::string, std::error_code> read_content(const std::filesystem::path& p, std::size_t max_bytes,
                                                    const WaitInterrupt& interrupt);
  // The name a write through `p` replaces: `p` with every link on the way followed, as
  // open_destination follows them (relative targets from the link's folder, a name in a table of
  // descriptors taken as the link it is); `p` itself when it meets no link, or ends in a slash.
  // A link whose target cannot be reached fails with the system's error; ELOOP past 40 links, as
  // the system counts. A descriptor's link that is not a name of its file (the file deleted, or
  // never named: a memfd, a pipe, a socket) fails with ENOENT, leaving nowhere to write beside, as
  // does a descriptor of this process's that it was not started with.
  //
  // Each link is followed as the system follows it with its protection for sticky folders that
  // anyone may write (/tmp) turned on, whatever the machine's setting: a link at the last name in
  // such a folder is followed only when its owner is the user or the folder's owner, else EACCES.
  Result<std::filesystem::path, std::error_code> final_target(const std::filesystem::path& p);
  // Where a write to `p` goes, opening it when it is written straight (see WriteDestination).
  // Links are followed as final_target follows them, through every name on the way. A name is in
  // a table of descriptors when the folder that holds it is one, wherever the spelling leads
  // there from: a descriptor's number names the descriptor (open_descriptor for this process's,
  // else opened anew at its end), a number with leading zeros nothing (ENOENT, as the system has
  // no such name). A link whose target cannot be reached fails with the system's error (ENOENT,
  // ENOTDIR, EACCES), the link left as it is; a name that meets no link and whose folders cannot
  // be searched is left to be replaced as given, so the staging beside it fails as it would; a
  // loop of links fails with ELOOP. What is opened straight is the node that was checked: a name
  // that changes between the check and the open (a FIFO that becomes a regular file or a link
  // while its reader is waited for) is checked again from the start.
  Result<WriteDestination, std::error_code> open_destination(const std::filesystem::path& p,
                                                             const WaitInterrupt& interrupt);

 protected:
  // ENOENT when `p`, its links followed as the system follows them, names on its way or at its end
  // a descriptor of this process that the caller may not name: not a standard one, and not one the
  // program was started with (open_descriptor answers ENOENT for it). Other failures of the walk
  // are left to the open or the look that follows, which gives the system's own. With
  // `follow_last` false, a link at the last name is looked at, not followed (as lstat does).
  Result<void, std::error_code> check_callers_name(const std::filesystem::path& p, bool follow_last = true);
};

// The operating system's file system.
FileSystem& real_file_system();

// Notes which descriptors the program was started with, and how each is open, before it opens any
// of its own: only those are the caller's to name (open_descriptor). Called first thing in `main`
// (a test may call it again to take its own descriptors for the caller's); until it is called, no
// descriptor is the caller's.
void note_started_descriptors();

// A descriptor of this process's own, open for writing, on the node behind the pipe, FIFO,
// terminal or device `fd` (opened anew through /proc/self/fd, so the file status flags that `fd`
// shares with other processes stay as they are), blocking or not as asked; -1 when it cannot be
// opened or what opened is another node. The open itself never waits: a FIFO whose reader has gone
// gives -1 (ENXIO), where a blocking open would wait for a new reader.
int open_own_writer(int fd, bool blocking);

}  // namespace qv
