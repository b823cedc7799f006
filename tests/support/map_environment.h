// An environment for tests: the variables a test puts in `vars` are all there are.
#pragma once

#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "config.h"

namespace qvtest {

class MapEnvironment final : public config::Environment {
 public:
  MapEnvironment() = default;
  MapEnvironment(std::initializer_list<std::pair<const std::string, std::string>> init) : vars(init) {}
  std::optional<std::string> get(const std::string& name) const override {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  }

  std::map<std::string, std::string> vars;
};

}  // namespace qvtest
