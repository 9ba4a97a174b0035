// The YAML source view served by a local engine: which file each view
// shows, the runtime configuration generated for a profile the core does not
// run, the live one while it runs, the refusals, one read at a time with
// cancellation, and the heap given back after large files.

#include <gtest/gtest.h>

#include <atomic>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "client-core/async/blocking_pool.hpp"
#include "client-core/config/profile_index.hpp"
#include "client-core/config/source_mask.hpp"
#include "client-runtime/engine/core_start.hpp"
#include "client-runtime/engine/profile_ops.hpp"
#include "client-runtime/engine/source_view.hpp"
#include "engine_harness.hpp"

namespace vantrell::runtime::test {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;

constexpr char kProfile[] =
    "proxies:\n"
    "  - name: node\n"
    "    type: ss\n"
    "    server: 127.0.0.1\n"
    "    port: 1\n"
    "    cipher: aes-128-gcm\n"
    "    password: hunter2\n"
    "proxy-groups:\n"
    "  - name: pick\n"
    "    type: select\n"
    "    proxies: [node, DIRECT]\n"
    "rules:\n"
    "- MATCH,pick\n";

core::SourceRequest request_for(std::string profile, core::SourceView view) {
  return core::SourceRequest{std::move(profile), view, false, core::source_position::From{0},
                             std::nullopt};
}

class SourceView : public EngineHarness {
 protected:
  // Opens the engine behind its lock with one imported profile.
  std::string open_with_profile(const std::string& text = kProfile) {
    Engine& engine = open();
    EXPECT_TRUE(run(import_profile(engine, "p", "/p.yaml", std::nullopt, text, std::nullopt)));
    profile_ = engine.profiles.back().id;
    raw_ = engine_.get();
    shared_ = make_shared_engine(std::move(engine_));
    return profile_;
  }

  core::Result<core::SourcePage> page(core::SourceView view,
                                      std::optional<core::WatchedFlagReceiver> cancel = {}) {
    return run(subscription_source(shared_, request_for(profile_, view), std::move(cancel)));
  }

  std::string saved_file() const { return core::profile_file_path(data(), profile_).value(); }

  std::string profile_;
  Engine* raw_ = nullptr;
  SharedEngine shared_;
};

TEST_F(SourceView, OriginalViewsShowTheSavedFileMaskedOrRevealed) {
  open_with_profile();
  auto masked = page(core::SourceView::original);
  ASSERT_TRUE(masked) << masked.error().chain_text();
  EXPECT_EQ(masked->text.find("hunter2"), std::string::npos);
  EXPECT_NE(masked->text.find("password: \"[redacted]\""), std::string::npos);
  EXPECT_FALSE(masked->applied);
  EXPECT_EQ(masked->total, masked->text.size());

  auto revealed = page(core::SourceView::original_revealed);
  ASSERT_TRUE(revealed);
  EXPECT_EQ(revealed->text, testing::read_text(saved_file()));
}

TEST_F(SourceView, RuntimeViewIsGeneratedUntilTheCoreRunsTheProfile) {
  open_with_profile();
  auto generated = page(core::SourceView::runtime);
  ASSERT_TRUE(generated) << generated.error().chain_text();
  EXPECT_FALSE(generated->applied);
  EXPECT_NE(generated->text.find("external-controller"), std::string::npos);
  EXPECT_EQ(generated->text.find(raw_->settings.secret), std::string::npos);
  EXPECT_EQ(generated->text.find("hunter2"), std::string::npos);

  // The profile becomes the running one: the live file is shown as read.
  {
    Engine& engine = *raw_;
    ASSERT_TRUE(run(activate_profile(engine, profile_)));
    ASSERT_TRUE(run(start_core_with_record(engine)));
  }
  // A marker only the live file holds.
  const fs::path live = runtime() / "config.yaml";
  testing::write_text(live, testing::read_text(live) + "# live-copy\n");
  auto running = page(core::SourceView::runtime);
  ASSERT_TRUE(running) << running.error().chain_text();
  EXPECT_TRUE(running->applied);
  EXPECT_NE(running->text.find("# live-copy"), std::string::npos);
  EXPECT_EQ(running->text.find(raw_->settings.secret), std::string::npos);
}

TEST_F(SourceView, Refusals) {
  open_with_profile();
  auto gone =
      run(subscription_source(shared_, request_for("nope", core::SourceView::original), {}));
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message(), "订阅不存在");

