// Loads arbitrary bytes as the configuration file; whatever loads must save to text that loads
// back with the same values.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "config.h"

namespace {

class NoEnvironment final : public config::Environment {
 public:
  std::optional<std::string> get(const std::string&) const override { return std::nullopt; }
};

// Serves one file from memory; nothing touches the disk.
class MemoryFileSystem final : public config::FileSystem {
 public:
  std::string content;
  qv::Result<std::uint16_t, std::error_code> mode(const std::filesystem::path&) override {
    return std::uint16_t{0100600};
  }
  qv::Result<std::string, std::error_code> read(const std::filesystem::path&) override {
    return content;
  }
  qv::Result<int, std::error_code> create_new(const std::filesystem::path&) override {
    return qv::fail(std::make_error_code(std::errc::read_only_file_system));
  }
  qv::Result<void, std::error_code> set_mode(int, std::uint16_t) override { return {}; }
  qv::Result<void, std::error_code> write_all(int, std::string_view) override { return {}; }
  qv::Result<void, std::error_code> close(int) override { return {}; }
  qv::Result<void, std::error_code> rename(const std::filesystem::path&,
                                           const std::filesystem::path&) override {
    return {};
  }
  void remove(const std::filesystem::path&) override {}
  long process_id() override { return 1; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const NoEnvironment env;
  MemoryFileSystem fs;
  fs.content.assign(reinterpret_cast<const char*>(data), size);
  auto cfg = config::Config::load("/fuzz/config.yaml", env, fs);
  if (!cfg.ok()) return 0;
  auto text = cfg->render();
  if (!text.ok()) return 0;
  MemoryFileSystem again;
  again.content = *text;
  auto reloaded = config::Config::load("/fuzz/config.yaml", env, again);
  if (!reloaded.ok()) std::abort();
  for (const auto& kv : cfg->values()) {
    if (!kv.first.IsScalar()) continue;
    const std::string& key = kv.first.Scalar();
    if (cfg->get_string(key) != reloaded->get_string(key)) std::abort();
  }
  return 0;
}
