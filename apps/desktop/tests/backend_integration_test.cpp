// The desktop program's backend against the stand-in core: the engine opened
// for the data directory named by VANTRELL_DATA_DIR, the control endpoint
// published and answered through the control client, and the current
// profile's core started once the backend is ready, all driven through the
// host's event entry.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include "client-core/codec/json.hpp"
#include "client-core/config/settings_store.hpp"
#include "client-core/storage/data_dir.hpp"
#include "desktop/application/backend_start.hpp"
#include "harness.hpp"

namespace vantrell::desktop::test {
namespace {

class DesktopBackend : public ::testing::Test {
 protected:
  DesktopBackend() : host_(engine_request_executor(std::make_shared<FakePlatform>())) {
    ::setenv("VANTRELL_DATA_DIR", files_.data().c_str(), 1);
  }
  ~DesktopBackend() override { ::unsetenv("VANTRELL_DATA_DIR"); }

  // The start as the host does it: the backend start marked as pending,
  // then its task, whose "core_ready" enters the event entry.
  void start_backend(BackendOptions options) {
    host_.app.request_running = true;
    host_.app.action_running = true;
    host_.start(backend_start_task(std::move(options)));
  }

  BackendOptions options(std::shared_ptr<ControlListener> control) {
    BackendOptions options =
        files_.options(host_.pool, host_.io.get_executor(), std::move(control));
    options.open_data_dir = [] { return core::open_data_dir(); };
    return options;
  }

  BackendFiles files_;
  TestHost host_;
};

TEST_F(DesktopBackend, StartsTheCurrentProfilesCoreOnceTheBackendIsReady) {
  start_backend(options(host_.control_listener()));
  ASSERT_TRUE(host_.pump_until([&] { return host_.app.core_running || host_.app.start_error; },
                               std::chrono::seconds(60)))
      << "the core neither started nor failed";
  ASSERT_FALSE(host_.app.start_error) << *host_.app.start_error;
  ASSERT_TRUE(host_.app.backend);
  EXPECT_FALSE(host_.app.request_running);
  EXPECT_TRUE(host_.app.notice_visible);
  EXPECT_EQ(host_.app.notice_text, "内核已启动");
  EXPECT_FALSE(host_.app.notice_error);

  const auto settings = core::load_settings(files_.data()).value();
  EXPECT_EQ(host_.app.settings.controller_port, settings.controller_port);
  EXPECT_TRUE(accepts_connections(settings.controller_port))
      << "the stand-in core serves its controller";

  const auto endpoint_file = files_.data() / "control.json";
  struct stat info {};
  ASSERT_EQ(::stat(endpoint_file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const auto endpoint = core::parse_json_value(testing::read_text(endpoint_file)).value();
  EXPECT_EQ(endpoint.find("owner")->as_string(), "gui");
  EXPECT_EQ(endpoint.find("protocol")->as_unsigned(), 3u);

  // A control client that reads control.json reaches this backend, which
  // answers "meta" with the running core's state.
  auto meta = host_.ask_meta(files_.data());
  ASSERT_TRUE(meta) << meta.error().chain_text();
  EXPECT_EQ(meta->owner, core::control::Owner::gui);
  EXPECT_TRUE(meta->running);
  EXPECT_EQ(meta->settings.controller_port, settings.controller_port);
  EXPECT_FALSE(meta->profiles.empty());

  // Letting go of the engine stops the core and withdraws the endpoint.
  host_.app.backend.reset();
  host_.settle();
  EXPECT_FALSE(std::filesystem::exists(endpoint_file));
  EXPECT_FALSE(accepts_connections(settings.controller_port));
}

TEST_F(DesktopBackend, AFailedStartIsAStickyErrorWithItsCause) {
  std::filesystem::remove(files_.resources() / "mihomo");
  start_backend(options(host_.control_listener()));
  ASSERT_TRUE(host_.pump_until([&] { return host_.app.start_error.has_value(); }));
  EXPECT_TRUE(host_.app.start_error->starts_with("初始化失败：")) << *host_.app.start_error;
  EXPECT_FALSE(host_.app.backend);
  EXPECT_FALSE(host_.app.request_running);
  EXPECT_TRUE(host_.app.notice_sticky);
  EXPECT_TRUE(host_.app.notice_error);
  EXPECT_EQ(host_.app.notice_text, *host_.app.start_error);
  EXPECT_FALSE(std::filesystem::exists(files_.data() / "control.json"));
}

}  // namespace
}  // namespace vantrell::desktop::test