  testing::write_text(saved_file(), "proxies: []\nx: \xff\n");
  for (auto view : {core::SourceView::original, core::SourceView::original_revealed,
                    core::SourceView::runtime}) {
    auto bad = page(view);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "已保存的 YAML 编码无效");
  }
  testing::write_text(saved_file(), "- not\n- a mapping\n");
  auto rejected = page(core::SourceView::runtime);
  ASSERT_FALSE(rejected);
  EXPECT_EQ(rejected.error().message(), "无法按已保存设置生成运行 YAML");
  EXPECT_TRUE(page(core::SourceView::original));
}

TEST_F(SourceView, AWaitingRequestWhoseClientLeavesNeverReads) {
  open_with_profile();
  // Another read holds the permit.
  ASSERT_TRUE(source_request_permit().try_lock());
  auto cancel = core::new_watched_flag();
  auto leave = [](core::WatchedFlagSender* sender) -> asio::awaitable<bool> {
    sender->raise();
    co_return true;
  };
  // The file goes away after the open: a read would fail differently.
  auto result = testing::run_task(
      io_,
      subscription_source(shared_, request_for(profile_, core::SourceView::original),
                          cancel.receiver),
      leave(&cancel.sender));
  source_request_permit().unlock();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "源码请求已取消");
  // The permit is free for the next request.
  EXPECT_TRUE(page(core::SourceView::original));
}

struct RunJob {
  SourceRun run;
  core::Result<core::SourcePage> operator()() { return run_source_request(std::move(run)); }
};

class SourceRunner : public EngineHarness {
 protected:
  SourceRun prepared(const std::string& text, core::SourceView view, int* trims) {
    const fs::path path = dir_.path() / "saved.yaml";
    testing::write_text(path, text);
    SourceRun r;
    r.file = core::read_saved_yaml(path, false).value();
    r.request = request_for("p", view);
    r.settings = core::load_settings_or_defaults(data()).value();
    r.profile_id = "p";
    r.trim_heap = [trims] { ++*trims; };
    return r;
  }
  core::Result<core::SourcePage> go(SourceRun r) {
    return run(core::run_blocking(pool_, RunJob{std::move(r)}));
  }
};

TEST_F(SourceRunner, LargeRequestsGiveTheHeapBackWhateverTheOutcome) {
  fs::create_directories(data());
  int trims = 0;
  const std::string small(100 * 1024, '#');
  ASSERT_TRUE(go(prepared(small, core::SourceView::original, &trims)));
  EXPECT_EQ(trims, 0);
  std::string large(200 * 1024, '#');
  ASSERT_TRUE(go(prepared(large, core::SourceView::original, &trims)));
  EXPECT_EQ(trims, 1);
  large.back() = '\xff';
  EXPECT_FALSE(go(prepared(large, core::SourceView::original, &trims)));
  EXPECT_EQ(trims, 2);
}

TEST_F(SourceRunner, CancelledBeforeTheGenerationGivesNoPage) {
  fs::create_directories(data());
  int trims = 0;
  SourceRun r = prepared(kProfile, core::SourceView::runtime, &trims);
  // The read looks twice (its chunk, then the end of the file); the third
  // look is the one before the generation.
  auto looks = std::make_shared<std::atomic<int>>(0);
  r.cancel = [looks] { return ++*looks >= 3; };
  auto result = go(std::move(r));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "源码请求已取消");
  EXPECT_EQ(looks->load(), 3);
}

}  // namespace
}  // namespace vantrell::runtime::test
