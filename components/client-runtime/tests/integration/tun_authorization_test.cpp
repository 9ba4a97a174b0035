// TUN authorisation on real install trees (root only; skipped otherwise):
// the trust walk, the root helper `--authorize-tun` granting and revoking
// capabilities, the authorisation request through the tree's stand-in
// pkexec, the terminal agent on a real pseudo-terminal, and an ordinary
// user's engine switching TUN on through the launcher against the stand-in
// core.

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>

#include "client-core/storage/hash.hpp"
#include "client-runtime/trust/status_text.hpp"
#include "client-runtime/trust/trusted.hpp"
#include "client-runtime/tun/authorization_request.hpp"
#include "client-runtime/tun/authorize_helper.hpp"
#include "client-runtime/tun/capability_checks.hpp"
#include "client-runtime/tun/terminal_agent.hpp"
#include "geodata_set.hpp"
#include "install_tree.hpp"

namespace vantrell::runtime {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::kOrdinaryGid;
using testing::kOrdinaryUid;

constexpr char kOwnership[] = "安装文件必须由 root 所有，且其他用户不可写，请重新安装 DEB";

class TunTree : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string reason = testing::install_tree_unavailable(); !reason.empty())
      GTEST_SKIP() << reason;
    tree_.emplace(testing::InstallTreeFiles{VANTRELL_TEST_TREE_LAUNCHER, VANTRELL_PROBE_CORE,
                                            VANTRELL_AUTHORIZE_TUN_HELPER, VANTRELL_STAND_IN_TOOL});
  }

  fs::path at(std::string_view fixed) const { return tree_->path(fixed); }

  // The helper as it runs through pkexec: root, from its installed path.
  TunHost root_host() const {
    TunHost host;
    host.tree.root = tree_->root().string();
    host.euid = 0;
    host.executable = at(trust::kDesktopProgramPath).string();
    return host;
  }
  // The desktop program of an ordinary user, installed in the tree.
  TunHost user_host() const {
    TunHost host = root_host();
    host.euid = kOrdinaryUid;
    return host;
  }

  core::Result<void> authorize(const std::vector<std::string>& args = {"--authorize-tun"},
                               const TunHost* host = nullptr) {
    auto outcome = run_authorize_tun(args, host ? *host : root_host());
    if (!outcome) return core::fail("not this mode");
    return *outcome;
  }

  bool has_capability_attribute(std::string_view fixed) const {
    return ::getxattr(at(fixed).c_str(), "security.capability", nullptr, 0) >= 0;
  }
  mode_t mode_of(std::string_view fixed) const {
    struct stat info {};
    ::stat(at(fixed).c_str(), &info);
    return info.st_mode & 07777;
  }

  std::optional<testing::TestInstallTree> tree_;
};

TEST_F(TunTree, TheWalkRefusesLinksAndForeignOrWritableComponents) {
  const trust::InstallTree tree{tree_->root().string()};
  ASSERT_TRUE(trust::open_resources_dir(tree));

  // /opt/vantrell as a symbolic link to an identical tree.
  fs::rename(at("/opt/vantrell"), at("/opt/vantrell-real"));
  fs::create_directory_symlink(at("/opt/vantrell-real"), at("/opt/vantrell"));
  auto linked = trust::open_install_root(tree);
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().chain.front(), "无法安全打开安装文件");
  fs::remove(at("/opt/vantrell"));
  fs::rename(at("/opt/vantrell-real"), at("/opt/vantrell"));

  // A missing DNS helper fails the resources walk though resources/ is fine.
  fs::rename(at("/opt/vantrell/libexec/resolvectl"), at("/opt/vantrell/resolvectl.away"));
  EXPECT_FALSE(trust::open_resources_dir(tree));
  fs::rename(at("/opt/vantrell/resolvectl.away"), at("/opt/vantrell/libexec/resolvectl"));

  // /opt owned by another user: every entry point fails there.
  ASSERT_EQ(::chown(at("/opt").c_str(), kOrdinaryUid, 0), 0);
  EXPECT_EQ(trust::open_install_root(tree).error().text(), kOwnership);
  EXPECT_EQ(trust::open_dns_helper_file(tree).error().text(), kOwnership);
  EXPECT_EQ(trust::open_resources_dir(tree).error().text(), kOwnership);
  ASSERT_EQ(::chown(at("/opt").c_str(), 0, 0), 0);

  // A root that others may write to, like /tmp.
  ::chmod(tree_->root().c_str(), 01777);
  EXPECT_EQ(trust::open_install_root(tree).error().text(), kOwnership);
}

