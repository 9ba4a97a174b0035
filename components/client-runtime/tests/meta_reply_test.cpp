// The backend's status record and the remote engine's mirror of it: what
// meta_reply takes from the engine and the process, and what apply_meta
// takes over from a background's reply.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "client-core/config/settings.hpp"
#include "client-core/detection/measurement_diagnostic.hpp"
#include "client-runtime/control/basic_dispatcher.hpp"
#include "client-runtime/control/meta_reply.hpp"
#include "client-runtime/engine/remote.hpp"

namespace vantrell::runtime {
namespace {

namespace control = core::control;

core::MeasurementDiagnostic measurement(std::string scope, std::string started_at,
                                        std::uint64_t attempted) {
  core::MeasurementDiagnostic record;
  record.scope = std::move(scope);
  record.started_at = std::move(started_at);
  record.attempted = attempted;
  return record;
}

class MetaMirror : public ::testing::Test {
 protected:
  MetaMirror() {
    core::Settings settings = core::bundled_settings_defaults();
    auto controller = core::controller::ControllerClient::from_settings(settings, pool_).value();
    engine_ = std::make_unique<Engine>(std::move(controller), pool_, io_.get_executor());
    engine_->settings = settings;
    engine_->profiles = {core::Profile{"p1", "订阅", "https://example.invalid/s", 3, {}, false}};
    engine_->geo = core::GeoManifest{"v", 1, std::nullopt, {}};
    engine_->revision = 5;
  }

  core::BlockingPool pool_{1};
  boost::asio::io_context io_;
  std::unique_ptr<Engine> engine_;
};

TEST_F(MetaMirror, MetaOfTheEngineAndThisProcess) {
  for (control::Owner owner : {control::Owner::gui, control::Owner::daemon}) {
    auto meta = meta_reply(*engine_, owner);
    ASSERT_TRUE(meta) << meta.error().chain_text();
    EXPECT_EQ(meta->owner, owner);
    EXPECT_EQ(meta->view_revision, 5u);
    EXPECT_FALSE(meta->running);
    EXPECT_EQ(meta->version, "0.7.5");
    EXPECT_EQ(meta->settings, engine_->settings);
    EXPECT_EQ(meta->profiles, engine_->profiles);
    EXPECT_EQ(meta->geo, engine_->geo);
    EXPECT_EQ(meta->executable, own_executable().value());
    EXPECT_TRUE(meta->measurements.empty());
  }
  // No measurements: the meta command's value has no such member.
  auto value = meta_result(*engine_, control::Owner::gui);
  ASSERT_TRUE(value);
  EXPECT_EQ(std::get<core::JsonValue>(*value).find("measurements"), nullptr);

  engine_->controller.recent_measurements()->push(
      std::make_shared<const core::MeasurementDiagnostic>(measurement("group", "t1", 2)));
  auto measured = meta_reply(*engine_, control::Owner::gui);
  ASSERT_EQ(measured->measurements.size(), 1u);
  EXPECT_EQ(measured->measurements[0].attempted, 2u);
}

TEST_F(MetaMirror, UnreadableExecutableFailsTheReply) {
  auto meta = meta_reply(*engine_, control::Owner::gui, [] {
    return core::Result<std::filesystem::path>(core::fail("无法读取"));
  });
  ASSERT_FALSE(meta);
  EXPECT_EQ(meta.error().chain_text(), "无法读取");
}

TEST_F(MetaMirror, AppliedMetaReplacesTheMirror) {
  engine_->controller.recent_measurements()->push(
      std::make_shared<const core::MeasurementDiagnostic>(measurement("group", "t1", 1)));
  engine_->controller.recent_measurements()->push(
      std::make_shared<const core::MeasurementDiagnostic>(measurement("all", "t3", 1)));

  control::Meta meta;
  meta.view_revision = 2;  // the background's revision, even when lower
  meta.settings = engine_->settings;
  meta.settings.controller_port = 19090;
  meta.settings.secret = "other-secret";
  meta.profiles = {};
  meta.geo = core::GeoManifest{"w", 2, 9, {}};
  meta.running = true;
  // The same run as one held (same start and scope) replaces it.
  meta.measurements = {measurement("group", "t1", 7), measurement("node", "t2", 1)};

  ASSERT_TRUE(apply_meta(*engine_, meta));
  EXPECT_EQ(engine_revision(*engine_), 2u);
  EXPECT_EQ(engine_->settings, meta.settings);
  EXPECT_TRUE(engine_->profiles.empty());
  EXPECT_EQ(engine_->geo, meta.geo);
  EXPECT_EQ(engine_->remote_running, true);
  EXPECT_EQ(engine_->controller.base().port, 19090);

  std::vector<std::pair<std::string, std::uint64_t>> held;
  for (const auto& record : engine_->controller.recent_measurements()->snapshot())
    held.emplace_back(record->scope, record->attempted);
  EXPECT_EQ(held, (std::vector<std::pair<std::string, std::uint64_t>>{
                      {"group", 7}, {"node", 1}, {"all", 1}}));
}

}  // namespace
}  // namespace vantrell::runtime
