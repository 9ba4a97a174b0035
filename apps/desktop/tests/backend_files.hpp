#pragma once

// The files a backend needs for the tests: a resources directory holding the
// stand-in core as "mihomo" and a small default profile, and a data
// directory whose settings use free ports of 127.0.0.1.

#include <gtest/gtest.h>

#include <filesystem>

#include "client-core/config/settings.hpp"
#include "client-core/config/settings_store.hpp"
#include "stand_in.hpp"

namespace vantrell::testing {

inline void write_backend_files(const std::filesystem::path& resources,
                                const std::filesystem::path& data) {
  std::filesystem::create_directories(resources);
  std::filesystem::create_symlink(stand_in_program(), resources / "mihomo");
  vantrell::testing::write_text(resources / "default.yaml",
                                "mode: rule\n"
                                "proxies: []\n"
                                "proxy-groups:\n"
                                "  - {name: 出口, type: select, proxies: [DIRECT]}\n"
                                "rules:\n"
                                "  - DOMAIN-SUFFIX,example.com,出口\n"
                                "  - MATCH,出口\n");
  std::filesystem::create_directories(data);
  core::Settings settings = core::new_settings();
  settings.controller_port = free_port();
  settings.mixed_port = free_port();
  EXPECT_TRUE(core::save_settings(data, settings));
}

}  // namespace vantrell::testing
