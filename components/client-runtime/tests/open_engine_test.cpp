// Opening a local engine: instance.lock, the leftover system proxy, the
// settings and the profile index, and the built-in direct profile of a first
// start.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <memory>

#include <boost/asio/io_context.hpp>

#include "client-core/config/profile_index.hpp"
#include "client-core/config/settings_store.hpp"
#include "client-core/storage/file_lock.hpp"
#include "client-core/storage/profile_transaction.hpp"
#include "client-runtime/engine/open.hpp"
#include "engine_harness.hpp"

namespace vantrell::runtime::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

std::vector<std::string> lines(const core::ClientLog& log) {
  std::vector<std::string> out;
  for (const auto& line : core::log_lines(log))
    out.push_back(*line);
  return out;
}

// Opens engines of its own, however the open ends; a second engine waits
// only briefly for the first one's instance.lock.
class OpenEngine : public EngineHarness {
 protected:
  EngineOptions options() {
    EngineOptions o = EngineHarness::options();
    o.lock_wait = std::chrono::milliseconds(300);
    o.lock_retry = std::chrono::milliseconds(50);
    return o;
  }

  core::Result<std::unique_ptr<Engine>> open() { return open_engine(options()); }
};

TEST_F(OpenEngine, FirstStartCreatesTheBuiltinProfile) {
  auto engine = open().value();
  ASSERT_EQ(engine->profiles.size(), 1u);
  const core::Profile profile = engine->profiles[0];
  EXPECT_EQ(profile.name, "默认直连");
  EXPECT_TRUE(profile.builtin);
  EXPECT_EQ(profile.source, (resources() / "default.yaml").string());
  EXPECT_EQ(profile.id.size(), 36u);
  EXPECT_EQ(engine->settings.active_profile, profile.id);

  EXPECT_EQ(core::load_profiles_index(data(), false).value(), engine->profiles);
  EXPECT_EQ(core::load_settings(data()).value().active_profile, profile.id);
  EXPECT_EQ(testing::read_text(core::profile_file_path(data(), profile.id).value()),
            kDefaultProfile);
  EXPECT_EQ(engine_revision(*engine), 0u);
  EXPECT_FALSE(core_running(*engine));
  EXPECT_FALSE(engine_is_remote(*engine));

  // A second open finds the profile and makes no other.
  engine.reset();
  auto again = open().value();
  EXPECT_EQ(again->profiles.size(), 1u);
  EXPECT_EQ(again->profiles[0].id, profile.id);
}

TEST_F(OpenEngine, InstanceLockIsHeldWhileTheEngineLives) {
  auto engine = open().value();
  EXPECT_EQ(core::acquire_instance_lock(data()).error().message(),
            "已有客户端使用这个数据目录，请关闭另一个实例");
  // A second engine waits for the holder, then gives up with the first refusal.
  EXPECT_EQ(open().error().message(), "已有客户端使用这个数据目录，请关闭另一个实例");
  engine.reset();
  EXPECT_TRUE(core::acquire_instance_lock(data()));
}

TEST_F(OpenEngine, ActiveProfileMissingFromTheIndex) {
  core::Settings settings = core::load_settings_or_defaults(data()).value();
  settings.active_profile = "0b1c2d3e-4f50-4a61-8b72-9c8d7e6f5a4b";
  ASSERT_TRUE(core::save_settings(data(), settings));
  // With an empty index the check comes before any default profile is made.
  EXPECT_EQ(open().error().message(), "当前订阅已丢失");
  EXPECT_FALSE(fs::exists(data() / "profiles.json"));
  EXPECT_THAT(fs::directory_iterator(data() / "profiles") == fs::directory_iterator(), true);
}

TEST_F(OpenEngine, MissingDefaultYaml) {
  fs::remove(resources() / "default.yaml");
  EXPECT_EQ(open().error().message(), "默认配置缺失，请重新安装");
}

