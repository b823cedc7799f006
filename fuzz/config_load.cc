// Loads arbitrary bytes as the configuration file; whatever loads must save to text that loads
// back with the same values.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "config.h"
#include "support/memory_file_system.h"

namespace {

// Puts the input through load, render and a second load from a fresh in-memory file system, then
// compares the values key by key. The environment has no variables, so neither load can pick up a
// setting from the machine running the fuzzer.
class NoEnvironment final : public config::Environment {
 public:
  std::optional<std::string> get(const std::string&) const override { return std::nullopt; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const NoEnvironment env;
  qvtest::MemoryFileSystem fs;
  fs.put("/fuzz/config.yaml", std::string(reinterpret_cast<const char*>(data), size), 0600);
  auto cfg = config::Config::load("/fuzz/config.yaml", env, fs);
  if (!cfg.ok()) return 0;
  auto text = cfg->render();
  if (!text.ok()) return 0;
  qvtest::MemoryFileSystem again;
  again.put("/fuzz/config.yaml", *text, 0600);
  auto reloaded = config::Config::load("/fuzz/config.yaml", env, again);
  if (!reloaded.ok()) std::abort();
  for (const auto& kv : cfg->values()) {
    // A YAML key may itself be a list or a map; such a key has no name to pass to get_string.
    if (!kv.first.IsScalar()) continue;
    const std::string& key = kv.first.Scalar();
    if (cfg->get_string(key) != reloaded->get_string(key)) std::abort();
  }
  return 0;
}
