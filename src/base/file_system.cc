#include "base/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <deque>
#include <optional>

#include "base/os_error.h"

namespace qv {

namespace {

std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

std::error_code code(std::errc e) { return std::make_error_code(e); }

FileStatus status_of(const struct stat& st) {
  FileStatus s;
  s.kind = S_ISREG(st.st_mode) ? FileKind::file : S_ISDIR(st.st_mode) ? FileKind::directory : FileKind::other;
  s.size = s.kind == FileKind::file ? static_cast<std::uint64_t>(st.st_size) : 0;
  s.mode = static_cast<std::uint16_t>(st.st_mode & 0777);
  s.sticky = (st.st_mode & S_ISVTX) != 0;
  s.link = S_ISLNK(st.st_mode);
  s.owner = static_cast<std::uint32_t>(st.st_uid);
  s.device = static_cast<std::uint64_t>(st.st_dev);
  s.node = static_cast<std::uint64_t>(st.st_ino);
  return s;
}

// A descriptor the program was started with, as it was then.
struct StartedDescriptor {
  int fd = -1;
  int access = O_RDONLY;  // O_RDONLY, O_WRONLY or O_RDWR
  bool directory = false;
  std::uint64_t device = 0;
  std::uint64_t node = 0;
};

std::vector<StartedDescriptor>& started_descriptors() {
  static std::vector<StartedDescriptor> noted;
  return noted;
}

// Writes go to the kernel in pieces of at most this size: a larger write makes the page cache
// take larger folios, and finding and first touching those (compaction, pages the host has taken
// back) made a 1 GiB download of 1 MiB writes take from one to three times as long as 256 KiB ones.
constexpr std::size_t kWritePiece = 256 * 1024;

class PosixFile final : public File {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  ~PosixFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  // A pipe or a device, left non-blocking: its reads wait in wait_readable.
  void waits_for_writer() { waits_ = true; }

  Result<std::size_t, std::error_code> read(std::uint8_t* dst, std::size_t n) override {
    for (;;) {
      ssize_t got = ::read(fd_, dst, n);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) return fail(last_error());
    }
  }

  Result<void, std::error_code> write(const std::uint8_t* src, std::size_t n) override {
    while (n > 0) {
      ssize_t put = ::write(fd_, src, std::min(n, kWritePiece));
      if (put < 0) {
        if (errno == EINTR) continue;
        return fail(last_error());
      }
      src += put;
      n -= static_cast<std::size_t>(put);
    }
    return {};
  }

  Result<std::size_t, std::error_code> read_at(std::uint64_t offset, std::uint8_t* dst, std::size_t n) override {
    std::size_t done = 0;
    while (done < n) {
      ssize_t got = ::pread(fd_, dst + done, n - done, static_cast<off_t>(offset + done));
      if (got < 0) {
        if (errno == EINTR) continue;
        return fail(last_error());
      }
      if (got == 0) break;
      done += static_cast<std::size_t>(got);
    }
    return done;
  }

  Result<void, std::error_code> write_at(std::uint64_t offset, const std::uint8_t* src, std::size_t n) override {
    std::size_t done = 0;
    while (done < n) {
      ssize_t put = ::pwrite(fd_, src + done, std::min(n - done, kWritePiece), static_cast<off_t>(offset + done));
      if (put < 0) {
        if (errno == EINTR) continue;
        return fail(last_error());
      }
      done += static_cast<std::size_t>(put);
    }
    return {};
  }

  Result<std::uint64_t, std::error_code> size() override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return fail(last_error());
    return static_cast<std::uint64_t>(st.st_size);
  }

  Result<void, std::error_code> sync() override {
    if (::fsync(fd_) != 0) return fail(last_error());
    return {};
  }

  Result<void, std::error_code> set_mode(std::uint16_t mode) override {
    if (::fchmod(fd_, static_cast<mode_t>(mode)) != 0) return fail(last_error());
    return {};
  }

  Result<void, std::error_code> truncate(std::uint64_t size) override {
    for (;;) {
      if (::ftruncate(fd_, static_cast<off_t>(size)) == 0) return {};
      if (errno != EINTR) return fail(last_error());
    }
  }

