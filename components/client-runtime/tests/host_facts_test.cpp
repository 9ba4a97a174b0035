// The host facts read from the kernel's tables, on recorded copies of them:
// the processes holding TUN devices (a /proc tree with status, stat, ns/net,
// fd links and fdinfo), the IPv6 uplink (if_inet6 and /sys/class/net), and
// the default routes, local addresses and resolvers.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include "client-core/codec/json.hpp"
#include "client-runtime/platform/host_network.hpp"
#include "client-runtime/platform/ipv6_uplink.hpp"
#include "client-runtime/platform/local_network.hpp"
#include "json_fixtures.hpp"

namespace vantrell::runtime::test {
namespace {

namespace fs = std::filesystem;
using core::IpAddress;
using core::JsonValue;
using ::testing::ElementsAre;

constexpr char kOwnNamespace[] = "net:[4026531840]";

// A /proc of a few processes.
class FakeProc {
 public:
  FakeProc() {
    fs::create_directories(proc() / "self" / "ns");
    fs::create_symlink(kOwnNamespace, proc() / "self" / "ns" / "net");
  }
  fs::path proc() const { return dir_.path() / "proc"; }

  // A process of `uid` in `ns` whose descriptors 3, 4, ... are open on the
  // TUN device for `interfaces` ("" for a descriptor on another file).
  void process(int pid, int uid, const std::string& comm, std::vector<std::string> interfaces,
               const std::string& ns = kOwnNamespace) {
    const fs::path p = proc() / std::to_string(pid);
    fs::create_directories(p / "ns");
    fs::create_directories(p / "fd");
    fs::create_directories(p / "fdinfo");
    testing::write_text(p / "status",
                        fmt::format("Name:\t{}\nUid:\t{}\t{}\t{}\t{}\n", comm, uid, uid, uid, uid));
    testing::write_text(p / "stat", fmt::format("{} ({} x) S 1 {} {} 0 -1 4194560 1 0 0 0 0 0 "
                                                "0 0 20 0 1 0 {} 1 1",
                                                pid, comm, pid, pid, 5000 + pid));
    testing::write_text(p / "comm", comm + "\n");
    fs::create_symlink(ns, p / "ns" / "net");
    int fd = 3;
    for (const std::string& name : interfaces) {
      fs::create_symlink(name.empty() ? "/var/log/x" : "/dev/net/tun",
                         p / "fd" / std::to_string(fd));
      testing::write_text(p / "fdinfo" / std::to_string(fd),
                          "pos:\t0\nflags:\t02\nmnt_id:\t26\n" +
                              (name.empty() ? std::string() : "iff:\t" + name + "\n"));
      ++fd;
    }
  }