TEST_F(TunTree, TheHelperGrantsTheLauncherAndTakesTheOldCoreCapabilities) {
  const unsigned char old[20] = {0x01, 0, 0, 0x02, 0, 0x30};
  ASSERT_EQ(::setxattr(at(trust::kCorePath).c_str(), "security.capability", old, sizeof old, 0), 0);
  ASSERT_FALSE(tun_authorized(user_host()).value());

  ASSERT_TRUE(authorize());
  EXPECT_FALSE(has_capability_attribute(trust::kCorePath));
  std::array<unsigned char, 20> record{};
  ASSERT_EQ(::getxattr(at(trust::kLauncherPath).c_str(), "security.capability", record.data(),
                       record.size()),
            20);
  EXPECT_EQ(record, trust::kTunCapabilityRecord);
  EXPECT_EQ(mode_of(trust::kDnsHelperPath), 04755u);
  EXPECT_TRUE(tun_authorized(user_host()).value());

  // Again: the same end state.
  ASSERT_TRUE(authorize());
  EXPECT_TRUE(tun_authorized(user_host()).value());

  // One byte off in the launcher's record, or a helper without its setuid
  // bit, is not authorised.
  record[4] = 0x10;
  ASSERT_EQ(::setxattr(at(trust::kLauncherPath).c_str(), "security.capability", record.data(),
                       record.size(), 0),
            0);
  EXPECT_FALSE(tun_authorized(user_host()).value());
  ASSERT_TRUE(authorize());
  ::chmod(at(trust::kDnsHelperPath).c_str(), 0755);
  EXPECT_FALSE(tun_authorized(user_host()).value());
}

TEST_F(TunTree, TheHelperRefusesAndChangesNothing) {
  struct Case {
    const char* name;
    std::function<void()> setup;
    std::vector<std::string> args;
    TunHost host;
    const char* message;
  };
  TunHost user = root_host();
  user.euid = kOrdinaryUid;
  TunHost elsewhere = root_host();
  elsewhere.executable = "/usr/lib/vantrell/vantrell";
  const std::vector<std::string> flag{"--authorize-tun"};
  auto spoil_core = [this] { std::ofstream(at(trust::kCorePath), std::ios::app) << "changed"; };
  auto record = [this](const char* text) {
    return [this, text] { testing::write_text(at(trust::kCoreRecordPath), text); };
  };
  const Case cases[] = {
      {"second argument",
       [] {},
       {"--authorize-tun", "--now"},
       root_host(),
       "TUN 授权助手不接受其他参数"},
      {"argument before",
       [] {},
       {"-v", "--authorize-tun"},
       root_host(),
       "TUN 授权助手不接受其他参数"},
      {"ordinary user", [] {}, flag, user, "TUN 授权助手需要管理员权限"},
      {"development build", [] {}, flag, elsewhere, "请使用 DEB 安装的授权助手"},
      {"replaced core", spoil_core, flag, root_host(), "内核文件校验失败，请重新安装"},
      {"uppercase record", [] {}, flag, root_host(), nullptr},
      {"number record", record(R"({"exe_sha256": 42})"), flag, root_host(), "内核校验记录缺失"},
      {"no record", record(R"({"version": "1"})"), flag, root_host(), "内核校验记录缺失"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tree_.emplace(testing::InstallTreeFiles{VANTRELL_TEST_TREE_LAUNCHER, VANTRELL_PROBE_CORE,
                                            VANTRELL_AUTHORIZE_TUN_HELPER, VANTRELL_STAND_IN_TOOL});
    TunHost host = c.host;
    host.tree.root = tree_->root().string();
    if (host.executable != elsewhere.executable)
      host.executable = at(trust::kDesktopProgramPath).string();
    if (std::string_view(c.name) == "uppercase record") {
      // The digest in capitals is not the same record.
      std::string digest = core::hash_file(at(trust::kCorePath)).value().sha256;
      for (char& ch : digest)
        if (ch >= 'a' && ch <= 'f') ch = static_cast<char>(ch - 'a' + 'A');
      testing::write_text(at(trust::kCoreRecordPath), R"({"exe_sha256": ")" + digest + "\"}");
    } else {
      c.setup();
    }
    // After the changes: writing to a file drops its file capabilities.
    const unsigned char old[20] = {0x01, 0, 0, 0x02, 0, 0x30};
    ::setxattr(at(trust::kCorePath).c_str(), "security.capability", old, sizeof old, 0);
    auto outcome = authorize(c.args, &host);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().chain_text(), c.message ? c.message : "内核文件校验失败，请重新安装");
    EXPECT_TRUE(has_capability_attribute(trust::kCorePath));
    EXPECT_FALSE(has_capability_attribute(trust::kLauncherPath));
    EXPECT_EQ(mode_of(trust::kDnsHelperPath), 0755u);
  }
  EXPECT_FALSE(run_authorize_tun({"--background"}, root_host()));
}

