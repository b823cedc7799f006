// The loaded plug-in under threads: imports on many threads at once, and AddRef/Release races.
#include "importer_plugin.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "standin/md_importer.h"
#include "standin/standin_testing.h"
#include "test_files.h"

namespace tarnwick::testing {
namespace {

using Factory = void* (*)(CFAllocatorRef, CFUUIDRef);

// The caller owns the result and has to release it. The temporary string can go at once, because
// parsing copies the bytes out of it.
CFUUIDRef uuid(const char* text) {
  CFStringRef s = CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8);
  CFUUIDRef u = CFUUIDCreateFromString(nullptr, s);
  CFRelease(s);
  return u;
}

// The bundle's plug-in, loaded as the host loads it, with every log line collected.
class Loaded : public ::testing::Test {
 protected:
  void SetUp() override {
    lib_ = dlopen(TARNWICK_BUNDLE "/Contents/MacOS/tarnwick", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib_, nullptr) << dlerror();
    auto factory = reinterpret_cast<Factory>(dlsym(lib_, "MCAPImporterPluginFactory"));
    ASSERT_NE(factory, nullptr);
    // The sink is set before the factory runs, so that lines logged while the instance is being
    // made are collected too. The lambda captures nothing, which lets it convert to a plain
    // function pointer; the fixture travels as the context argument. It locks because importing
    // threads may log at the same time.
    StandInSetLogSink(
        [](void* self, const char*, const char*, os_log_type_t type, const char* message) {
          auto* t = static_cast<Loaded*>(self);
          std::lock_guard lock(t->mutex_);
          t->lines_.emplace_back(type, message);
        },
        this);
    type_ = uuid("8B08C4BF-415B-11D8-B3F9-0003936726FC");
    factory_ = uuid("675EC679-0E71-4A8C-8A00-7F01C7412BA5");
    iface_ = factory(nullptr, type_);
    ASSERT_NE(iface_, nullptr);
    // The first word behind the interface pointer is the table's address, so one dereference
    // reaches it.
    table_ = *static_cast<MDImporterURLInterfaceStruct**>(iface_);
  }
  void TearDown() override {
    // The sink holds a pointer to this fixture, so it is removed before the fixture goes away.
    StandInSetLogSink(nullptr, nullptr);
    CFRelease(type_);
    CFRelease(factory_);
    // Checked after the fixture's own two UUIDs are released. Each test has to release iface_
    // itself, since a live instance keeps a reference to its factory UUID.
    EXPECT_EQ(StandInOutstandingReferences(), 0);
  }
  // Counts exact matches and reads lines_ without the lock, so call it only once the test's
  // threads are joined.
  size_t count(const std::string& message) {
    size_t n = 0;
    for (auto& [type, m] : lines_) n += m == message;
    return n;
  }

  void* lib_ = nullptr;
  CFUUIDRef type_ = nullptr, factory_ = nullptr;
  void* iface_ = nullptr;
  MDImporterURLInterfaceStruct* table_ = nullptr;
  std::mutex mutex_;
  std::vector<std::pair<os_log_type_t, std::string>> lines_;
};

TEST_F(Loaded, ImportsOnManyThreadsAtOnce) {
  TempDir dir;
  std::string good = dir.file("good.mcap", mcap_bytes({}));
  std::string bad = dir.file("bad.mcap", {'n', 'o'});
  constexpr int kThreads = 8, kEach = 20;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      CFStringRef uti = CFStringCreateWithCString(nullptr, QV_MCAP_CONTENT_TYPE, kCFStringEncodingUTF8);
      for (int i = 0; i < kEach; ++i) {
        // Even threads start with the bad file and odd ones with the good, so both kinds of import
        // overlap. Each thread does 10 of each.
        const std::string& path = (i + t) % 2 ? good : bad;
        CFURLRef url = url_for(path);
        CFMutableDictionaryRef attrs =
            CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
        bool ok = table_->ImporterImportURLData(iface_, attrs, uti, url);
        // A good import leaves four attributes; a failed one must leave the dictionary empty.
        if (ok != ((i + t) % 2 == 1) || CFDictionaryGetCount(attrs) != (ok ? 4 : 0)) ++wrong;
        CFRelease(attrs);
        CFRelease(url);
      }
      CFRelease(uti);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong, 0);
  // 8 threads times 20 imports, half of them good, gives 80 lines.
  EXPECT_EQ(count("successful import of file://" + good + ", 2 topics, 1 schemas"), size_t{kThreads * kEach / 2});
  table_->Release(iface_);
  EXPECT_EQ(StandInInstancesForFactory(factory_), 0);
}

TEST_F(Loaded, AddRefAndReleaseRaceWithoutLosingACount) {
  constexpr int kThreads = 4, kEach = 5000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        table_->AddRef(iface_);
        table_->Release(iface_);
      }
    });
  }
  for (auto& t : threads) t.join();
  // The fixture's own reference is held throughout, so the threads' pairs can't bring the count to
  // 0.
  EXPECT_EQ(count("ImporterPlugin.release => 0"), 0u);
  EXPECT_EQ(StandInInstancesForFactory(factory_), 1);
  // Every line shows the count its own change made: never above one reference per thread.
  for (auto& [type, m] : lines_) {
    // One reference is the fixture's and each of the 4 threads adds at most one, so a logged count
    // lies between 1 and 5.
    if (m.rfind("ImporterPlugin.addRef => ", 0) == 0 || m.rfind("ImporterPlugin.release => ", 0) == 0) {
      long n = std::stol(m.substr(m.find("=> ") + 3));
      EXPECT_TRUE(n >= 1 && n <= kThreads + 1) << m;
    }
  }
  // This drops the last reference, so the instance must go now, with its deinit line as the last
  // one logged.
  table_->Release(iface_);
  EXPECT_EQ(count("ImporterPlugin.release => 0"), 1u);
  EXPECT_EQ(lines_.back().second, "ImporterPlugin.deinit factory=675EC679-0E71-4A8C-8A00-7F01C7412BA5");
  EXPECT_EQ(StandInInstancesForFactory(factory_), 0);
}

}  // namespace
}  // namespace tarnwick::testing
