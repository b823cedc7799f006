// The in-memory fake must answer like the real file system, or tests against it prove nothing:
// every scenario runs on both and the results are compared.
#include "base/file_system.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/os_error.h"

#include "support/binary_driver.h"
#include "support/memory_file_system.h"

namespace {

using qv::FileSystem;

std::string err(const std::error_code& e) { return "error " + std::to_string(e.value()); }

template <typename T>
std::string show(const qv::Result<T, std::error_code>& r) {
  return r ? "ok" : err(r.error());
}

// From `folder` (absolute, without links) up to "/": "../" as many times as it is deep.
std::string up_to_root(const std::string& folder) {
  std::string up;
  for (const auto& part : std::filesystem::path(folder).relative_path()) {
    if (!part.empty()) up += "../";
  }
  return up;
}

std::string up_from_here() {
  char here[4096];
  EXPECT_NE(::getcwd(here, sizeof here), nullptr);
  return up_to_root(here);
}

// One scenario: a list of steps on a file system under a root, each giving a line of text.
using Scenario = std::function<std::string(FileSystem&, const std::string& root)>;

std::string make_tree(FileSystem& fs, const std::string& root) {
  std::string out;
  out += show(fs.create_directory(root + "/d", 0700)) + ";";
  out += show(fs.create_directory(root + "/d", 0700)) + ";";    // taken
  out += show(fs.create_directory(root + "/x/y", 0700)) + ";";  // no parent
  auto f = fs.create_new(root + "/d/a", 0600);
  out += show(f) + ";";
  if (f) {
    out += show((*f)->write(std::string_view("hello world"))) + ";";
    out += show((*f)->write_at(0, reinterpret_cast<const std::uint8_t*>("J"), 1)) + ";";
    out += std::to_string(*(*f)->size()) + ";";
    out += show((*f)->close()) + ";";
    out += show((*f)->close()) + ";";
  }
  out += show(fs.create_new(root + "/d/a", 0600)) + ";";
  auto st = fs.stat(root + "/d/a");
  if (st) out += std::to_string(st->size) + "/" + std::to_string(st->mode) + ";";
  auto dst = fs.stat(root + "/d");
  if (dst) out += std::to_string(static_cast<int>(dst->kind)) + "/" + std::to_string(dst->mode) + ";";
  out += show(fs.stat(root + "/nothing")) + ";";
  return out;
}

std::string read_back(FileSystem& fs, const std::string& root) {
  std::string out = make_tree(fs, root) + "|";
  auto text = fs.read_file(root + "/d/a", 64);
  out += text ? *text : err(text.error());
  auto f = fs.open_read(root + "/d/a");
  if (f) {
    std::uint8_t buf[32];
    auto got = (*f)->read_at(6, buf, sizeof buf);
    out += ";" + std::to_string(*got) + ":" + std::string(reinterpret_cast<char*>(buf), *got);
    out += ";" + show((*f)->write(std::string_view("no")));  // opened for reading only
  }
  out += ";" + show(fs.open_read(root + "/d/missing"));
  out += ";" + show(fs.open_read(root + "/d"));
  return out;
}

std::string moves(FileSystem& fs, const std::string& root) {
  std::string out = make_tree(fs, root) + "|";
  (void)fs.create_new(root + "/d/b", 0600);
  out += show(fs.rename(root + "/d/b", root + "/d/a")) + ";";  // replaces
  auto names = fs.list(root + "/d");
  if (names)
    for (const auto& n : *names) out += n + ",";
  out += ";" + show(fs.rename(root + "/d/none", root + "/d/a"));
  out += ";" + show(fs.rename(root + "/d/a", root + "/none/a"));
  out += ";" + show(fs.list(root + "/d/a"));
  out += ";" + show(fs.remove(root + "/d")) + ";";  // not empty
  out += show(fs.remove(root + "/d/a")) + ";";
  out += show(fs.remove(root + "/d/a")) + ";";
  (void)fs.create_new(root + "/d/c", 0600);
  (void)fs.create_directory(root + "/d/e", 0700);
  (void)fs.create_new(root + "/d/e/f", 0600);
  out += show(fs.remove_all(root + "/d")) + ";";
  out += show(fs.remove_all(root + "/d")) + ";";
  out += show(fs.stat(root + "/d"));
  return out;
}

// An existing file opened again to be read, written and cut short.
std::string updates(FileSystem& fs, const std::string& root) {
  std::string out = make_tree(fs, root) + "|";
  auto f = fs.open_update(root + "/d/a");
  out += show(f) + ";";
  if (f) {
    std::uint8_t buf[5];
    auto got = (*f)->read_at(0, buf, sizeof buf);
    out += std::string(reinterpret_cast<char*>(buf), got ? *got : 0) + ";";
    out += show((*f)->write_at(11, reinterpret_cast<const std::uint8_t*>("!!"), 2)) + ";";
    out += show((*f)->truncate(12)) + ";";
    out += std::to_string(*(*f)->size()) + ";";
    out += show((*f)->close()) + ";";
  }
  auto text = fs.read_file(root + "/d/a", 64);
  out += (text ? *text : err(text.error())) + ";";
  out += show(fs.open_update(root + "/d/missing")) + ";";
  out += show(fs.open_update(root + "/d"));
  return out;
}

TEST(FileSystemTest, TheFakeAnswersLikeTheRealFileSystem) {
  const std::pair<const char*, Scenario> scenarios[] = {
      {"make_tree", make_tree}, {"read_back", read_back}, {"moves", moves}, {"updates", updates}};
  for (const auto& [name, run] : scenarios) {
    qvtest::TempDir dir;
    qvtest::MemoryFileSystem fake;
    fake.make_directories("/work");
    const std::string real = run(qv::real_file_system(), dir.path());
    EXPECT_EQ(run(fake, "/work"), real) << name;
    EXPECT_NE(real.find("ok"), std::string::npos) << name;
  }
}

// A wait's interrupt for tests: set from another thread, which wakes the wait through a pipe.
class TestInterrupt final : public qv::WaitInterrupt {
 public:
  TestInterrupt() { EXPECT_EQ(::pipe(fds_), 0); }
  ~TestInterrupt() override {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  void set() {
    set_ = true;
    ssize_t ignored = ::write(fds_[1], "x", 1);
    (void)ignored;
  }
  bool interrupted() const override { return set_; }
  std::array<int, 2> wake_fds() const override { return {fds_[0], -1}; }
  void drain() const override {
    char buf[16];
    ssize_t ignored = ::read(fds_[0], buf, sizeof buf);
    (void)ignored;
  }

 private:
  std::atomic<bool> set_{false};
  int fds_[2] = {-1, -1};
};

// `wait`, given an interrupt that is set 100 ms in as by Ctrl-C, must end with its wait cancelled.
void expect_ended_by_ctrl_c(const std::function<std::error_code(const qv::WaitInterrupt&)>& wait,
                            const std::string& path) {
  TestInterrupt ctrl_c;
  std::thread pressed([&ctrl_c] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ctrl_c.set();
  });
  const std::error_code ended = wait(ctrl_c);
  pressed.join();
  EXPECT_EQ(ended, std::errc::operation_canceled) << path;
}

// Writes the pieces into the FIFO once a reader has it open, 20 ms apart (so that the reader
// waits for each), then goes.
std::thread fifo_writer(const std::string& path, std::vector<std::string> pieces) {
  return std::thread([path, pieces = std::move(pieces)] {
    int fd = -1;
    // Opening for writing without blocking fails (ENXIO) until a reader is there.
    for (int tries = 0; tries < 5000 && fd < 0; ++tries) {
      fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (fd < 0) return;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    for (const std::string& piece : pieces) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      EXPECT_EQ(::write(fd, piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
    }
    ::close(fd);
  });
}

enum class Rule { regular, content };

// What each reader rule makes of each kind of name: a regular file only for read_file; for
// read_content also a FIFO (read to its writer's end, waiting for it) and a device, within the
// limit. The fake gives the same answers for the kinds it holds.
TEST(FileSystemTest, EachReaderRuleTakesItsKindsOfFileWithinTheLimit) {
  qvtest::TempDir dir;
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink(dir.file("fifo").c_str(), dir.file("link-to-fifo").c_str()), 0);
  ASSERT_EQ(::symlink("/dev/zero", dir.file("zero").c_str()), 0);
  ASSERT_EQ(::symlink("/dev/null", dir.file("null").c_str()), 0);
  ASSERT_EQ(::mkdir(dir.file("dir").c_str(), 0700), 0);
  dir.write("ten", "0123456789");
  ASSERT_EQ(::symlink(dir.file("ten").c_str(), dir.file("link-to-ten").c_str()), 0);
  const std::string not_regular = " is not a regular file";
  const std::string too_large = "File too large (os error 27)";
  const std::string is_dir = "Is a directory (os error 21)";
  const std::string missing = "No such file or directory (os error 2)";
  const struct {
    const char* name;
    Rule rule;
    std::size_t limit;
    std::string want;  // "=" and the content, or the error as a line shows it
    bool fake;         // the fake holds this kind too
  } cases[] = {
      {"ten", Rule::regular, 10, "=0123456789", true},
      {"ten", Rule::content, 10, "=0123456789", true},
      {"ten", Rule::regular, 9, too_large, true},
      {"ten", Rule::content, 9, too_large, true},
      {"link-to-ten", Rule::regular, 10, "=0123456789", false},
      {"link-to-ten", Rule::content, 10, "=0123456789", false},
      {"fifo", Rule::regular, 1 << 20, "fifo" + not_regular, true},
      {"fifo", Rule::content, 1 << 20, "=abcd", true},
      {"fifo", Rule::content, 4, "=abcd", true},
      {"fifo", Rule::content, 3, too_large, true},
      {"link-to-fifo", Rule::regular, 1 << 20, "link-to-fifo" + not_regular, false},
      {"link-to-fifo", Rule::content, 1 << 20, "=abcd", false},
      {"null", Rule::regular, 1 << 20, "null" + not_regular, false},
      {"null", Rule::content, 1 << 20, "=", false},
      {"zero", Rule::regular, 1 << 20, "zero" + not_regular, false},
      {"zero", Rule::content, 1 << 20, too_large, false},
      {"dir", Rule::regular, 1 << 20, is_dir, true},
      {"dir", Rule::content, 1 << 20, is_dir, true},
      {"missing", Rule::regular, 1 << 20, missing, true},
      {"missing", Rule::content, 1 << 20, missing, true},
  };
  const TestInterrupt never;
  auto shown = [](const char* name, const qv::Result<std::string, std::error_code>& got) {
    return got ? "=" + *got : qv::file_error_text(name, got.error());
  };
  for (const auto& c : cases) {
    const std::string path = dir.file(c.name);
    const bool pipe = std::string_view(c.name).find("fifo") != std::string_view::npos;
    std::thread writer;
    if (pipe && c.rule == Rule::content) writer = fifo_writer(path, {"ab", "cd"});
    auto got = c.rule == Rule::regular ? qv::real_file_system().read_file(path, c.limit)
                                       : qv::real_file_system().read_content(path, c.limit, never);
    if (writer.joinable()) writer.join();
    EXPECT_EQ(shown(c.name, got), c.want) << c.name << " " << static_cast<int>(c.rule) << " " << c.limit;

    if (!c.fake) continue;
    qvtest::MemoryFileSystem fake;
    fake.make_directories("/w/dir");
    fake.put("/w/ten", "0123456789");
    fake.put_pipe("/w/fifo", "abcd");
    const std::string at = std::string("/w/") + c.name;
    auto faked = c.rule == Rule::regular ? fake.read_file(at, c.limit) : fake.read_content(at, c.limit, never);
    EXPECT_EQ(shown(c.name, faked), c.want) << "fake " << c.name << " " << static_cast<int>(c.rule) << " " << c.limit;
  }
}

// A FIFO whose writer never comes waits until the interrupt (Ctrl-C) ends the wait, on the real
// file system and on the fake.
TEST(FileSystemTest, AnInterruptEndsTheWaitForAWriter) {
  qvtest::TempDir dir;
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  qvtest::MemoryFileSystem fake;
  fake.put_pipe("/w/fifo", std::nullopt);
  const std::pair<FileSystem*, std::string> seams[] = {{&qv::real_file_system(), dir.file("fifo")}, {&fake, "/w/fifo"}};
  for (const auto& [fs, path] : seams) {
    expect_ended_by_ctrl_c(
        [&](const qv::WaitInterrupt& ctrl_c) {
          auto got = fs->read_content(path, 1 << 20, ctrl_c);
          return got.ok() ? std::error_code{} : got.error();
        },
        path);
  }
  // The regular-only rule never waits: it refuses the FIFO at once.
  auto refused = qv::real_file_system().open_read(dir.file("fifo"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), qv::FileErrc::not_regular_file);
  EXPECT_EQ(refused.error(), std::errc::invalid_argument);  // what it used to be, for older callers
  EXPECT_EQ(qv::os_error_text(refused.error()), "not a regular file");
}

TEST(FileSystemTest, FakeFailsChosenOperations) {
  qvtest::MemoryFileSystem fs;
  fs.fail(qvtest::MemoryFileSystem::Op::create_directory, "stage-1", std::errc::permission_denied);
  fs.fail(qvtest::MemoryFileSystem::Op::write, "part", std::errc::no_space_on_device, 4);
  EXPECT_TRUE(fs.create_directory("stage-0", 0700).ok());
  auto refused = fs.create_directory("stage-1", 0700);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), std::errc::permission_denied);
  auto f = fs.create_new("stage-0/part", 0600);
  ASSERT_TRUE(f.ok());
  EXPECT_TRUE((*f)->write(std::string_view("abcd")).ok());
  auto full = (*f)->write(std::string_view("e"));
  ASSERT_FALSE(full.ok());
  EXPECT_EQ(full.error(), std::errc::no_space_on_device);
  EXPECT_EQ(fs.content("stage-0/part"), "abcd");
  EXPECT_EQ(fs.entries(), (std::vector<std::string>{"stage-0", "stage-0/part"}));
  EXPECT_EQ(fs.process_id(), 4242);
}