TEST_F(TunTree, TheRequestRunsPkexecOnlyWhenNeededAndMapsItsEnd) {
  TunHost user = user_host();
  EXPECT_EQ(request_tun_authorization("/usr/bin/mihomo", false, user).error().message(),
            "自动 TUN 授权仅支持 DEB 安装的内核，请先安装客户端");
  TunHost development = user;
  development.executable = "/home/u/vantrell/build/vantrell";
  EXPECT_EQ(request_tun_authorization(at(trust::kCorePath), false, development).error().message(),
            "请从已安装的客户端请求 TUN 授权");

  struct Case {
    const char* mode;
    bool terminal;
    std::string message;
  } cases[] = {
      {"126", false, "TUN 授权已取消，当前代理模式保持不变"},
      {"127", false, "无法获得 TUN 授权，请检查 polkit 与桌面认证代理"},
      {"127", true, "无法获得 TUN 管理员授权，请检查 polkit 服务及终端认证"},
      {"fail-long", false, generic_authorization_failure("内" + std::string(597, 'x'))},
      {"fail-long", true, "TUN 授权失败："},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    tree_->set_tool_mode("pkexec", c.mode);
    auto outcome = request_tun_authorization(at(trust::kCorePath), c.terminal, user);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message(), c.message);
  }
  EXPECT_THAT(tree_->calls("pkexec").back(),
              ElementsAre("call ruid=0 euid=0", "--disable-internal-agent",
                          at(trust::kDesktopProgramPath).string(), "--authorize-tun"));
  EXPECT_TRUE(tree_->calls("pkttyagent").empty());  // standard input is no terminal

  // The stand-in pkexec runs the tree's helper for real.
  tree_->set_tool_mode("pkexec", "exec");
  ASSERT_TRUE(request_tun_authorization(at(trust::kCorePath), false, user));
  EXPECT_TRUE(tun_authorized(user).value());
  const std::size_t asked = tree_->calls("pkexec").size();
  // Already authorised: nobody is asked.
  ASSERT_TRUE(request_tun_authorization(at(trust::kCorePath), false, user));
  EXPECT_EQ(tree_->calls("pkexec").size(), asked);

  fs::remove(at("/usr/bin/pkexec"));
  ::chmod(at(trust::kDnsHelperPath).c_str(), 0755);
  EXPECT_EQ(request_tun_authorization(at(trust::kCorePath), false, user).error().message(),
            "缺少 pkexec，请安装 pkexec 后重新开启 TUN");
}

TEST_F(TunTree, AHelperFailureComesBackAsItsLine) {
  std::ofstream(at(trust::kCorePath), std::ios::app) << "changed";
  auto outcome = request_tun_authorization(at(trust::kCorePath), false, user_host());
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().message(), "TUN 授权失败：内核文件校验失败，请重新安装");
}

// Standard input on a pseudo-terminal for the test's duration.
class TerminalInput {
 public:
  TerminalInput() {
    if (::openpty(&controller_, &terminal_, nullptr, nullptr, nullptr) != 0) return;
    saved_ = ::dup(STDIN_FILENO);
    ::dup2(terminal_, STDIN_FILENO);
  }
  ~TerminalInput() {
    if (saved_ >= 0) {
      ::dup2(saved_, STDIN_FILENO);
      ::close(saved_);
    }
    if (terminal_ >= 0) ::close(terminal_);
    if (controller_ >= 0) ::close(controller_);
  }
  bool ready() const { return saved_ >= 0; }

 private:
  int controller_ = -1;
  int terminal_ = -1;
  int saved_ = -1;
};