  Result<void, std::error_code> close() override {
    if (fd_ < 0) return fail(std::error_code(EBADF, std::generic_category()));
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) return fail(last_error());
    return {};
  }

  Result<void, std::error_code> wait_readable(const WaitInterrupt& interrupt) override {
    if (!waits_) return {};
    if (fd_ < 0) return fail(std::error_code(EBADF, std::generic_category()));
    for (;;) {
      if (interrupt.interrupted()) return fail(code(std::errc::operation_canceled));
      const std::array<int, 2> wake = interrupt.wake_fds();
      // poll skips negative descriptors. A FIFO whose writer has not come yet reports nothing
      // (not even a hang-up) until one comes and writes or goes.
      pollfd fds[3] = {{fd_, POLLIN, 0}, {wake[0], POLLIN, 0}, {wake[1], POLLIN, 0}};
      // Capped, so that a wake-up drained by another waiter is never missed for long.
      const int n = ::poll(fds, 3, 200);
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail(last_error());
      }
      if (fds[1].revents != 0 || fds[2].revents != 0) interrupt.drain();
      if (interrupt.interrupted()) return fail(code(std::errc::operation_canceled));
      if (fds[0].revents != 0) return {};
    }
  }

  bool is_terminal() const override { return fd_ >= 0 && ::isatty(fd_) == 1; }
  int descriptor() const override { return fd_; }

  Result<FileStatus, std::error_code> status() override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return fail(last_error());
    return status_of(st);
  }

 private:
  int fd_;
  bool waits_ = false;
};

// The whole content of an open file, up to `max_bytes`; a file from open_content waits for its
// writer through `interrupt`.
Result<std::string, std::error_code> read_to_limit(File& f, std::size_t max_bytes, const WaitInterrupt* interrupt) {
  const std::error_code too_large(EFBIG, std::generic_category());
  auto size = f.size();
  if (!size) return fail(size.error());
  if (*size > max_bytes) return fail(too_large);
  std::string out;
  out.reserve(static_cast<std::size_t>(*size));
  std::uint8_t buf[65536];
  for (;;) {
    if (interrupt != nullptr) {
      if (auto w = f.wait_readable(*interrupt); !w) return fail(w.error());
    }
    auto got = f.read(buf, sizeof buf);
    if (!got) {
      // Another reader of the same pipe took the bytes first: wait again.
      if (interrupt != nullptr && (got.error() == std::errc::resource_unavailable_try_again ||
                                   got.error() == std::errc::operation_would_block)) {
        continue;
      }
      return fail(got.error());
    }
    if (*got == 0) break;
    // The file may grow while it is read: the limit holds for what is read, not what was stated.
    if (*got > max_bytes - out.size()) return fail(too_large);
    out.append(reinterpret_cast<const char*>(buf), *got);
  }
  return out;
}

class PosixFileSystem final : public FileSystem {
 public:
  Result<void, std::error_code> create_directory(const std::filesystem::path& p, std::uint16_t mode) override {
    if (::mkdir(p.c_str(), mode) != 0) return fail(last_error());
    return {};
  }

  Result<std::unique_ptr<File>, std::error_code> create_new(const std::filesystem::path& p,
                                                            std::uint16_t mode) override {
    int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return fail(last_error());
    return std::unique_ptr<File>(std::make_unique<PosixFile>(fd));
  }

  Result<std::unique_ptr<File>, std::error_code> open_read(const std::filesystem::path& p) override {
    return open(p, false);
  }
  Result<std::unique_ptr<File>, std::error_code> open_update(const std::filesystem::path& p) override {
    return open(p, false, O_RDWR);
  }

  Result<std::unique_ptr<File>, std::error_code> open_content(const std::filesystem::path& p) override {
    return open(p, true);
  }

