// Both modes of the launcher program on a real install tree: file
// capabilities and the setuid bit set for real, programs run as an ordinary
// user, the core's capability sets read from the kernel's status of the
// started process. Root only; skipped with the reason otherwise.

#include <sys/stat.h>
#include <sys/xattr.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "client-runtime/trust/trusted.hpp"
#include "client-runtime/tun/authorize_helper.hpp"
#include "install_tree.hpp"

namespace vantrell::launcher {
namespace {

namespace fs = std::filesystem;
namespace trust = runtime::trust;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::kOrdinaryGid;
using testing::kOrdinaryUid;
using testing::probe_status;

constexpr char kNone[] = "0000000000000000";
constexpr char kTun[] = "0000000000003000";

class LauncherTree : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string reason = testing::install_tree_unavailable(); !reason.empty())
      GTEST_SKIP() << reason;
    tree_.emplace(testing::InstallTreeFiles{VANTRELL_TEST_TREE_LAUNCHER, VANTRELL_PROBE_CORE,
                                            VANTRELL_PROBE_CORE, VANTRELL_STAND_IN_TOOL});
  }

  fs::path at(std::string_view fixed) const { return tree_->path(fixed); }

  // The desktop program's authorisation helper on this tree, as root.
  void authorize() {
    runtime::TunHost host;
    host.tree.root = tree_->root().string();
    host.executable = at(trust::kDesktopProgramPath).string();
    auto outcome = runtime::run_authorize_tun({"--authorize-tun"}, host);
    ASSERT_TRUE(outcome && *outcome) << (outcome ? outcome->error().chain_text() : "");
  }

  testing::ProgramRun launch(const std::vector<std::string>& args,
                             const std::vector<std::string>& env = {}) {
    return testing::run_as(kOrdinaryUid, kOrdinaryGid, at(trust::kLauncherPath), args, env);
  }

  std::optional<testing::TestInstallTree> tree_;
};

std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(prefix.size()));
  return out;
}

