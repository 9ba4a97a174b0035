// The recovery of unreachable nodes against a running stand-in core: when
// it applies, the notice after two independent probes of every node, a node
// that answers again, and the ways a confirmation ends early (a second
// recovery, a change of the engine's state, the request gone).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>

#include "client-core/download/cancel.hpp"
#include "client-runtime/engine/recovery.hpp"
#include "client-runtime/engine/shared_engine.hpp"
#include "running_core.hpp"

namespace vantrell::runtime::test {
namespace {

using ::testing::Contains;
using ::testing::Optional;

constexpr char kAllUnreachable[] =
    R"({"delays":{"hk-1":{"status":504},"hk-2":{"status":503},"jp-1":{"status":504}}})";
constexpr char kAllHang[] =
    R"({"delays":{"hk-1":{"hang":true},"hk-2":{"hang":true},"jp-1":{"hang":true}}})";

constexpr char kTunNotice[] = "全部节点不可达，TUN 仍开启。请更换节点；更新失败后会自动尝试直连。";
constexpr char kSystemNotice[] =
    "全部节点不可达，系统代理仍开启。请更换节点；更新失败后会自动尝试直连。";

using Outcome = core::Result<std::optional<std::string>>;

class Recovery : public RunningCore {
 protected:
  Recovery() {
    engine_ref_ = &start();
    shared_ = make_shared_engine(std::move(engine_));
  }
  ~Recovery() override {
    if (core_running(engine())) run(stop_core(engine()));
  }

  Engine& engine() { return *engine_ref_; }
  // The client log of the engine, which the shared engine holds now.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const auto& line : core::log_lines(engine_ref_->client_log))
      out.push_back(*line);
    return out;
  }

  Outcome recover(std::optional<core::WatchedFlagReceiver> request = std::nullopt) {
    return run(recover_unreachable(shared_, std::move(request)));
  }

  // Starts a recovery beside the test, on behalf of `request_`, whose
  // nodes never answer; true once its probes reached the core. Its outcome
  // lands in `running_`.
  bool start_hung_recovery() {
    set_faults(kAllHang);
    engine().settings.proxy_mode = core::ProxyMode::system;
    boost::asio::co_spawn(io_, recover_unreachable(shared_, request_.receiver),
                          [this](std::exception_ptr e, Outcome r) {
                            EXPECT_FALSE(e);
                            running_ = std::move(r);
                          });
    return run_until([&] { return probes() >= 3; });
  }

  std::size_t probes() const {
    std::size_t n = 0;
    for (const std::string& r : requests())
      n += r.find("/delay?") != std::string::npos;
    return n;
  }

  // Runs the io_context until `condition` holds (at most 60 s).
  template <class Condition>
  bool run_until(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition() && std::chrono::steady_clock::now() < deadline) {
      io_.restart();
      io_.run_one_for(std::chrono::milliseconds(50));
    }
    return condition();
  }

  Engine* engine_ref_ = nullptr;
  SharedEngine shared_;
  core::WatchedFlag request_ = core::new_watched_flag();
  std::optional<Outcome> running_;
};

TEST_F(Recovery, AppliesOnlyWhileTheSystemIsRoutedThroughTheCore) {
  set_faults(kAllUnreachable);
  engine().settings.proxy_mode = core::ProxyMode::off;
  EXPECT_THAT(recover(), Optional(std::nullopt));
  EXPECT_EQ(probes(), 0u);

  engine().settings.proxy_mode = core::ProxyMode::system;
  core::Protection protection;
  protection.node = "jp-1";
  engine().settings.claude_protection = protection;
  EXPECT_THAT(recover(), Optional(std::nullopt));
  EXPECT_EQ(probes(), 0u);
}

TEST_F(Recovery, ConfirmsUnreachableNodesAndNoticesWhenTheyAnswerAgain) {
  set_faults(kAllUnreachable);
  engine().settings.proxy_mode = core::ProxyMode::system;
  EXPECT_THAT(recover(), Optional(Optional(std::string(kSystemNotice))));
  EXPECT_THAT(lines(), Contains(std::string("[客户端] 全部节点经两个独立目标复测仍不可达；") +
                                kSystemNotice));
  EXPECT_EQ(probes(), 6u);  // three nodes, two probes each

  engine().settings.proxy_mode = core::ProxyMode::tun;
  EXPECT_THAT(recover(), Optional(Optional(std::string(kTunNotice))));

  // The nodes answer again: no notice.
  set_faults(R"({"delays":{"hk-1":{"status":504},"hk-2":{"status":200,"delay":70}}})");
  EXPECT_THAT(recover(), Optional(std::nullopt));
}

TEST_F(Recovery, OneRecoveryAtATimeAndTheRequestCanGo) {
  ASSERT_TRUE(start_hung_recovery());
  Outcome second = recover();
  EXPECT_EQ(second.error().message(), "正在确认全部节点状态");
  EXPECT_FALSE(running_.has_value());

  request_.sender.raise();
  ASSERT_TRUE(run_until([&] { return running_.has_value(); }));
  EXPECT_EQ(running_->error().message(), "请求已断开，更新已取消");

  // The slot is free again.
  set_faults(kAllUnreachable);
  EXPECT_THAT(recover(), Optional(Optional(std::string(kSystemNotice))));
}

TEST_F(Recovery, AChangeOfTheEnginesStateEndsTheConfirmation) {
  ASSERT_TRUE(start_hung_recovery());
  bump_engine_revision(engine());
  ASSERT_TRUE(run_until([&] { return running_.has_value(); }));
  EXPECT_EQ(running_->error().message(), "内核已停止，更新已取消");
}

TEST_F(Recovery, AConfirmationThatOutlastsItsLimitKeepsTheNetworkSettings) {
  set_faults(kAllHang);
  engine().settings.proxy_mode = core::ProxyMode::system;
  Outcome timed_out = run(recover_unreachable(shared_, std::nullopt, std::chrono::milliseconds(1)));
  EXPECT_EQ(timed_out.error().message(), "全部节点复测超时，已保留网络设置");
}

}  // namespace
}  // namespace vantrell::runtime::test
