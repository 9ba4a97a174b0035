#pragma once

// JSON values for tests: from literal text, and the recorded host network
// facts in fixtures/host_network.

#include <filesystem>
#include <string>
#include <string_view>

#include "client-core/codec/json.hpp"
#include "stand_in.hpp"

namespace vantrell::runtime::test {

inline core::JsonValue json(std::string_view text) {
  return core::parse_json_value(text).value();
}

inline core::JsonValue host_facts(const std::string& name) {
  return json(
      testing::read_text(std::filesystem::path(VANTRELL_RUNTIME_FIXTURES) / "host_network" / name));
}

}  // namespace vantrell::runtime::test