TEST_F(LauncherTree, WithoutAuthorisationTheCoreStartsWithoutCapabilities) {
  auto run = launch({"-d", "", "-f", "--", "a b"}, {"HOME=/root", "LANG=C.UTF-8", "PATH=/bin"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(probe_status(run.out, "CapEff:"), kNone);
  EXPECT_EQ(probe_status(run.out, "CapAmb:"), kNone);
  EXPECT_EQ(probe_status(run.out, "Uid:"), "65534\t65534\t65534\t65534");
  EXPECT_THAT(lines_starting(run.out, "arg "), ElementsAre("[-d]", "[]", "[-f]", "[--]", "[a b]"));
  EXPECT_THAT(lines_starting(run.out, "env "),
              ElementsAre("PATH=" + at("/opt/vantrell/libexec").string() +
                          ":/usr/sbin:/usr/bin:/sbin:/bin"));
}

TEST_F(LauncherTree, AnAuthorisedLauncherHandsOnExactlyTheTwoNetworkCapabilities) {
  authorize();
  auto run = launch({"-d", "/tmp/x"}, {"HOME=/root"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  for (const char* set : {"CapInh:", "CapPrm:", "CapEff:", "CapAmb:"})
    EXPECT_EQ(probe_status(run.out, set), kTun) << set;
  EXPECT_EQ(probe_status(run.out, "Uid:"), "65534\t65534\t65534\t65534");
  EXPECT_THAT(lines_starting(run.out, "env "), ::testing::SizeIs(1));
}

TEST_F(LauncherTree, RefusesToRunAsRoot) {
  authorize();
  auto run = testing::run_as(0, 0, at(trust::kLauncherPath), {"-d", "x"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "内核启动器不能以 root 运行\n");
  EXPECT_EQ(run.out, "");
}

TEST_F(LauncherTree, TheInstalledProgramRefusesEveryOtherPlace) {
  // The real program knows only /opt/vantrell; a copy anywhere else never
  // starts a core.
  fs::path copy = tree_->user_dir() / "vantrell-tun-launcher";
  fs::copy_file(VANTRELL_INSTALLED_LAUNCHER, copy);
  fs::permissions(copy, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  auto run = testing::run_as(kOrdinaryUid, kOrdinaryGid, copy, {"-d", "x"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "请使用 DEB 安装的内核启动器\n");
  EXPECT_EQ(run.out, "");
}

TEST_F(LauncherTree, AnUntrustedCoreNeverRuns) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& core)> spoil;
    const char* message;
  } cases[] = {
      {"group-writable", [](const fs::path& core) { ::chmod(core.c_str(), 0775); },
       "安装文件必须由 root 所有，且其他用户不可写，请重新安装 DEB\n"},
      {"user-owned",
       [](const fs::path& core) { ASSERT_EQ(::chown(core.c_str(), kOrdinaryUid, 0), 0); },
       "安装文件必须由 root 所有，且其他用户不可写，请重新安装 DEB\n"},
      {"second-link",
       [this](const fs::path& core) { fs::create_hard_link(core, at("/opt/vantrell/core-link")); },
       "安装文件类型或硬链接数量无效，请重新安装 DEB\n"},
      {"symbolic-link",
       [](const fs::path& core) {
         fs::rename(core, core.string() + ".real");
         fs::create_symlink(core.string() + ".real", core);
       },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tree_.emplace(testing::InstallTreeFiles{VANTRELL_TEST_TREE_LAUNCHER, VANTRELL_PROBE_CORE,
                                            VANTRELL_PROBE_CORE, VANTRELL_STAND_IN_TOOL});
    c.spoil(at(trust::kCorePath));
    auto run = launch({"-d", "x"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    if (c.message)
      EXPECT_EQ(run.err, c.message);
    else
      EXPECT_THAT(run.err, ::testing::StartsWith("无法安全打开安装文件: "));
  }
}

TEST_F(LauncherTree, ACoreThatKeptOldCapabilitiesIsRefusedOnceAuthorised) {
  authorize();
  const unsigned char old[20] = {0x01, 0, 0, 0x02, 0, 0x30};
  ASSERT_EQ(::setxattr(at(trust::kCorePath).c_str(), "security.capability", old, sizeof old, 0), 0);
  auto run = launch({"-d", "x"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "旧内核权限尚未迁移，请重新授权 TUN\n");
  EXPECT_EQ(run.out, "");
}

// The core runs `resolvectl` as the real one does: found first on the PATH
// the launcher gave it, as the DNS helper.
class DnsHelperTree : public LauncherTree {
 protected:
  testing::ProgramRun core_runs(const std::vector<std::string>& request) {
    std::vector<std::string> args{"--run", "resolvectl"};
    args.insert(args.end(), request.begin(), request.end());
    return launch(args);
  }
};

TEST_F(DnsHelperTree, TheInstalledCoreSetsTheTunDnsThroughTheSystemTool) {
  authorize();
  auto run = core_runs({"dns", "Meta", "198.18.0.2", "fdfe:dcba:9876::2"});
  EXPECT_THAT(run.out, HasSubstr("child-exit 0")) << run.err;
  EXPECT_THAT(tree_->calls("ip"),
              ElementsAre(ElementsAre("call ruid=65534 euid=0", "-json", "-details", "link", "show",
                                      "dev", "Meta")));
  EXPECT_THAT(tree_->calls("resolvectl"),
              ElementsAre(ElementsAre("call ruid=0 euid=0", "dns", "Meta", "198.18.0.2",
                                      "fdfe:dcba:9876::2")));
  for (const std::vector<std::string>& request :
       {std::vector<std::string>{"domain", "Meta", "~."},
        std::vector<std::string>{"default-route", "Meta", "true"},
        std::vector<std::string>{"revert", "Meta"}}) {
    EXPECT_THAT(core_runs(request).out, HasSubstr("child-exit 0"));
  }
  EXPECT_EQ(tree_->calls("resolvectl").size(), 4u);
}

TEST_F(DnsHelperTree, RefusesWhatIsNotTheCoresTunDnsRequest) {
  authorize();
  struct Case {
    const char* name;
    std::vector<std::string> request;
    const char* ip_mode;
    const char* message;
  } cases[] = {
      {"option as interface", {"dns", "-i", "1.1.1.1"}, "tun", "TUN 网卡名称无效"},
      {"path as interface", {"revert", "../../etc"}, "tun", "TUN 网卡名称无效"},
      {"overlong interface", {"revert", "abcdefghijklmnop"}, "tun", "TUN 网卡名称无效"},
      {"other verb", {"flush-caches", "Meta"}, "tun", "仅允许 TUN DNS 设置与撤销"},
      {"server with port", {"dns", "Meta", "1.1.1.1:53"}, "tun", "仅允许 TUN DNS 设置与撤销"},
      {"ethernet interface", {"dns", "eth0", "1.1.1.1"}, "ether", "DNS 助手只能操作 TUN 网卡"},
      {"missing interface", {"revert", "tun9"}, "missing", "TUN 网卡不存在"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tree_->set_tool_mode("ip", c.ip_mode);
    auto run = core_runs(c.request);
    EXPECT_THAT(run.out, HasSubstr("child-exit 1"));
    EXPECT_THAT(run.err, HasSubstr(std::string(c.message) + "\n"));
  }
  EXPECT_TRUE(tree_->calls("resolvectl").empty());
}

TEST_F(DnsHelperTree, OnlyTheInstalledCoreWithTheCapabilitiesMayAsk) {
  // Run directly by the user: the parent is not the installed core.
  authorize();
  auto direct =
      testing::run_as(kOrdinaryUid, kOrdinaryGid, at(trust::kDnsHelperPath), {"revert", "Meta"});
  EXPECT_EQ(direct.exit_code, 1);
  EXPECT_EQ(direct.err, "DNS 请求不是已安装的 mihomo 发出\n");

  // A core started without the launcher's capabilities.
  ASSERT_EQ(::removexattr(at(trust::kLauncherPath).c_str(), "security.capability"), 0);
  auto without = core_runs({"revert", "Meta"});
  EXPECT_THAT(without.err, HasSubstr("内核尚未完成 TUN 授权\n"));
  EXPECT_TRUE(tree_->calls("ip").empty());
}

TEST_F(DnsHelperTree, WithoutTheSetuidBitTheHelperAsksForAuthorisation) {
  auto run = core_runs({"revert", "Meta"});
  EXPECT_THAT(run.err, HasSubstr("DNS 助手需要一次 TUN 授权\n"));
  EXPECT_TRUE(tree_->calls("ip").empty());
}

}  // namespace
}  // namespace vantrell::launcher
