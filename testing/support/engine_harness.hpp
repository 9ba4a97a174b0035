#pragma once

// An engine opened on a temporary data directory whose resources directory
// holds the stand-in core as `mihomo` and a small default profile, with the
// platform doubles and free loopback ports.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "client-core/codec/json.hpp"
#include "client-core/config/settings_store.hpp"
#include "client-core/storage/data_dir.hpp"
#include "client-runtime/engine/core_stop.hpp"
#include "client-runtime/engine/open.hpp"
#include "client-runtime/engine/startup_record.hpp"
#include "engine_doubles.hpp"
#include "run_task.hpp"
#include "stand_in.hpp"

namespace vantrell::runtime::test {

inline constexpr char kDefaultProfile[] =
    "proxies: []\n"
    "proxy-groups:\n"
    "  - name: 默认策略\n"
    "    type: select\n"
    "    proxies: [DIRECT, REJECT]\n"
    "rules:\n"
    "  - MATCH,DIRECT\n";

class EngineHarness : public ::testing::Test {
 protected:
  EngineHarness() {
    std::filesystem::create_directories(resources());
    std::filesystem::create_directories(data());
    std::filesystem::create_symlink(VANTRELL_STAND_IN_CORE, resources() / "mihomo");
    testing::write_text(resources() / "default.yaml", kDefaultProfile);
  }

  ~EngineHarness() override {
    if (engine_ && core_running(*engine_)) testing::run_task(io_, stop_core(*engine_));
  }

  std::filesystem::path data() const { return dir_.path() / "data"; }
  std::filesystem::path resources() const { return dir_.path() / "resources"; }
  std::filesystem::path runtime() const { return core::runtime_dir(data()); }

  EngineOptions options() {
    EngineOptions o;
    o.data_dir = data();
    o.resources_dir = resources();
    o.pool = &pool_;
    o.executor = io_.get_executor();
    o.system_proxy = proxy_;
    o.tun = tun_;
    o.program_args = std::vector<std::string>{};
    // A loaded machine may take longer than the product's 400 ms for one
    // check of a stand-in that is fine; tests of the limit set their own.
    o.readiness.attempt_limit = std::chrono::seconds(5);
    return o;
  }

  // Opens the engine and gives it ports of its own.
  Engine& open(EngineOptions o) {
    engine_ = open_engine(std::move(o)).value();
    engine_->settings.mixed_port = testing::free_port();
    engine_->settings.controller_port = testing::free_port();
    engine_->settings.direct_download_port = 0;
    EXPECT_TRUE(core::save_settings(data(), engine_->settings));
    engine_->controller =
        core::controller::controller_client_for(engine_->settings, engine_->controller).value();
    return *engine_;
  }
  Engine& open() { return open(options()); }

  // The stand-in's fault switches, read by the core and by its validation run.
  void set_faults(const std::string& json) {
    std::filesystem::create_directories(runtime());
    testing::write_text(runtime() / "stand-in-faults.json", json);
  }

  template <class T>
  T run(boost::asio::awaitable<T> task) {
    return testing::run_task(io_, std::move(task));
  }

  std::vector<std::string> log() const {
    std::vector<std::string> out;
    for (const auto& line : core::log_lines(engine_->client_log))
      out.push_back(*line);
    return out;
  }

  bool log_has(const std::string& line) const {
    for (const std::string& l : log())
      if (l == line) return true;
    return false;
  }

  // Runs the io_context until `line` is in the client log (at most kPatience).
  bool wait_for_line(const std::string& line) {
    const auto deadline = std::chrono::steady_clock::now() + testing::kPatience;
    while (!log_has(line) && std::chrono::steady_clock::now() < deadline) {
      io_.restart();
      io_.run_for(std::chrono::milliseconds(20));
    }
    return log_has(line);
  }

  core::JsonValue record(const char* file = kStartupRecordFile) const {
    return core::parse_json_value(testing::read_text(data() / file)).value();
  }

  testing::TempDir dir_;
  core::BlockingPool pool_{2};
  boost::asio::io_context io_;
  std::shared_ptr<FakeSystemProxy> proxy_ = std::make_shared<FakeSystemProxy>();
  std::shared_ptr<FakeTun> tun_ = std::make_shared<FakeTun>();
  std::unique_ptr<Engine> engine_;
};

}  // namespace vantrell::runtime::test
