// The in-memory fake must answer like the real file system, or tests against it prove nothing:
// every scenario runs on both and the results are compared.
#include "base/file_system.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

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

// One scenario: a list of steps on a file system under a root, each giving a line of text.
using Scenario = std::function<std::string(FileSystem&, const std::string& root)>;

std::string make_tree(FileSystem& fs, const std::string& root) {
  std::string out;
  out += show(fs.create_directory(root + "/d", 0700)) + ";";
  out += show(fs.create_directory(root + "/d", 0700)) + ";";  // taken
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
  if (names) for (const auto& n : *names) out += n + ",";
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

TEST(FileSystemTest, TheFakeAnswersLikeTheRealFileSystem) {
  const std::pair<const char*, Scenario> scenarios[] = {
      {"make_tree", make_tree}, {"read_back", read_back}, {"moves", moves}};
  for (const auto& [name, run] : scenarios) {
    qvtest::TempDir dir;
    qvtest::MemoryFileSystem fake;
    fake.make_directories("/work");
    const std::string real = run(qv::real_file_system(), dir.path());
    EXPECT_EQ(run(fake, "/work"), real) << name;
    EXPECT_NE(real.find("ok"), std::string::npos) << name;
  }
}

// Nothing but a regular file is read: a FIFO would block the open (no writer) and /dev/zero would
// never end. Each fails at once with the usual text.
TEST(FileSystemTest, ReadsRegularFilesOnlyAndWithinTheLimit) {
  qvtest::TempDir dir;
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", dir.file("zero").c_str()), 0);
  ASSERT_EQ(::mkdir(dir.file("dir").c_str(), 0700), 0);
  dir.write("ten", "0123456789");
  ASSERT_EQ(::symlink(dir.file("ten").c_str(), dir.file("link-to-ten").c_str()), 0);
  const struct {
    const char* name;
    std::size_t limit;
    std::string want;
  } cases[] = {
      {"fifo", 1 << 20, "Invalid argument (os error 22)"},
      {"zero", 1 << 20, "Invalid argument (os error 22)"},
      {"dir", 1 << 20, "Is a directory (os error 21)"},
      {"missing", 1 << 20, "No such file or directory (os error 2)"},
      {"ten", 9, "File too large (os error 27)"},
      {"ten", 10, "0123456789"},
      {"link-to-ten", 10, "0123456789"},
  };
  for (const auto& c : cases) {
    auto got = qv::real_file_system().read_file(dir.file(c.name), c.limit);
    EXPECT_EQ(got ? *got : qv::os_error_text(got.error()), c.want) << c.name;
  }
  // The fake refuses what is neither a file nor a directory the same way.
  qvtest::MemoryFileSystem fake;
  fake.put_special("/work/fifo");
  fake.put("/work/ten", "0123456789");
  auto special = fake.read_file("/work/fifo", 1 << 20);
  ASSERT_FALSE(special.ok());
  EXPECT_EQ(special.error(), std::errc::invalid_argument);
  auto large = fake.read_file("/work/ten", 9);
  ASSERT_FALSE(large.ok());
  EXPECT_EQ(large.error(), std::errc::file_too_large);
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

}  // namespace
