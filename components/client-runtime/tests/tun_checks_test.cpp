// The TUN checks that read texts and devices: status numbers, the root
// capability rule, the device and environment checks, the process start
// time of the terminal agent, the generic authorisation failure and the
// choice of the program that starts the core.

#include <gtest/gtest.h>

#include "client-runtime/tun/authorization_request.hpp"
#include "client-runtime/tun/capability_checks.hpp"
#include "client-runtime/tun/terminal_agent.hpp"
#include "stand_in.hpp"

namespace vantrell::runtime {
namespace {

TEST(StatusNumber, ReadsTheFirstMatchingLineInItsRadix) {
  const char* status = "NoNewPrivs:\t+1\nCapBnd:\t000001fffeffffff\nCapBnd:\t0\n";
  EXPECT_EQ(read_status_number(status, "NoNewPrivs:", 10).value(), 1u);
  EXPECT_EQ(read_status_number(status, "CapBnd:", 16).value(), 0x1fffeffffffu);
  EXPECT_EQ(read_status_number(status, "CapAmb:", 16).error().message(), "无法读取进程网络权限");
  auto bad = read_status_number("CapEff:\tzz\n", "CapEff:", 16);
  EXPECT_EQ(bad.error().chain_text(), "进程权限信息无效: invalid digit found in string");
}

TEST(RootCapabilities, OnlyAnEffectiveRootWithBothCapabilities) {
  EXPECT_TRUE(root_with_tun_capabilities("Uid:\t1000\t0\t0\t0\nCapEff:\t3000\n").value());
  EXPECT_FALSE(root_with_tun_capabilities("Uid:\t0\t1000\t0\t0\nCapEff:\t3000\n").value());
  EXPECT_FALSE(root_with_tun_capabilities("Uid:\t0\t0\t0\t0\nCapEff:\t1000\n").value());
  EXPECT_EQ(root_with_tun_capabilities("Uid:\t0\n").error().message(), "无法读取进程用户身份");
  EXPECT_EQ(root_with_tun_capabilities("Gid:\t0\t0\n").error().message(), "无法读取进程用户身份");
  EXPECT_EQ(root_with_tun_capabilities("Uid:\t0\t-1\t0\t0\n").error().message(),
            "进程用户身份无效");
  EXPECT_EQ(root_with_tun_capabilities("Uid:\t0\t4294967296\t0\t0\n").error().message(),
            "进程用户身份无效");
}

class TunDevice : public ::testing::Test {
 protected:
  core::Result<void> check(const char* device, const std::string& status) {
    testing::write_text(dir_.path() / "status", status);
    return check_tun_device_at(device, (dir_.path() / "status").c_str());
  }
  testing::TempDir dir_;
};

TEST_F(TunDevice, TheDeviceComesFirst) {
  const std::string fine = "Uid:\t1000\t1000\t1000\t1000\nNoNewPrivs:\t0\nCapBnd:\t3000\n";
  EXPECT_TRUE(check("/dev/null", fine));
  EXPECT_EQ(check((dir_.path() / "missing").c_str(), fine).error().message(),
            "系统没有 /dev/net/tun，请检查 TUN 驱动；容器或 WSL 需要提供 TUN 设备");
  testing::write_text(dir_.path() / "plain", "");
  EXPECT_EQ(check((dir_.path() / "plain").c_str(), fine).error().message(), "TUN 设备不是字符设备");
}

TEST_F(TunDevice, NoNewPrivsAndTheBoundingSetRestrictTun) {
  const char* kBlocked = "启动环境禁止获取网络权限，请从系统应用菜单启动客户端";
  const char* kBounded = "启动环境限制了 TUN 网络权限，请检查容器或沙箱设置";
  EXPECT_EQ(check("/dev/null", "Uid:\t1000\t1000\t1000\t1000\nNoNewPrivs:\t1\nCapBnd:\t3000\n")
                .error()
                .message(),
            kBlocked);
  EXPECT_TRUE(
      check("/dev/null", "Uid:\t0\t0\t0\t0\nNoNewPrivs:\t1\nCapEff:\t3000\nCapBnd:\t3000\n"));
  EXPECT_EQ(check("/dev/null", "Uid:\t1000\t1000\t1000\t1000\nNoNewPrivs:\t0\nCapBnd:\t1000\n")
                .error()
                .message(),
            kBounded);
}

TEST(TerminalAgentIdentity, TheStartTimeFollowsTheLastClosingParenthesis) {
  const std::string fields = " S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 424242 19 20\n";
  EXPECT_EQ(process_start_time("77 (vantrell)" + fields).value(), 424242u);
  EXPECT_EQ(process_start_time("77 (a) b) (c) ) " + fields.substr(1)).value(), 424242u);
  EXPECT_EQ(process_start_time("77 vantrell S 1").error().message(), "无法读取终端认证进程身份");
  EXPECT_EQ(process_start_time("77 (x) S 1 2 3").error().message(), "终端认证进程缺少启动时间");
  EXPECT_EQ(process_start_time("77 (x) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 -5")
                .error()
                .message(),
            "终端认证进程启动时间无效");
}

TEST(AuthorisationFailure, KeepsFiveHundredCharactersTrimmed) {
  std::string long_text(" \n");
  for (int i = 0; i < 600; ++i)
    long_text += "内";
  EXPECT_EQ(
      generic_authorization_failure(long_text), "TUN 授权失败：" + [] {
        std::string s;
        for (int i = 0; i < 498; ++i)
          s += "内";
        return s;
      }());
  EXPECT_EQ(generic_authorization_failure("内核文件校验失败，请重新安装\n"),
            "TUN 授权失败：内核文件校验失败，请重新安装");
  EXPECT_EQ(generic_authorization_failure("bad \xff byte"), "TUN 授权失败：bad \xef\xbf\xbd byte");
  EXPECT_EQ(generic_authorization_failure(""), "TUN 授权失败：");
}

TEST(CoreLaunchProgram, OnlyTheInstalledCoreOfAnOrdinaryUserGoesThroughTheLauncher) {
  TunHost user;
  user.euid = 1000;
  TunHost root;
  root.euid = 0;
  EXPECT_EQ(core_launch_program("/opt/vantrell/resources/mihomo", user),
            "/opt/vantrell/vantrell-tun-launcher");
  EXPECT_EQ(core_launch_program("/opt//vantrell/resources/./mihomo", user),
            "/opt/vantrell/vantrell-tun-launcher");
  EXPECT_EQ(core_launch_program("/opt/vantrell/resources/mihomo", root),
            "/opt/vantrell/resources/mihomo");
  EXPECT_EQ(core_launch_program("/usr/local/bin/mihomo", user), "/usr/local/bin/mihomo");
  TunHost tree = user;
  tree.tree.root = "/srv/t/";
  EXPECT_EQ(core_launch_program("/srv/t/opt/vantrell/resources/mihomo", tree),
            "/srv/t/opt/vantrell/vantrell-tun-launcher");
}

}  // namespace
}  // namespace vantrell::runtime