TEST_F(OpenEngine, MissingPackagedCore) {
  fs::remove(resources() / "mihomo");
  EXPECT_EQ(open().error().message(), "安装包内核缺失，请重新安装");
}

TEST_F(OpenEngine, LeftoverSystemProxyIsRestoredFirst) {
  testing::write_text(data() / "system-proxy.json", "{}");
  auto engine = open().value();
  EXPECT_FALSE(fs::exists(data() / "system-proxy.json"));
  EXPECT_THAT(lines(engine->client_log), ElementsAre("[客户端] 已恢复上次运行遗留的系统代理"));
}

TEST_F(OpenEngine, CorruptProxyRecordIsLoggedAndTheOpenGoesOn) {
  testing::write_text(data() / "system-proxy.json", "broken");
  auto engine = open().value();
  EXPECT_THAT(lines(engine->client_log), ElementsAre("[客户端] 代理恢复失败：代理恢复记录损坏"));
  EXPECT_TRUE(fs::exists(data() / "system-proxy.json"));
}

TEST_F(OpenEngine, BrokenSettingsStillLetTheProxyBeRestored) {
  testing::write_text(data() / "settings.json", "{not json");
  testing::write_text(data() / "system-proxy.json", "{}");
  auto opened = open();
  ASSERT_FALSE(opened);
  EXPECT_THAT(opened.error().message(), StartsWith("设置文件格式错误："));
  EXPECT_EQ(proxy_->restores, 1);
  EXPECT_FALSE(fs::exists(data() / "system-proxy.json"));
  // The failed open let go of the lock.
  EXPECT_TRUE(core::acquire_instance_lock(data()));
}

TEST_F(OpenEngine, InterruptedCommitIsRepairedBeforeTheSettingsAreRead) {
  core::Settings before = core::load_settings_or_defaults(data()).value();
  {
    // A commit that died after its backups: settings.json already replaced.
    auto transaction = core::begin_profile_transaction(data()).value();
    core::Settings after = before;
    after.mixed_port = 7001;
    ASSERT_TRUE(core::stage_write(transaction, data() / "settings.json",
                                  core::encode_json_pretty(after).value()));
    ASSERT_TRUE(core::prepare_profile_transaction(transaction));
    ASSERT_TRUE(core::save_settings(data(), after));
  }
  ASSERT_TRUE(fs::exists(data() / "profile-transaction.json"));
  auto engine = open().value();
  EXPECT_FALSE(fs::exists(data() / "profile-transaction.json"));
  EXPECT_EQ(engine->settings.mixed_port, before.mixed_port);
}

TEST_F(OpenEngine, CandidatesOfAnUnfinishedCheckAreRemoved) {
  // A check killed with its program leaves its candidate (it holds the
  // secret) behind; only such files go.
  const fs::path runtime = data() / "runtime";
  fs::create_directories(runtime / ".candidate-dir123.yaml");
  for (const char* name : {".candidate-Ab3xY9.yaml", ".candidate-Ab3xY9.yml",
                           ".candidate-Ab3xY.yaml", ".candidate-Ab3-Y9.yaml", "config.yaml"})
    testing::write_text(runtime / name, "secret: s\n");
  fs::create_symlink(runtime / "config.yaml", runtime / ".candidate-Lnk456.yaml");

  auto engine = open().value();
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(runtime))
    left.push_back(entry.path().filename().string());
  EXPECT_THAT(left, ::testing::UnorderedElementsAre(
                        ".candidate-dir123.yaml", ".candidate-Ab3xY9.yml", ".candidate-Ab3xY.yaml",
                        ".candidate-Ab3-Y9.yaml", ".candidate-Lnk456.yaml", "config.yaml"));
}

TEST_F(OpenEngine, NothingToRestoreLeavesNoLine) {
  auto engine = open().value();
  EXPECT_THAT(lines(engine->client_log), IsEmpty());
}

}  // namespace
}  // namespace vantrell::runtime::test