 private:
  testing::TempDir dir_;
};

TEST(TunHolders, ListsThisUsersHoldersOfTheRoutedInterfaces) {
  FakeProc host;
  const auto uid = static_cast<int>(::geteuid());
  host.process(4410, uid, "mihomo", {"", "Meta"});
  host.process(812, uid + 1, "openvpn", {"tun0"});                   // another user
  host.process(900, uid, "other-ns", {"Meta"}, "net:[4026532999]");  // another namespace
  host.process(77, uid, "wg-helper", {"tun0", "Meta", "tun9"});      // tun9 is not routed
  JsonValue result = scan_tun_holders(host.proc(), {"Meta", "tun0"}, std::chrono::seconds(30),
                                      static_cast<std::uint32_t>(uid), false);
  EXPECT_EQ(result.find("state")->as_string(), "complete");
  EXPECT_EQ(result.find("scope")->as_string(), "current_user");
  EXPECT_EQ(result.find("skipped_other_users")->as_unsigned(), 1u);
  EXPECT_EQ(result.find("namespace")->as_string(), kOwnNamespace);
  const JsonValue* interfaces = result.find("interfaces");
  EXPECT_EQ(*interfaces->find("Meta"),
            json(fmt::format(R"([{{"evidence":"tun_fdinfo","pid":77,"process":"wg-helper",)"
                             R"("start_ticks":"5077","uid":{0}}},)"
                             R"({{"evidence":"tun_fdinfo","pid":4410,"process":"mihomo",)"
                             R"("start_ticks":"9410","uid":{0}}}])",
                             uid)));
  ASSERT_EQ(interfaces->find("tun0")->as_array().size(), 1u);
  EXPECT_EQ(interfaces->find("tun0")->as_array()[0].find("pid")->as_unsigned(), 77u);

  // Every user's holders, for a caller that may read them.
  JsonValue all = scan_tun_holders(host.proc(), {"tun0"}, std::chrono::seconds(30),
                                   static_cast<std::uint32_t>(uid), true);
  EXPECT_EQ(all.find("skipped_other_users")->as_unsigned(), 0u);
  EXPECT_EQ(all.find("interfaces")->find("tun0")->as_array().size(), 2u);
}

TEST(TunHolders, AnUnreadableProcessMakesTheScanPartialAndNoProcTableIsUnavailable) {
  FakeProc host;
  host.process(10, static_cast<int>(::geteuid()), "broken", {"Meta"});
  fs::remove(host.proc() / "10" / "stat");
  JsonValue result =
      scan_tun_holders(host.proc(), {"Meta"}, std::chrono::seconds(30), ::geteuid(), false);
  EXPECT_EQ(result.find("state")->as_string(), "partial");
  EXPECT_THAT(result.find("interfaces")->find("Meta")->as_array(), ::testing::IsEmpty());

  EXPECT_EQ(scan_tun_holders(host.proc() / "missing", {"Meta"}, std::chrono::seconds(1), 0, false),
            json(R"({"interfaces":{"Meta":[]},"reason":"network_namespace_unavailable",)"
                 R"("scope":"current_user","state":"unavailable"})"));
}

TEST(LinuxNetworkFacts, ScansHoldersOnlyWhenARouteLeavesThroughTun) {
  FakeProc host;
  HostPaths paths;
  paths.proc = host.proc();
  JsonValue facts = json(R"({"ipv4":{"interface":"eth0","kind":"other","state":"observed"},)"
                         R"("ipv6":{"reason":"route_unavailable","state":"unknown"},)"
                         R"("observer_uid":0,"tcp_uid_samples":[]})");
  JsonValue plain = linux_network_facts(facts, false, paths);
  EXPECT_EQ(plain.find("network_namespace")->as_string(), kOwnNamespace);
  EXPECT_EQ(plain.find("tun_holders"), nullptr);

  facts.as_object()["ipv6"] = json(R"({"interface":"Meta","kind":"tun","state":"observed"})");
  JsonValue routed = linux_network_facts(facts, false, paths);
  ASSERT_NE(routed.find("tun_holders"), nullptr);
  EXPECT_NE(routed.find("tun_holders")->find("interfaces")->find("Meta"), nullptr);
}

// An if_inet6 table and interface directories.
class Ipv6Host : public ::testing::Test {
 protected:
  Ipv6Host() {
    paths_.proc = dir_.path() / "proc";
    paths_.net_dir = dir_.path() / "net";
    fs::create_directories(paths_.proc / "net");
    interface("eth0", "0x1003\n", "up");
    interface("wlan0", "0x1003\n", "lowerlayerdown");
    interface("usb0", "0x1002\n", std::nullopt);
    interface("Meta", "0x1091\n", "unknown");
    testing::write_text(paths_.net_dir / "Meta" / "tun_flags", "0x1002\n");
  }
  void interface(const std::string& name, const std::string& flags,
                 std::optional<std::string> operstate) {
    fs::create_directories(paths_.net_dir / name);
    testing::write_text(paths_.net_dir / name / "flags", flags);
    if (operstate) testing::write_text(paths_.net_dir / name / "operstate", *operstate + "\n");
  }
  JsonValue state(const std::string& table) {
    testing::write_text(paths_.proc / "net" / "if_inet6", table);
    return ipv6_uplink_state(paths_);
  }
  std::string error(const std::string& table) {
    testing::write_text(paths_.proc / "net" / "if_inet6", table);
    auto observed = ipv6_uplink_observation(paths_);
    return observed ? "" : observed.error().message();
  }