// Where a write goes, on the real file system and on the fake: a regular file or a free name is
// replaced, links followed to their final target; a device or a FIFO is opened as it stands; a
// folder, a name that ends in a slash, and a link whose target cannot be reached, fail with the
// error the shell's `>` meets.
TEST(FileSystemTest, WhereAWriteGoesFollowsLinksAndKeepsDevicesInPlace) {
  const struct {
    const char* name;
    std::string want;  // "replace " and the path ("R" for the root), "straight", or the error
  } cases[] = {
      {"file", "replace R/file"},
      {"missing", "replace R/missing"},
      // A folder, and a name that ends in a slash whatever stands there (nothing, a folder, a
      // file, a link): EISDIR. A folder on the way that is a file or missing keeps its own error.
      {"runs", "error 21"},
      {"dirlink", "error 21"},
      {".", "error 21"},
      {"runs/", "error 21"},
      {"dirlink/", "error 21"},
      {"file/", "error 21"},
      {"missing/", "error 21"},
      {"loop/", "error 21"},
      {"file/x/", "replace R/file/x/"},
      {"nofolder/x/", "replace R/nofolder/x/"},
      {"latest", "replace R/runs/2024"},
      {"absolute", "replace R/runs/2024"},
      {"chain", "replace R/runs/2024"},
      {"dangling", "replace R/runs/new"},
      {"dirlink/2024", "replace R/runs/2024"},
      {"dirlink/../file", "replace R/file"},  // ".." from where the link leads
      {"./latest", "replace R/runs/2024"},
      {"nofolder/x", "replace R/nofolder/x"},  // left as given: the staging fails as it did
      // A link whose target cannot be reached: the system's error, the link kept.
      {"latest/", "error 21"},
      {"to-nofolder", "error 2"},
      {"through-file", "error 20"},
      {"to-slash", "error 21"},
      {"to-missing-slash", "error 21"},
      {"to-dir-slash", "error 21"},
      {"chain-to-nofolder", "error 2"},
      {"dirlink/nofolder/x", "error 2"},
      {"loop", "error 40"},
      {"loop/x", "error 40"},
      {"fifo", "straight"},
      {"link-to-fifo", "straight"},
      {"null", "straight"},
  };
  const auto setup_real = [](const std::string& r) {
    EXPECT_EQ(::mkdir((r + "/runs").c_str(), 0700), 0);
    std::ofstream(r + "/file") << "x";
    std::ofstream(r + "/runs/2024") << "old";
    EXPECT_EQ(::symlink("runs/2024", (r + "/latest").c_str()), 0);
    EXPECT_EQ(::symlink((r + "/runs/2024").c_str(), (r + "/absolute").c_str()), 0);
    EXPECT_EQ(::symlink("latest", (r + "/chain").c_str()), 0);
    EXPECT_EQ(::symlink("runs/new", (r + "/dangling").c_str()), 0);
    EXPECT_EQ(::symlink("runs", (r + "/dirlink").c_str()), 0);
    EXPECT_EQ(::symlink("loop", (r + "/loop").c_str()), 0);
    EXPECT_EQ(::mkfifo((r + "/fifo").c_str(), 0600), 0);
    EXPECT_EQ(::symlink("fifo", (r + "/link-to-fifo").c_str()), 0);
    EXPECT_EQ(::symlink("/dev/null", (r + "/null").c_str()), 0);
    EXPECT_EQ(::symlink("nofolder/new", (r + "/to-nofolder").c_str()), 0);
    EXPECT_EQ(::symlink("file/x", (r + "/through-file").c_str()), 0);
    EXPECT_EQ(::symlink("runs/2024/", (r + "/to-slash").c_str()), 0);
    EXPECT_EQ(::symlink("runs/new/", (r + "/to-missing-slash").c_str()), 0);
    EXPECT_EQ(::symlink("runs/", (r + "/to-dir-slash").c_str()), 0);
    EXPECT_EQ(::symlink("to-nofolder", (r + "/chain-to-nofolder").c_str()), 0);
  };
  qvtest::MemoryFileSystem fake;
  const std::string f = "/w";
  fake.put(f + "/file", "x");
  fake.put(f + "/runs/2024", "old");
  fake.put_link(f + "/latest", "runs/2024");
  fake.put_link(f + "/absolute", f + "/runs/2024");
  fake.put_link(f + "/chain", "latest");
  fake.put_link(f + "/dangling", "runs/new");
  fake.put_link(f + "/dirlink", "runs");
  fake.put_link(f + "/loop", "loop");
  fake.put_fifo(f + "/fifo", true);
  fake.put_link(f + "/link-to-fifo", "fifo");
  fake.put_device("/dev/null", {});
  fake.put_link(f + "/null", "/dev/null");
  fake.put_link(f + "/to-nofolder", "nofolder/new");
  fake.put_link(f + "/through-file", "file/x");
  fake.put_link(f + "/to-slash", "runs/2024/");
  fake.put_link(f + "/to-missing-slash", "runs/new/");
  fake.put_link(f + "/to-dir-slash", "runs/");
  fake.put_link(f + "/chain-to-nofolder", "to-nofolder");

  qvtest::TempDir dir;
  setup_real(dir.path());
  // A reader on the real FIFO, so that opening it for writing need not wait.
  const int reader = ::open(dir.file("fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const TestInterrupt never;
  const std::pair<FileSystem*, std::string> seams[] = {{&qv::real_file_system(), dir.path()}, {&fake, f}};
  for (const auto& [fs, root] : seams) {
    for (const auto& c : cases) {
      auto got = fs->open_destination(root + "/" + c.name, never);
      std::string shown;
      if (!got) {
        shown = err(got.error());
      } else if (got->straight) {
        shown = "straight";
      } else {
        shown = "replace " + got->replace.string();
        if (shown.compare(8, root.size(), root) == 0) shown.replace(8, root.size(), "R");
      }
      EXPECT_EQ(shown, c.want) << root << " " << c.name;
    }
  }
  ::close(reader);
  // A socket cannot be opened as a file: the write fails, as a shell's redirection does, and the
  // socket stays.
  const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sock_path = dir.file("sock");
  ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, sock_path.c_str(), sock_path.size() + 1);
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  auto refused = qv::real_file_system().open_destination(sock_path, never);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), std::errc::no_such_device_or_address);
  struct stat st {};
  EXPECT_TRUE(::lstat(sock_path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode));
  ::close(sock);
  // A regular name that meets no link on the way is left exactly as given.
  auto plain = fake.open_destination("out/../x.mcap", never);
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(plain->replace, "out/../x.mcap");
  // A folder on the way that cannot be searched, reached through a link: the system's error.
  fake.make_directories(f + "/locked");
  fake.put_link(f + "/to-locked", "locked/x");
  fake.fail(qvtest::MemoryFileSystem::Op::read_link, "locked/x", std::errc::permission_denied);
  auto locked = fake.open_destination(f + "/to-locked", never);
  ASSERT_FALSE(locked.ok());
  EXPECT_EQ(locked.error(), std::errc::permission_denied);
  EXPECT_EQ(fake.link(f + "/to-locked"), "locked/x");
  // The links the config save writes through, to the end of their chain.
  const auto target = [](FileSystem& fs, const std::string& p) {
    auto t = fs.final_target(p);
    return t ? t->string() : err(t.error());
  };
  for (const auto& [fs, root] : seams) {
    EXPECT_EQ(target(*fs, root + "/chain"), root + "/runs/2024") << root;
    EXPECT_EQ(target(*fs, root + "/dangling"), root + "/runs/new") << root;
    EXPECT_EQ(target(*fs, root + "/file"), root + "/file") << root;
    EXPECT_EQ(target(*fs, root + "/loop"), "error 40") << root;
  }
}