TEST_F(TunTree, TheTerminalAgentIsStartedForThisProcessAndStopped) {
  TerminalInput input;
  ASSERT_TRUE(input.ready());
  TunHost host = user_host();
  host.agent_registration = std::chrono::milliseconds(500);

  auto agent = start_terminal_agent(host);
  ASSERT_TRUE(agent) << agent.error().chain_text();
  ASSERT_TRUE(agent->has_value());
  const auto start_time = process_start_time(testing::read_text("/proc/self/stat")).value();
  EXPECT_THAT(tree_->calls("pkttyagent").back(),
              ElementsAre("call ruid=0 euid=0", "--process",
                          std::to_string(::getpid()) + "," + std::to_string(start_time),
                          "--notify-fd", "1"));
  const pid_t pid = (*agent)->process.pid();
  stop_terminal_agent(**agent);
  EXPECT_NE(::kill(pid, 0), 0);

  struct Case {
    const char* mode;
    const char* message;
  } cases[] = {
      {"exit", "polkit 终端认证代理注册失败，请检查终端和系统授权服务"},
      {"byte", "polkit 终端认证代理返回了无效的就绪信号"},
      {"silent", "等待 polkit 终端认证代理注册超时，尚未请求 TUN 授权"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    tree_->set_tool_mode("pkttyagent", c.mode);
    auto failed = start_terminal_agent(host);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), c.message);
  }

  // An agent that ignores SIGTERM is killed.
  tree_->set_tool_mode("pkttyagent", "stubborn");
  auto stubborn = start_terminal_agent(host);
  ASSERT_TRUE(stubborn && stubborn->has_value());
  stop_terminal_agent(**stubborn);
  ASSERT_TRUE((*stubborn)->process.status());
  EXPECT_EQ((*stubborn)->process.status()->signal, SIGKILL);
}

TEST_F(TunTree, AnOrdinaryUsersEngineSwitchesTunOnThroughTheLauncher) {
  tree_.emplace(testing::InstallTreeFiles{VANTRELL_TEST_TREE_LAUNCHER, VANTRELL_STAND_IN_CORE,
                                          VANTRELL_AUTHORIZE_TUN_HELPER, VANTRELL_STAND_IN_TOOL});
  testing::write_text(at("/opt/vantrell/resources/default.yaml"),
                      "proxies: []\nproxy-groups:\n  - name: 默认策略\n    type: select\n"
                      "    proxies: [DIRECT, REJECT]\nrules:\n  - MATCH,DIRECT\n");
  // The engine opens only with a whole geodata set in the program's resources.
  testing::write_packaged_geodata(at("/opt/vantrell/resources"));
  // pkexec is setuid root, as installed.
  ::chmod(at("/usr/bin/pkexec").c_str(), 04755);
  const fs::path data = tree_->user_dir() / "data";
  // The ordinary user runs the driver from the build directory, which may sit
  // below a folder only root can enter (a private temporary clone).
  for (fs::path dir = fs::path(VANTRELL_TUN_ENGINE_DRIVER).parent_path(); dir != dir.root_path();
       dir = dir.parent_path()) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0 && (st.st_mode & S_IXOTH) == 0)
      GTEST_SKIP() << "the build directory is not reachable by an ordinary user: " << dir;
  }

  auto run =
      testing::run_as(kOrdinaryUid, kOrdinaryGid, VANTRELL_TUN_ENGINE_DRIVER,
                      {tree_->root().string(), data.string(), std::to_string(testing::free_port()),
                       std::to_string(testing::free_port())});
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  const std::string launcher = at(trust::kLauncherPath).string();
  EXPECT_THAT(run.out, HasSubstr("launch " + launcher + "\n"));
  EXPECT_THAT(run.out, HasSubstr("start ok\n")) << run.out;
  EXPECT_THAT(run.out, HasSubstr("before CapAmb 0000000000000000\n"));
  EXPECT_THAT(run.out, HasSubstr("tun ok\n")) << run.out << run.err;
  EXPECT_THAT(run.out, HasSubstr("after CapEff 0000000000003000\n"));
  EXPECT_THAT(run.out, HasSubstr("after CapAmb 0000000000003000\n"));
  EXPECT_THAT(run.out, HasSubstr("log [客户端] 已授权并重启 mihomo，桌面界面保持普通用户运行\n"));
  EXPECT_THAT(tree_->calls("pkexec"),
              ElementsAre(ElementsAre("call ruid=65534 euid=0", "--disable-internal-agent",
                                      at(trust::kDesktopProgramPath).string(), "--authorize-tun")));
  EXPECT_TRUE(tun_authorized(user_host()).value());
}

}  // namespace
}  // namespace vantrell::runtime