  testing::TempDir dir_;
  HostPaths paths_;
};

constexpr char kGlobal[] = "20010db8000000000000000000000001";
constexpr char kGlobal2[] = "20010db8000000000000000000000002";

std::string row(const char* address, const char* index, const char* flags, const char* name,
                const char* scope = "00") {
  return fmt::format("{} {} 40 {} {} {:>8}\n", address, index, scope, flags, name);
}

TEST_F(Ipv6Host, CountsTheUsableGlobalAddressesOfNonTunInterfaces) {
  JsonValue observed = state(row(kGlobal, "02", "00", "eth0") + "\n" +
                             row(kGlobal2, "02", "40", "eth0") + row(kGlobal, "03", "00", "wlan0") +
                             row(kGlobal, "05", "48", "usb0") + row(kGlobal, "09", "00", "Meta") +
                             row("fe800000000000000000000000000001", "02", "00", "eth0", "20") +
                             row("00000000000000000000000000000001", "01", "80", "lo", "10"));
  EXPECT_EQ(observed,
            json(R"({"interfaces":{)"
                 R"("eth0":{"duplicate":0,"index":2,"tentative":1,"up":true,"usable":1},)"
                 R"("usb0":{"duplicate":1,"index":5,"tentative":0,"up":false,"usable":0},)"
                 R"("wlan0":{"duplicate":0,"index":3,"tentative":0,"up":false,"usable":0}},)"
                 R"("reason":"usable_uplink_address","state":"available"})"));
}

TEST_F(Ipv6Host, OnlyTunOrLinkLocalAddressesAreNoUplink) {
  EXPECT_EQ(state(row(kGlobal, "09", "00", "Meta") +
                  row("fe800000000000000000000000000001", "02", "00", "eth0", "20")),
            json(R"({"interfaces":{},"reason":"no_usable_uplink_address","state":"unavailable"})"));
  EXPECT_EQ(state(row(kGlobal, "02", "40", "eth0")).find("state")->as_string(), "unavailable");
}

TEST_F(Ipv6Host, ABrokenTableFailsTheWholeObservation) {
  EXPECT_EQ(error(std::string(kGlobal) + " 02 40 00 00\n"), "IPv6 地址记录无效");
  EXPECT_EQ(error(row("2001db8000000000000000000000001", "02", "00", "eth0")), "IPv6 接口记录无效");
  EXPECT_EQ(error(row(kGlobal, "00", "00", "eth0")), "IPv6 接口记录无效");
  EXPECT_EQ(error(row(kGlobal, "02", "00", "../x")), "IPv6 接口记录无效");
  EXPECT_EQ(error(row(kGlobal, "02", "00", "gone0")), "读取 IPv6 接口类型失败");
  EXPECT_EQ(error(row(kGlobal, "02", "00", "eth0") + row(kGlobal2, "07", "00", "eth0")),
            "IPv6 接口采样期间发生变化");
  EXPECT_THAT(error(row(kGlobal, "0x2", "00", "eth0")), ::testing::HasSubstr("数字格式无效"));
  EXPECT_EQ(error(std::string(kIfInet6Limit + 1, '\n')), "IPv6 地址列表过大");
  EXPECT_EQ(state(std::string(kGlobal) + " 02 40 00 00\n"),
            json(R"({"reason":"ipv6_address_read_failed","state":"unknown"})"));
}

TEST(DefaultRoutes, ReadsBothTablesAndTheResolvers) {
  testing::TempDir dir;
  HostPaths paths;
  paths.proc = dir.path() / "proc";
  paths.resolv_conf = dir.path() / "resolv.conf";
  paths.resolved_conf = dir.path() / "resolved.conf";
  fs::create_directories(paths.proc / "net");
  testing::write_text(
      paths.proc / "net" / "route",
      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
      "eth0\t00000000\t0102000A\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
      "eth0\t00000000\t0202000A\t0003\t0\t0\t200\t00000000\t0\t0\t0\n"
      "lo\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n"
      "wg0\t00000000\t00000000\t0201\t0\t0\t0\t00000000\t0\t0\t0\n"
      "eth0\t0002000A\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n");
  testing::write_text(paths.proc / "net" / "ipv6_route",
                      std::string(32, '0') + " 00 " + std::string(32, '0') + " 00 " +
                          "fe800000000000000000000000000001 00000400 00000001 00000000 "
                          "00000003     eth0\n");
  auto routes = default_route_interfaces(paths);
  ASSERT_TRUE(routes);
  EXPECT_THAT(*routes,
              ElementsAre(DefaultRoute{"eth0", "4:0102000A"}, DefaultRoute{"eth0", "4:0202000A"},
                          DefaultRoute{"eth0", "6:fe800000000000000000000000000001"}));

  // Only the local stub resolver: systemd-resolved's own list is used.
  testing::write_text(paths.resolv_conf, "# stub\nnameserver 127.0.0.53\noptions edns0\n");
  testing::write_text(paths.resolved_conf,
                      "nameserver 169.254.1.1\nnameserver fe80::1%eth0\nnameserver 192.0.2.53\n"
                      "nameserver 192.0.2.53\nnameserver 2001:db8::53\nnameserver 192.0.2.54\n"
                      "nameserver 192.0.2.55\nnameserver 192.0.2.56\n");
  auto addr = [](const char* text) { return IpAddress::parse(text).value(); };
  LocalNetworkFacts facts = addresses_and_dns_from(*routes,
                                                   {{"eth0", addr("fd00::9")},
                                                    {"eth0", addr("10.0.2.15")},
                                                    {"wlan0", addr("10.9.9.9")},
                                                    {"eth0", addr("fd00::2")},
                                                    {"eth0", addr("10.0.2.3")},
                                                    {"eth0", addr("10.0.2.15")}},
                                                   paths);
  EXPECT_THAT(facts.addresses, ElementsAre(addr("10.0.2.3"), addr("10.0.2.15"), addr("fd00::2")));
  EXPECT_THAT(facts.dns_servers, ElementsAre(addr("192.0.2.53"), addr("2001:db8::53"),
                                             addr("192.0.2.54"), addr("192.0.2.55")));

  testing::write_text(paths.proc / "net" / "route", "Iface\tDestination\neth0\t00000000\n");
  EXPECT_EQ(default_route_interfaces(paths).error().message(), "IPv4 路由记录无效");
  fs::remove(paths.proc / "net" / "route");
  EXPECT_EQ(default_route_interfaces(paths).error().message(), "读取 IPv4 路由失败");
}

TEST(UsableDnsAddress, RefusesLocalAndUnspecifiedAddresses) {
  for (const char* usable : {"192.0.2.1", "8.8.8.8", "2001:db8::1", "fd00::53"})
    EXPECT_TRUE(usable_dns_address(IpAddress::parse(usable).value())) << usable;
  for (const char* local :
       {"0.0.0.0", "127.0.0.53", "169.254.1.1", "::", "::1", "fe80::1", "febf::1", "fec0::1"})
    EXPECT_FALSE(usable_dns_address(IpAddress::parse(local).value())) << local;
}

}  // namespace
}  // namespace vantrell::runtime::test