  Result<void, std::error_code> rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) return fail(last_error());
    return {};
  }

  Result<void, std::error_code> remove(const std::filesystem::path& p) override {
    if (::remove(p.c_str()) != 0) return fail(last_error());
    return {};
  }

  Result<void, std::error_code> remove_all(const std::filesystem::path& p) override {
    std::error_code ec;
    std::filesystem::remove_all(p, ec);
    if (ec) return fail(ec);
    return {};
  }

  Result<std::vector<std::string>, std::error_code> list(const std::filesystem::path& dir) override {
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return fail(last_error());
    std::vector<std::string> names;
    errno = 0;
    while (dirent* e = ::readdir(d)) {
      std::string_view name = e->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
    }
    const int err = errno;
    ::closedir(d);
    if (err != 0) return fail(std::error_code(err, std::generic_category()));
    std::sort(names.begin(), names.end());
    return names;
  }

  Result<FileStatus, std::error_code> stat(const std::filesystem::path& p) override {
    if (auto named = check_callers_name(p); !named) return fail(named.error());
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return fail(last_error());
    return status_of(st);
  }

  Result<FileStatus, std::error_code> link_status(const std::filesystem::path& p) override {
    if (auto named = check_callers_name(p, false); !named) return fail(named.error());
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return fail(last_error());
    return status_of(st);
  }

  std::uint32_t user_id() override { return static_cast<std::uint32_t>(::geteuid()); }

  long process_id() override { return static_cast<long>(::getpid()); }

  Result<SymbolicLink, std::error_code> read_link(const std::filesystem::path& p) override {
    // One descriptor on the link itself, so that its target and its owner are the same link's
    // even when another is swapped in at the name meanwhile.
    const int fd = ::open(p.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return fail(last_error());
    const PosixFile held(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(last_error());
    if (!S_ISLNK(st.st_mode)) return fail(code(std::errc::invalid_argument));
    std::string target(256, '\0');
    for (;;) {
      const ssize_t n = ::readlinkat(fd, "", target.data(), target.size());
      if (n < 0) return fail(last_error());
      if (static_cast<std::size_t>(n) < target.size()) {
        target.resize(static_cast<std::size_t>(n));
        return SymbolicLink{std::filesystem::path(target), static_cast<std::uint32_t>(st.st_uid)};
      }
      target.resize(target.size() * 2);
    }
  }

  Result<std::filesystem::path, std::error_code> current_directory() override {
    std::string at(256, '\0');
    for (;;) {
      if (::getcwd(at.data(), at.size()) != nullptr) {
        at.resize(std::char_traits<char>::length(at.c_str()));
        return std::filesystem::path(at);
      }
      if (errno != ERANGE) return fail(last_error());
      at.resize(at.size() * 2);
    }
  }

  Result<std::unique_ptr<File>, std::error_code> open_write(const std::filesystem::path& p, bool append,
                                                            const WaitInterrupt& interrupt) override {
    const int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (append ? O_APPEND : O_NOFOLLOW);
    for (;;) {
      const int fd = ::open(p.c_str(), flags);
      if (fd >= 0) {
        auto file = std::make_unique<PosixFile>(fd);
        // Written as standard output is: a full pipe or a slow device waits for room.
        const int now = ::fcntl(fd, F_GETFL);
        if (now < 0 || ::fcntl(fd, F_SETFL, now & ~O_NONBLOCK) != 0) return fail(last_error());
        return std::unique_ptr<File>(std::move(file));
      }
      if (errno == EINTR) continue;
      const std::error_code refused = last_error();
      // A FIFO without a reader refuses a non-blocking open (ENXIO), and a blocking open would
      // wait where Ctrl-C could not end it: the open is tried again until a reader comes, as
      // long as the name is still a FIFO.
      struct stat st {};
      const int looked = append ? ::stat(p.c_str(), &st) : ::lstat(p.c_str(), &st);
      if (refused.value() != ENXIO || looked != 0 || !S_ISFIFO(st.st_mode)) return fail(refused);
      if (auto waited = wait_for_retry(interrupt); !waited) return fail(waited.error());
    }
  }

  Result<std::unique_ptr<File>, std::error_code> open_descriptor(int fd) override {
    const auto& started = started_descriptors();
    const auto it =
        std::find_if(started.begin(), started.end(), [fd](const StartedDescriptor& d) { return d.fd == fd; });
    if (it == started.end()) return fail(code(std::errc::no_such_file_or_directory));
    if (it->directory) return fail(code(std::errc::is_a_directory));
    if (it->access == O_RDONLY) return fail(code(std::errc::bad_file_descriptor));
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return fail(last_error());
    auto file = std::make_unique<PosixFile>(copy);
    // A number closed and taken again since is no longer the caller's.
    auto now = file->status();
    if (!now) return fail(now.error());
    if (now->device != it->device || now->node != it->node) return fail(code(std::errc::no_such_file_or_directory));
    return std::unique_ptr<File>(std::move(file));
  }

 private:
  // Waits a moment, or until `interrupt` says to stop (ECANCELED).
  static Result<void, std::error_code> wait_for_retry(const WaitInterrupt& interrupt) {
    if (interrupt.interrupted()) return fail(code(std::errc::operation_canceled));
    const std::array<int, 2> wake = interrupt.wake_fds();
    pollfd fds[2] = {{wake[0], POLLIN, 0}, {wake[1], POLLIN, 0}};
    const int n = ::poll(fds, 2, 50);
    if (n < 0 && errno != EINTR) return fail(last_error());
    if (n > 0) interrupt.drain();
    if (interrupt.interrupted()) return fail(code(std::errc::operation_canceled));
    return {};
  }

  // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come, and Ctrl-C could
  // not end that wait.
  Result<std::unique_ptr<File>, std::error_code> open(const std::filesystem::path& p, bool content,
                                                      int access = O_RDONLY) {
    if (auto named = check_callers_name(p); !named) return fail(named.error());
    int fd = ::open(p.c_str(), access | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return fail(last_error());
    auto file = std::make_unique<PosixFile>(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(last_error());
    if (S_ISDIR(st.st_mode)) return fail(std::error_code(EISDIR, std::generic_category()));
    if (!S_ISREG(st.st_mode)) {
      // A FIFO or a device would block or never end: read as content, it waits interruptibly
      // and stops at the caller's limit; otherwise only regular files are read.
      if (!content) return fail(make_error_code(FileErrc::not_regular_file));
      file->waits_for_writer();
      return std::unique_ptr<File>(std::move(file));
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return fail(last_error());
    return std::unique_ptr<File>(std::move(file));
  }
};

}  // namespace

std::string file_error_text(std::string_view shown, const std::error_code& ec) {
  if (ec == FileErrc::not_regular_file) return std::string(shown) + " is not a regular file";
  return os_error_text(ec);
}

Result<std::string, std::error_code> FileSystem::read_file(const std::filesystem::path& p, std::size_t max_bytes) {
  auto f = open_read(p);
  if (!f) return fail(f.error());
  return read_to_limit(**f, max_bytes, nullptr);
}

Result<std::string, std::error_code> FileSystem::read_content(const std::filesystem::path& p, std::size_t max_bytes,
                                                              const WaitInterrupt& interrupt) {
  auto f = open_content(p);
  if (!f) return fail(f.error());
  return read_to_limit(**f, max_bytes, &interrupt);
}

namespace {

// As many links as the system follows in one name before it answers ELOOP.
constexpr int kMaxLinks = 40;

// How often a destination that changed between its check and its open is checked again before
// the export gives up on it (EAGAIN): only a name swapped on purpose, again and again, gets there.
constexpr int kMaxChecks = 10;

std::error_code too_many_links() { return code(std::errc::too_many_symbolic_link_levels); }

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

template <class T>
std::optional<T> number(std::string_view s) {
  T v{};
  if (!all_digits(s)) return std::nullopt;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// A name in a process's table of descriptors.
struct DescriptorLink {
  long pid = 0;
  int fd = -1;
};

// The process whose table of descriptors the folder is (/proc/<pid>/fd or
// /proc/<pid>/task/<tid>/fd), given as the parts of its absolute path without links.
std::optional<long> descriptor_table(const std::vector<std::string>& folder) {
  const std::size_t n = folder.size();
  if ((n != 3 && n != 5) || folder[0] != "proc" || folder[n - 1] != "fd") return std::nullopt;
  if (n == 5 && (folder[2] != "task" || !all_digits(folder[3]))) return std::nullopt;
  return number<long>(folder[1]);
}

std::filesystem::path joined(bool absolute, const std::vector<std::string>& parts) {
  std::filesystem::path p = absolute ? "/" : "";
  for (const auto& part : parts) p /= part;
  return p.empty() ? std::filesystem::path(".") : p;
}

bool ends_in_slash(const std::filesystem::path& p) {
  const std::string& text = p.native();
  return !text.empty() && text.back() == '/';
}

// The parts of the folder `done` names (without links; relative ones from the current folder) as
// an absolute path; nullopt when the current folder cannot be told.
std::optional<std::vector<std::string>> absolute_parts(FileSystem& fs, bool absolute,
                                                       const std::vector<std::string>& done) {
  if (absolute) return done;
  auto here = fs.current_directory();
  if (!here || !here->is_absolute()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& part : here->relative_path()) {
    if (!part.empty()) out.push_back(part.string());
  }
  for (const auto& part : done) {
    if (part != "..") {
      out.push_back(part);
    } else if (!out.empty()) {
      out.pop_back();
    }
  }
  return out;
}

// The system's protection for a link at the last name in a sticky folder that anyone may write
// (/tmp): it is followed only when its owner is the user or the folder's owner, so that a link
// another user planted there cannot turn a write aside.
Result<void, std::error_code> may_follow(FileSystem& fs, const SymbolicLink& link,
                                         const std::filesystem::path& folder) {
  if (link.owner == fs.user_id()) return {};
  auto in = fs.stat(folder);
  if (!in) return fail(in.error());
  if (!in->sticky || (in->mode & 0002) == 0 || in->owner == link.owner) return {};
  return fail(code(std::errc::permission_denied));
}

bool same_node(const FileStatus& a, const FileStatus& b) {
  return a.link == b.link && a.kind == b.kind && a.device == b.device && a.node == b.node;
}

// A table of descriptors shows, for a file whose name is gone, the old name with " (deleted)"
// after it, and for one that never had a name (a memfd, a pipe, a socket) a made-up one: the
// link is a name of the descriptor's file only when it is absolute and names that very node
// (a file can be called "x (deleted)"). ENOENT when it names nothing else to write beside.
Result<void, std::error_code> names_its_file(FileSystem& fs, const std::filesystem::path& name,
                                             const std::filesystem::path& target) {
  const std::error_code nameless = code(std::errc::no_such_file_or_directory);
  if (!target.is_absolute()) return fail(nameless);
  auto open = fs.stat(name);
  if (!open) return fail(open.error());
  auto there = fs.stat(target);
  if (!there) return fail(there.error());
  if (!same_node(*open, *there)) return fail(nameless);
  return {};
}

// A slash after the last name, which makes it a folder's: in the name as given, or only in the
// target of a link at the last name.
enum class Slash { none, given, linked };

// Whether a name in a table of descriptors is the descriptor (the export's destination), the
// link the system shows there (the config's save, which writes through it), or a name to read or
// look at, which the walk only checks: the system's own walk then finds what it names.
enum class Descriptors { named, followed, read };

// Whether a descriptor may be named by the caller: another process's, a standard one (never one
// of the program's own: one it was started without holds /dev/null, which its name opens as
// such), or one the program was started with (which open_descriptor tells from the rest).
bool callers(FileSystem& fs, const DescriptorLink& d) {
  if (d.pid != fs.process_id() || d.fd <= 2) return true;
  auto file = fs.open_descriptor(d.fd);
  return file || file.error() != std::errc::no_such_file_or_directory;
}

// The name `p` reaches, every link on the way followed, as a path without links (absolute when a
// link was absolute); or the descriptor the way ends in. A last name with a slash after it is
// looked at but not followed, as the system's open with O_CREAT refuses it unseen.
struct Reached {
  bool linked = false;  // a link was followed on the way
  std::filesystem::path path;
  Slash slash = Slash::none;
  std::optional<std::error_code> unreachable;  // why a name on the way could not be read
  std::optional<DescriptorLink> descriptor;
};

// The one walk that follows links, for the export's destination, the config's save and every
// name read alike. Fails for a name of a descriptor of this process's that it was not started
// with (ENOENT), for a loop of links, for a link the sticky-folder rule does not follow, and for
// a number with leading zeros in a table of descriptors. A read follows no sticky-folder rule of
// its own and leaves the way on from a caller's descriptor to the system; with `follow_last`
// false, a link at the last name is looked at, not followed.
Result<Reached, std::error_code> reach(FileSystem& fs, const std::filesystem::path& p, Descriptors descriptors,
                                       bool follow_last = true) {
  const bool reading = descriptors == Descriptors::read;
  const std::error_code no_name = code(std::errc::no_such_file_or_directory);
  bool absolute = p.is_absolute();
  std::vector<std::string> done;
  std::deque<std::string> todo;
  for (const auto& part : p.relative_path()) {
    if (!part.empty()) todo.push_back(part.string());
  }
  Reached out;
  if (ends_in_slash(p) && !todo.empty()) out.slash = Slash::given;
  int links = 0;
  while (!todo.empty()) {
    std::string part = std::move(todo.front());
    todo.pop_front();
    if (part == "." || part == "..") {
      // Only a folder holds "." and "..".
      if (!done.empty() && done.back() != "..") {
        auto st = fs.stat(joined(absolute, done));
        if (!st || st->kind != FileKind::directory) {
          out.unreachable = st ? code(std::errc::not_a_directory) : st.error();
          return out;
        }
      }
      // What is already done holds no links, so its last name can be taken back.
      if (part == "..") {
        if (!done.empty() && done.back() != "..") {
          done.pop_back();
        } else if (!absolute) {
          done.push_back(part);
        }
      }
      // Ending so, the name is the folder itself, as when it is named without a slash.
      if (todo.empty()) out.slash = Slash::none;
      continue;
    }
    const bool last = todo.empty();
    // Where the folder resolves to, not how it is spelled, makes a name a descriptor's.
    const auto folder = absolute_parts(fs, absolute, done);
    const std::optional<long> pid = folder ? descriptor_table(*folder) : std::nullopt;
    const bool table = pid.has_value();
    const bool leading_zero = part.size() > 1 && part[0] == '0';
    // The descriptor the name is, when it is one; fd -1 when not.
    DescriptorLink here;
    if (pid && !leading_zero) {
      if (auto fd = number<int>(part)) here = DescriptorLink{*pid, *fd};
    }
    // Read or looked at, a descriptor the caller may not name is not there, whatever follows it.
    if (reading && here.fd >= 0 && !callers(fs, here)) return fail(no_name);
    if (last && out.slash == Slash::none && descriptors != Descriptors::followed && table) {
      if (leading_zero && all_digits(part)) return fail(no_name);
      if (here.fd >= 0) {
        if (!reading && !callers(fs, here)) return fail(no_name);
        done.push_back(std::move(part));
        out.path = joined(absolute, done);
        out.descriptor = here;
        return out;
      }
    }
    done.push_back(std::move(part));
    const std::filesystem::path name = joined(absolute, done);
    auto link = fs.read_link(name);
    if (!link) {
      if (link.error() == std::errc::invalid_argument) continue;                // no link
      if (link.error() == std::errc::no_such_file_or_directory && last) break;  // free
      out.unreachable = link.error();
      return out;
    }
    // A last name with a slash after it: its folders were searched, a link there is not followed.
    if (last && out.slash != Slash::none) break;
    if (last && !follow_last) break;
    if (++links > kMaxLinks) return fail(too_many_links());
    out.linked = true;
    done.pop_back();
    if (table) {
      if (!reading && here.fd >= 0 && !callers(fs, here)) return fail(no_name);
      if (auto named = names_its_file(fs, name, link->target); !named) {
        if (reading) return out;  // the caller's own pipe or socket: the system's open goes on from it
        return fail(named.error());
      }
    }
    // The system checks the links it follows at the last name, not those of the folders on the way.
    if (last) {
      if (!reading) {
        if (auto allowed = may_follow(fs, *link, joined(absolute, done)); !allowed) return fail(allowed.error());
      }
      if (ends_in_slash(link->target)) out.slash = Slash::linked;
    }
    if (link->target.is_absolute()) {
      done.clear();
      absolute = true;
    }
    std::vector<std::string> parts;
    for (const auto& t : link->target.relative_path()) {
      if (!t.empty()) parts.push_back(t.string());
    }
    todo.insert(todo.begin(), parts.begin(), parts.end());
  }
  out.path = joined(absolute, done);
  return out;
}

}  // namespace

Result<void, std::error_code> FileSystem::check_callers_name(const std::filesystem::path& p, bool follow_last) {
  auto reached = reach(*this, p, Descriptors::read, follow_last);
  // Any other failure of the walk is the system's to give, at the open or the look itself.
  if (!reached && reached.error() == std::errc::no_such_file_or_directory) return fail(reached.error());
  return {};
}

Result<std::filesystem::path, std::error_code> FileSystem::final_target(const std::filesystem::path& p) {
  auto reached = reach(*this, p, Descriptors::followed);
  if (!reached) return fail(reached.error());
  const Reached& r = *reached;
  if (!r.linked || r.slash == Slash::given) return p;
  if (r.unreachable) return fail(*r.unreachable);
  // The slash a link's target ends in stays, so that a write there fails as the system's does.
  return r.slash == Slash::linked ? r.path / "" : r.path;
}

Result<WriteDestination, std::error_code> FileSystem::open_destination(const std::filesystem::path& p,
                                                                       const WaitInterrupt& interrupt) {
  WriteDestination out;
  for (int check = 0; check < kMaxChecks; ++check) {
    auto reached = reach(*this, p, Descriptors::named);
    if (!reached) return fail(reached.error());
    const Reached& r = *reached;
    // Replaced where the links lead; a name without links exactly as given.
    const std::filesystem::path replaced = r.linked ? r.path : p;
    if (r.unreachable) {
      if (r.linked) return fail(*r.unreachable);
      out.replace = p;
      return out;
    }
    // As the shell's `>` refuses it, whatever stands there.
    if (r.slash != Slash::none) return fail(code(std::errc::is_a_directory));
    if (r.descriptor) {
      // The descriptor itself, as standard output is written: a log it appends to is appended to.
      // Another process's descriptor can only be opened anew, at its end.
      auto file =
          r.descriptor->pid == process_id() ? open_descriptor(r.descriptor->fd) : open_write(r.path, true, interrupt);
      if (!file) return fail(file.error());
      out.straight = std::move(file).value();
      return out;
    }
    auto checked = link_status(r.path);
    if (!checked) {
      if (checked.error() == std::errc::no_such_file_or_directory) {
        out.replace = replaced;
        return out;
      }
      if (r.linked) return fail(checked.error());
      out.replace = p;
      return out;
    }
    if (checked->link) continue;  // made a link since it was read: check again
    // A folder is refused with the line its rename gave, before anything is staged.
    if (checked->kind == FileKind::directory) return fail(code(std::errc::is_a_directory));
    if (checked->kind == FileKind::file) {
      out.replace = replaced;
      return out;
    }
    auto file = open_write(r.path, false, interrupt);
    if (!file) {
      if (file.error() == std::errc::operation_canceled) return fail(file.error());
      auto now = link_status(r.path);
      if (now && same_node(*now, *checked)) return fail(file.error());
      continue;  // it changed while it was opened: check again
    }
    auto opened = (*file)->status();
    if (!opened) return fail(opened.error());
    if (same_node(*opened, *checked)) {
      out.straight = std::move(file).value();
      return out;
    }
    // Something else stands there now (a regular file, to be staged and replaced): check again.
  }
  return fail(code(std::errc::resource_unavailable_try_again));
}

void note_started_descriptors() {
  std::vector<StartedDescriptor> found;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    const int own = ::dirfd(d);
    while (dirent* e = ::readdir(d)) {
      const auto fd = number<int>(e->d_name);
      if (!fd || *fd == own) continue;
      const int flags = ::fcntl(*fd, F_GETFL);
      struct stat st {};
      if (flags < 0 || ::fstat(*fd, &st) != 0) continue;
      found.push_back({*fd, flags & O_ACCMODE, S_ISDIR(st.st_mode), static_cast<std::uint64_t>(st.st_dev),
                       static_cast<std::uint64_t>(st.st_ino)});
    }
    ::closedir(d);
  }
  started_descriptors() = std::move(found);
}

int open_own_writer(int fd, bool blocking) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return -1;
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  const int own = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (own < 0) return -1;
  struct stat got {};
  const int flags = ::fcntl(own, F_GETFL);
  if (::fstat(own, &got) != 0 || !same_node(status_of(got), status_of(st)) || flags < 0 ||
      (blocking && ::fcntl(own, F_SETFL, flags & ~O_NONBLOCK) != 0)) {
    ::close(own);
    return -1;
  }
  return own;
}

FileSystem& real_file_system() {
  static PosixFileSystem fs;
  return fs;
}

}  // namespace qv