// A name reached through a descriptor link is this process's descriptor itself, which keeps its
// offset and append mode: a log that the descriptor appends to is appended to, never cut. Every
// spelling that leads into the table of descriptors is the descriptor: relative ones, "." and
// ".." on the way, a link whose relative target leads there, a bare number in the table itself.
TEST(FileSystemTest, ADescriptorLinkWritesIntoTheDescriptorItself) {
  qvtest::TempDir dir;
  dir.write("log", "old\n");
  const int log = ::open(dir.file("log").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(log, 0);
  qv::note_started_descriptors();
  const std::string n = std::to_string(log);
  ASSERT_EQ(::symlink(("/proc/self/fd/" + n).c_str(), dir.file("out").c_str()), 0);
  ASSERT_EQ(::symlink((up_to_root(dir.path()) + "proc/self/fd/" + n).c_str(), dir.file("rel").c_str()), 0);
  const TestInterrupt never;
  const std::string up = up_from_here();
  const std::string names[] = {"/dev/fd/" + n,
                               "/proc/self/fd/" + n,
                               "/proc/" + std::to_string(::getpid()) + "/fd/" + n,
                               "/proc/thread-self/fd/" + n,
                               dir.file("out"),
                               up + "proc/self/fd/" + n,
                               "/dev/../proc/self/./fd/" + n,
                               dir.file("rel"),
                               "in the table: " + n};
  std::string want = "old\n";
  const int back = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(back, 0);
  for (const auto& name : names) {
    std::string named = name;
    if (name.rfind("in the table: ", 0) == 0) {
      ASSERT_EQ(::chdir("/proc/self/fd"), 0);
      named = n;
    }
    auto got = qv::real_file_system().open_destination(named, never);
    ASSERT_EQ(::fchdir(back), 0);
    ASSERT_TRUE(got.ok()) << name << " " << err(got.error());
    ASSERT_NE(got->straight, nullptr) << name;
    EXPECT_TRUE(got->straight->write(name + "\n").ok());
    EXPECT_TRUE(got->straight->close().ok());
    want += name + "\n";
  }
  ::close(back);
  ::close(log);
  EXPECT_EQ(dir.read("log"), want);

  // The fake's descriptors, and another process's, opened anew at its end.
  qvtest::MemoryFileSystem fake;
  fake.put_link("/proc/self", "4242");
  fake.put_link("/dev/stdout", "/proc/self/fd/1");
  fake.put_link("/dev/fd", "/proc/self/fd");
  fake.put("/proc/4242/fd/1", "old\n");
  fake.put("/proc/77/fd/1", "theirs\n");
  for (const char* name : {"/dev/stdout", "/dev/fd/1", "/proc/77/fd/1"}) {
    auto got = fake.open_destination(name, never);
    ASSERT_TRUE(got.ok() && got->straight) << name;
    EXPECT_TRUE(got->straight->write(std::string_view("new\n")).ok());
  }
  EXPECT_EQ(fake.content("/proc/4242/fd/1"), "old\nnew\nnew\n");
  EXPECT_EQ(fake.content("/proc/77/fd/1"), "theirs\nnew\n");
}

// Only a descriptor the program was started with, open for writing, is the caller's to name: one
// opened since (a pipe of the program's own) is not open as far as the caller knows (ENOENT, as
// the system says for the name of a descriptor that is not open), and one open for reading only
// fails as the system's open of its name does (EISDIR for a folder) or as a write into it does
// (EBADF), however the name is spelled. A number with leading zeros names no descriptor (ENOENT,
// as the system has no such name). Nothing is written anywhere.
TEST(FileSystemTest, ADescriptorNameIsTheCallersOnlyWhenStartedWithItOpenForWriting) {
  qvtest::TempDir dir;
  dir.write("read", "old\n");
  const int writable = ::open(dir.file("written").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  const int both = ::open(dir.file("both").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  const int read_only = ::open(dir.file("read").c_str(), O_RDONLY | O_CLOEXEC);
  const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  qv::note_started_descriptors();
  int own[2] = {-1, -1};
  ASSERT_EQ(::pipe2(own, O_CLOEXEC), 0);
  ASSERT_TRUE(writable >= 0 && both >= 0 && read_only >= 0 && folder >= 0);
  const std::string self = "/proc/" + std::to_string(::getpid()) + "/fd/";
  const std::string up = up_from_here();
  const struct {
    std::string name;
    std::string want;  // "ok" or the error
  } cases[] = {
      {"/dev/fd/" + std::to_string(writable), "ok"},
      {self + std::to_string(both), "ok"},
      {"/dev/fd/" + std::to_string(read_only), "error 9"},
      {up + "proc/self/fd/" + std::to_string(read_only), "error 9"},
      {"/dev/fd/" + std::to_string(folder), "error 21"},
      {"/proc/self/fd/" + std::to_string(own[1]), "error 2"},
      {"/dev/fd/" + std::to_string(own[0]), "error 2"},
      {up + "proc/self/fd/" + std::to_string(own[1]), "error 2"},
      {"/dev/fd/1000", "error 2"},
      {"/dev/fd/0" + std::to_string(writable), "error 2"},
      {"/dev/fd/00" + std::to_string(writable), "error 2"},
      {up + "proc/self/fd/0" + std::to_string(both), "error 2"},
      {"/dev/fd/" + std::to_string(writable) + "/", "error 21"},
  };
  const TestInterrupt never;
  for (const auto& c : cases) {
    auto got = qv::real_file_system().open_destination(c.name, never);
    EXPECT_EQ(got.ok() && got->straight ? "ok" : got.ok() ? "replace" : err(got.error()), c.want) << c.name;
  }
  for (int fd : {writable, both, read_only, folder, own[0], own[1]}) ::close(fd);
  EXPECT_EQ(dir.read("read"), "old\n");
  EXPECT_EQ(dir.read("written"), "");

  // The fake holds its descriptors as it is told.
  qvtest::MemoryFileSystem fake;
  fake.put_link("/proc/self", "4242");
  fake.put_link("/dev/fd", "/proc/self/fd");
  fake.put_link("/dev/stdin", "/proc/self/fd/0");
  for (int fd : {0, 1, 4}) fake.put("/proc/4242/fd/" + std::to_string(fd), "");
  fake.make_directories("/proc/4242/fd/3");
  fake.hold_descriptor(0, qvtest::MemoryFileSystem::Held::started_read_only);
  fake.hold_descriptor(3, qvtest::MemoryFileSystem::Held::started_read_only);
  fake.hold_descriptor(4, qvtest::MemoryFileSystem::Held::own);
  for (const auto& [name, want] : std::vector<std::pair<std::string, std::string>>{{"/dev/fd/1", "ok"},
                                                                                   {"/dev/stdin", "error 9"},
                                                                                   {"/dev/fd/3", "error 21"},
                                                                                   {"/dev/fd/4", "error 2"},
                                                                                   {"/dev/fd/01", "error 2"}}) {
    auto got = fake.open_destination(name, never);
    EXPECT_EQ(got.ok() && got->straight ? "ok" : got.ok() ? "replace" : err(got.error()), want) << name;
  }
}

// What a descriptor's link shows is followed only when it still names the descriptor's file: a
// file deleted since it was opened, one that never had a name (a memfd, a pipe, a socket) or a
// folder deleted on the way leaves nowhere to write beside (ENOENT), even when another file now
// stands at the name the link shows; a file whose own name ends in " (deleted)" is still named.
TEST(FileSystemTest, ADescriptorsLinkIsFollowedOnlyWhileItNamesTheDescriptorsFile) {
  qvtest::TempDir dir;
  const auto open_file = [&](const std::string& name) {
    dir.write(name, "a: 1\n");
    return ::open(dir.file(name).c_str(), O_RDONLY | O_CLOEXEC);
  };
  const int named = open_file("c.yaml");
  const int literal = open_file("d.yaml (deleted)");
  const int deleted = open_file("e.yaml");
  const int replaced = open_file("f.yaml");
  ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(dir.file("gone").c_str(), 0700), 0);
  const int folder = ::open(dir.file("sub").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int gone_folder = ::open(dir.file("gone").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int memfd = ::memfd_create("qv-fs-test", MFD_CLOEXEC);
  int pipe_ends[2] = {-1, -1};
  ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_TRUE(named >= 0 && literal >= 0 && deleted >= 0 && replaced >= 0 && folder >= 0 && gone_folder >= 0 &&
              memfd >= 0 && sock >= 0);
  ASSERT_EQ(::unlink(dir.file("e.yaml").c_str()), 0);
  // Another file at the very name the link shows for the deleted one.
  ASSERT_EQ(::unlink(dir.file("f.yaml").c_str()), 0);
  dir.write("f.yaml (deleted)", "other\n");
  ASSERT_EQ(::rmdir(dir.file("gone").c_str()), 0);
  qv::note_started_descriptors();  // as if the program had been started with them
  const auto fd = [](int n) { return "/dev/fd/" + std::to_string(n); };
  const struct {
    std::string name;
    std::string want;  // the final target ("R" for the folder), or the error
  } cases[] = {
      {fd(named), "R/c.yaml"},
      {"/proc/self/fd/" + std::to_string(named), "R/c.yaml"},
      {fd(literal), "R/d.yaml (deleted)"},
      {fd(folder) + "/x.yaml", "R/sub/x.yaml"},
      {fd(deleted), "error 2"},
      {fd(replaced), "error 2"},
      {fd(gone_folder) + "/x.yaml", "error 2"},
      {fd(memfd), "error 2"},
      {fd(pipe_ends[0]), "error 2"},
      {fd(sock), "error 2"},
  };
  for (const auto& c : cases) {
    auto got = qv::real_file_system().final_target(c.name);
    std::string shown = got ? got->string() : err(got.error());
    if (shown.rfind(dir.path(), 0) == 0) shown.replace(0, dir.path().size(), "R");
    EXPECT_EQ(shown, c.want) << c.name;
  }
  for (int n : {named, literal, deleted, replaced, folder, gone_folder, memfd, pipe_ends[0], pipe_ends[1], sock}) {
    ::close(n);
  }
}

// Read or looked at, the name of a descriptor the program was not started with (a file, a folder
// or a pipe of its own) is not there, however it is spelled and whatever follows it, as a shell
// finds the name of a descriptor it did not pass; a link to it is there, but leads nowhere. The
// descriptors it was started with, and the standard ones, read as the system opens them.
TEST(FileSystemTest, ADescriptorNameTheProgramWasNotStartedWithIsNoFileToRead) {
  qvtest::TempDir dir;
  ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0700), 0);
  dir.write("sub/c.yaml", "b: 2\n");
  dir.write("theirs", "a: 1\n");
  dir.write("mine", "c: 3\n");
  int passed[2] = {-1, -1};
  ASSERT_EQ(::pipe2(passed, O_CLOEXEC), 0);
  ASSERT_EQ(::write(passed[1], "p\n", 2), 2);
  ::close(passed[1]);
  const int file = ::open(dir.file("theirs").c_str(), O_RDONLY | O_CLOEXEC);
  const int folder = ::open(dir.file("sub").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  qv::note_started_descriptors();
  const int own_file = ::open(dir.file("mine").c_str(), O_RDONLY | O_CLOEXEC);
  const int own_folder = ::open(dir.file("sub").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int own_pipe[2] = {-1, -1};
  ASSERT_EQ(::pipe2(own_pipe, O_CLOEXEC), 0);
  ASSERT_EQ(::write(own_pipe[1], "x\n", 2), 2);
  ::close(own_pipe[1]);
  ASSERT_TRUE(file >= 0 && folder >= 0 && own_file >= 0 && own_folder >= 0);
  const auto fd = [](int n) { return "/dev/fd/" + std::to_string(n); };
  ASSERT_EQ(::symlink(fd(own_file).c_str(), dir.file("to-mine").c_str()), 0);

  enum class Op { read_file, read_content, open_update, stat, link_status };
  const TestInterrupt never;
  const auto run = [&](Op op, const std::string& name) -> std::string {
    FileSystem& fs = qv::real_file_system();
    const auto text = [](const std::error_code& e) {
      return e == qv::FileErrc::not_regular_file ? std::string("not regular") : err(e);
    };
    const auto read = [&](const qv::Result<std::string, std::error_code>& r) { return r ? "=" + *r : text(r.error()); };
    const auto look = [&](const qv::Result<qv::FileStatus, std::error_code>& r) {
      return r ? "kind " + std::to_string(static_cast<int>(r->kind)) : text(r.error());
    };
    switch (op) {
      case Op::read_file:
        return read(fs.read_file(name, 1 << 20));
      case Op::read_content:
        return read(fs.read_content(name, 1 << 20, never));
      case Op::open_update: {
        auto f = fs.open_update(name);
        return f ? "ok" : text(f.error());
      }
      case Op::stat:
        return look(fs.stat(name));
      case Op::link_status:
        return look(fs.link_status(name));
    }
    return "";
  };
  const std::string none = "error 2";
  const std::string self = "/proc/" + std::to_string(::getpid()) + "/fd/";
  const std::string up = up_from_here();
  const struct {
    std::string name;
    Op op;
    std::string want;
  } cases[] = {
      {fd(own_file), Op::read_file, none},
      {fd(own_file), Op::read_content, none},
      {fd(own_file), Op::open_update, none},
      {fd(own_file), Op::stat, none},
      {fd(own_file), Op::link_status, none},
      {"/proc/self/fd/" + std::to_string(own_file), Op::read_file, none},
      {self + std::to_string(own_file), Op::read_file, none},
      {"/proc/thread-self/fd/" + std::to_string(own_file), Op::read_file, none},
      {up + "proc/self/fd/" + std::to_string(own_file), Op::read_file, none},
      {"/dev/../proc/self/./fd/" + std::to_string(own_file), Op::stat, none},
      {fd(own_file) + "/", Op::read_content, none},
      {dir.file("to-mine"), Op::read_file, none},
      {dir.file("to-mine"), Op::stat, none},
      {dir.file("to-mine"), Op::link_status, "kind 2"},
      {fd(own_pipe[0]), Op::read_content, none},
      {fd(own_pipe[0]), Op::read_file, none},
      {fd(own_pipe[0]) + "/c.yaml", Op::read_file, none},
      {fd(own_folder) + "/c.yaml", Op::read_file, none},
      {fd(own_folder) + "/c.yaml", Op::stat, none},
      {fd(own_folder) + "/../theirs", Op::read_file, none},
      // Started with: as the system opens it.
      {fd(file), Op::read_file, "=a: 1\n"},
      {fd(file), Op::stat, "kind 0"},
      {fd(folder) + "/c.yaml", Op::read_content, "=b: 2\n"},
      {fd(passed[0]), Op::read_file, "not regular"},
      {fd(passed[0]) + "/c.yaml", Op::read_file, "error 20"},
      {fd(passed[0]), Op::read_content, "=p\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.op, c.name), c.want) << c.name << " " << static_cast<int>(c.op);
  for (int n : {passed[0], file, folder, own_file, own_folder, own_pipe[0]}) ::close(n);
}

// A FIFO without a reader is waited for until the interrupt (Ctrl-C) ends the wait, on the real
// file system and on the fake; with a reader, what is written reaches it.
TEST(FileSystemTest, AnInterruptEndsTheWaitForAFifosReader) {
  qvtest::TempDir dir;
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  qvtest::MemoryFileSystem fake;
  fake.put_fifo("/w/fifo", false);
  const std::pair<FileSystem*, std::string> seams[] = {{&qv::real_file_system(), dir.file("fifo")}, {&fake, "/w/fifo"}};
  for (const auto& [fs, path] : seams) {
    expect_ended_by_ctrl_c(
        [&](const qv::WaitInterrupt& ctrl_c) {
          auto got = fs->open_destination(path, ctrl_c);
          return got.ok() ? std::error_code{} : got.error();
        },
        path);
  }
  std::string read_back;
  std::thread reader([&] {
    const int fd = ::open(dir.file("fifo").c_str(), O_RDONLY | O_CLOEXEC);
    char buf[64];
    for (ssize_t n; fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0;)
      read_back.append(buf, static_cast<std::size_t>(n));
    if (fd >= 0) ::close(fd);
  });
  const TestInterrupt never;
  auto opened = qv::real_file_system().open_destination(dir.file("fifo"), never);
  ASSERT_TRUE(opened.ok() && opened->straight);
  EXPECT_TRUE(opened->straight->write(std::string_view("through")).ok());
  EXPECT_TRUE(opened->straight->close().ok());
  reader.join();
  EXPECT_EQ(read_back, "through");
}

// The system's protection for sticky folders that anyone may write, applied whatever the
// machine's setting: a link at the last name there is followed only when its owner is the user or
// the folder's owner (else EACCES, for the export's destination and the config's save alike); a
// link elsewhere, or on the way through such a folder, is followed as any other. The real file
// system runs as the test's user with links given to another (lchown); the fake acts the same.
TEST(FileSystemTest, ALinkInAStickyFolderIsFollowedOnlyForItsOwnerOrTheFolders) {
  const std::uint32_t me = ::geteuid();
  const std::uint32_t other = me == 65534 ? 65533 : 65534;
  const struct {
    const char* name;
    std::uint16_t folder_mode;
    std::uint32_t folder_owner;
    std::uint32_t link_owner;
    std::string destination;  // in the row's folder, which holds `target` and `s/out -> ../target`
    std::string want;         // "replace" and the name in the row's folder, or the error
  } cases[] = {
      {"planted by another", 01777, me, other, "s/out", "error 13"},
      {"the user's own", 01777, me, me, "s/out", "replace target"},
      {"the folder owner's", 01777, other, other, "s/out", "replace target"},
      {"a sticky folder only some may write", 01775, me, other, "s/out", "replace target"},
      {"a folder anyone may write, not sticky", 0777, me, other, "s/out", "replace target"},
      {"the end of a chain", 01777, me, other, "first", "error 13"},
      {"a folder link on the way", 01777, me, other, "s/up/target", "replace target"},
      // The shell's `>` refuses a name that ends in a slash before it looks at the link there; a
      // link whose target ends in one is checked first.
      {"with a slash after it", 01777, me, other, "s/up/", "error 21"},
      {"its target ending in a slash", 01777, me, other, "s/slashed", "error 13"},
  };
  qvtest::TempDir dir;
  qvtest::MemoryFileSystem fake;
  fake.set_user_id(me);
  const TestInterrupt never;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool real : {true, false}) {
      const std::string row = (real ? dir.path() : std::string("/w")) + "/" + c.name;
      const std::string s = row + "/s";
      if (real) {
        ASSERT_EQ(::mkdir(row.c_str(), 0700), 0);
        ASSERT_EQ(::mkdir(s.c_str(), 0700), 0);
        std::ofstream(row + "/target") << "old";
        ASSERT_EQ(::symlink("../target", (s + "/out").c_str()), 0);
        ASSERT_EQ(::symlink("..", (s + "/up").c_str()), 0);
        ASSERT_EQ(::symlink("s/out", (row + "/first").c_str()), 0);
        ASSERT_EQ(::symlink("../target/", (s + "/slashed").c_str()), 0);
        for (const char* link : {"/out", "/up", "/slashed"}) {
          ASSERT_EQ(::lchown((s + link).c_str(), c.link_owner, static_cast<gid_t>(-1)), 0);
        }
        ASSERT_EQ(::chown(s.c_str(), c.folder_owner, static_cast<gid_t>(-1)), 0);
        ASSERT_EQ(::chmod(s.c_str(), c.folder_mode), 0);
      } else {
        fake.put(row + "/target", "old");
        fake.make_directories(s, c.folder_mode);
        fake.put_link(s + "/out", "../target");
        fake.put_link(s + "/up", "..");
        fake.put_link(row + "/first", "s/out");
        fake.put_link(s + "/slashed", "../target/");
        for (const char* link : {"/out", "/up", "/slashed"}) fake.set_owner(s + link, c.link_owner);
        fake.set_owner(s, c.folder_owner);
      }
      FileSystem& fs = real ? qv::real_file_system() : static_cast<FileSystem&>(fake);
      auto got = fs.open_destination(row + "/" + c.destination, never);
      std::string shown = got ? "replace " + got->replace.lexically_relative(row).string() : err(got.error());
      EXPECT_EQ(shown, c.want) << (real ? "real" : "fake");
      // The config's save finds the name it replaces by the same rule.
      auto target = fs.final_target(row + "/" + c.destination);
      const bool refused = c.want == "error 13" && c.destination.back() != '/';
      EXPECT_EQ(target ? "ok" : err(target.error()), refused ? "error 13" : "ok") << (real ? "real" : "fake");
    }
  }
}

// The real file system with a name swapped (renameat2 RENAME_EXCHANGE) for another just after
// each look at the link there, as another user racing the check would: whatever is checked of
// the link must come from that one look.
class SwappingFileSystem final : public FileSystem {
 public:
  SwappingFileSystem(std::string name, std::string other) : name_(std::move(name)), other_(std::move(other)) {}
  int looks = 0;  // at the swapped name

  qv::Result<qv::SymbolicLink, std::error_code> read_link(const std::filesystem::path& p) override {
    auto got = real_.read_link(p);
    if (p == name_) {
      ++looks;
      EXPECT_EQ(::renameat2(AT_FDCWD, name_.c_str(), AT_FDCWD, other_.c_str(), RENAME_EXCHANGE), 0);
    }
    return got;
  }
  qv::Result<qv::FileStatus, std::error_code> link_status(const std::filesystem::path& p) override {
    return real_.link_status(p);
  }
  qv::Result<qv::FileStatus, std::error_code> stat(const std::filesystem::path& p) override { return real_.stat(p); }
  std::uint32_t user_id() override { return real_.user_id(); }
  long process_id() override { return real_.process_id(); }
  qv::Result<std::filesystem::path, std::error_code> current_directory() override { return real_.current_directory(); }
  qv::Result<void, std::error_code> create_directory(const std::filesystem::path& p, std::uint16_t mode) override {
    return real_.create_directory(p, mode);
  }
  qv::Result<std::unique_ptr<qv::File>, std::error_code> create_new(const std::filesystem::path& p,
                                                                    std::uint16_t mode) override {
    return real_.create_new(p, mode);
  }
  qv::Result<std::unique_ptr<qv::File>, std::error_code> open_read(const std::filesystem::path& p) override {
    return real_.open_read(p);
  }
  qv::Result<void, std::error_code> rename(const std::filesystem::path& from,
                                           const std::filesystem::path& to) override {
    return real_.rename(from, to);
  }
  qv::Result<void, std::error_code> remove(const std::filesystem::path& p) override { return real_.remove(p); }
  qv::Result<void, std::error_code> remove_all(const std::filesystem::path& p) override { return real_.remove_all(p); }
  qv::Result<std::vector<std::string>, std::error_code> list(const std::filesystem::path& dir) override {
    return real_.list(dir);
  }

 private:
  FileSystem& real_ = qv::real_file_system();
  std::string name_;
  std::string other_;
};

// In a sticky folder anyone may write, a link another user planted to a victim's file is swapped
// for the user's own link right after it is read: its owner and its target come from the same
// look, so it is refused, for the export's destination and the config's save alike, and the
// victim's file is not the name replaced.
TEST(FileSystemTest, ALinkSwappedAfterItsLookIsJudgedByWhatThatLookSaw) {
  const std::uint32_t other = ::geteuid() == 65534 ? 65533 : 65534;
  qvtest::TempDir dir;
  const std::string s = dir.file("s");
  ASSERT_EQ(::mkdir(s.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(s.c_str(), 01777), 0);
  std::ofstream(dir.file("victim.txt")) << "theirs";
  ASSERT_EQ(::symlink("../victim.txt", (s + "/out").c_str()), 0);
  ASSERT_EQ(::lchown((s + "/out").c_str(), other, static_cast<gid_t>(-1)), 0);
  ASSERT_EQ(::symlink("../mine", (s + "/own").c_str()), 0);
  const TestInterrupt never;
  for (bool export_destination : {true, false}) {
    SCOPED_TRACE(export_destination ? "export" : "config save");
    SwappingFileSystem fs(s + "/out", s + "/own");
    std::string shown;
    if (export_destination) {
      auto got = fs.open_destination(s + "/out", never);
      shown = got ? "replace " + got->replace.string() : err(got.error());
    } else {
      auto got = fs.final_target(s + "/out");
      shown = got ? "replace " + got->string() : err(got.error());
    }
    EXPECT_EQ(shown, "error 13");
    EXPECT_EQ(fs.looks, 1);
    // Swapped back, for the next round: the planted link stands at the name again.
    ASSERT_EQ(::renameat2(AT_FDCWD, (s + "/out").c_str(), AT_FDCWD, (s + "/own").c_str(), RENAME_EXCHANGE), 0);
  }
  EXPECT_EQ(dir.read("victim.txt"), "theirs");
}

// A FIFO whose reader is waited for may be swapped meanwhile: what then stands there is checked
// from the start (a regular file is staged and replaced, a link followed as any other), and the
// opened file is never written into unchecked.
TEST(FileSystemTest, AFifoSwappedDuringTheWaitIsCheckedAgain) {
  qvtest::TempDir dir;
  qvtest::MemoryFileSystem fake;
  const TestInterrupt never;
  const struct {
    const char* name;
    bool link;         // swapped for a link to `target`, else for a regular file
    std::string want;  // what open_destination gives, names relative to the folder
  } cases[] = {
      {"a regular file", false, "replace fifo"},
      {"a link to a file", true, "replace target"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool real : {true, false}) {
      const std::string root = (real ? dir.path() : std::string("/w")) + "/" + (c.link ? "l" : "f");
      const std::string fifo = root + "/fifo";
      FileSystem& fs = real ? qv::real_file_system() : static_cast<FileSystem&>(fake);
      if (real) {
        ASSERT_EQ(::mkdir(root.c_str(), 0700), 0);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        std::ofstream(root + "/target") << "old";
      } else {
        fake.put_fifo(fifo, false);
        fake.put(root + "/target", "old");
      }
      // Once the wait has begun, the name is swapped in one step.
      std::thread swap([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        if (real && c.link) {
          EXPECT_EQ(::symlink("target", (root + "/new").c_str()), 0);
        } else if (real) {
          std::ofstream(root + "/new") << "kept";
        }
        if (real) {
          EXPECT_EQ(::rename((root + "/new").c_str(), fifo.c_str()), 0);
        } else if (c.link) {
          fake.put_link(fifo, "target");
        } else {
          fake.put(fifo, "kept");
        }
      });
      auto got = fs.open_destination(fifo, never);
      swap.join();
      std::string shown = !got            ? err(got.error())
                          : got->straight ? "straight"
                                          : "replace " + got->replace.lexically_relative(root).string();
      EXPECT_EQ(shown, c.want) << (real ? "real" : "fake");
      const auto read = [&](const std::string& p) {
        if (!real) return fake.content(p).value_or("(none)");
        std::ifstream in(p);
        return std::string(std::istreambuf_iterator<char>(in), {});
      };
      EXPECT_EQ(read(root + "/target"), "old");
      if (!c.link) {
        EXPECT_EQ(read(fifo), "kept");
      }
    }
  }
}

}  // namespace
