// The rules of the system proxy switch that need no desktop: KDE's proxy
// group read and rewritten, the restore record's file form, which desktop
// values count as still the program's, and the downloads' view of a manual
// proxy, on a desktop kept in memory.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client-runtime/platform/system_proxy.hpp"

namespace vantrell::runtime::test {
namespace {

namespace fs = std::filesystem;

// A desktop in memory: GSettings values by "schema|key", files by path.
class MemoryDesktop final : public ProxyDesktop {
 public:
  std::map<std::string, std::string> env;
  std::map<std::string, std::string> gsettings;
  std::map<fs::path, std::string> files;
  int reparse_signals = 0;

  std::optional<std::string> environment(const char* name) override {
    auto found = env.find(name);
    return found == env.end() ? std::nullopt : std::optional<std::string>(found->second);
  }
  core::Result<std::string> gsettings_call(std::string_view operation, std::string_view schema,
                                           std::string_view key,
                                           std::optional<std::string_view> value) override {
    const std::string id = std::string(schema) + "|" + std::string(key);
    if (operation == "writable") return std::string("true");
    if (operation == "get") return gsettings[id];
    gsettings[id] = std::string(*value);
    return std::string();
  }
  void gsettings_sync() override {}
  core::Result<void> notify_kio_reparse() override {
    ++reparse_signals;
    return {};
  }
  bool file_exists(const fs::path& path) override { return files.contains(path); }
  core::Result<std::optional<std::string>> read_file(const fs::path& path) override {
    auto found = files.find(path);
    if (found == files.end()) return std::optional<std::string>();
    return std::optional<std::string>(found->second);
  }
  core::Result<void> write_file(const fs::path& path, std::string_view bytes) override {
    files[path] = std::string(bytes);
    return {};
  }
  core::Result<void> remove_file(const fs::path& path) override {
    files.erase(path);
    return {};
  }
};

struct KioslavercCase {
  std::string name;
  std::string prior;
  ProxySettings change;
  std::string expected;
};

class KdeProxyGroup : public ::testing::TestWithParam<KioslavercCase> {};

TEST_P(KdeProxyGroup, IsRewrittenInPlace) {
  MemoryDesktop desktop;
  desktop.env["XDG_CONFIG_HOME"] = "/home/u/.config";
  const fs::path path = "/home/u/.config/kioslaverc";
  if (!GetParam().prior.empty()) desktop.files[path] = GetParam().prior;
  ASSERT_TRUE(apply_kde_proxy_settings(desktop, GetParam().change));
  EXPECT_EQ(desktop.files[path], GetParam().expected);
  EXPECT_EQ(desktop.reparse_signals, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Kioslaverc, KdeProxyGroup,
    ::testing::Values(
        KioslavercCase{"missing_file",
                       "",
                       {{"kde|ProxyType", "1"}, {"kde|httpProxy", "http://127.0.0.1 7897"}},
                       "[Proxy Settings]\nProxyType=1\nhttpProxy=http://127.0.0.1 7897\n"},
        KioslavercCase{"group_last",
                       "[General]\nA=1\n[Proxy Settings]\nProxyType=0\n# mine\n\n",
                       {{"kde|ProxyType", "1"}},
                       "[General]\nA=1\n[Proxy Settings]\n# mine\n\nProxyType=1\n"},
        KioslavercCase{"group_in_the_middle",
                       "[Proxy Settings]\r\nProxyType=0\r\n; note\r\nAuthMode=0\r\n\r\n"
                       "[Other]\r\nB=2\r\n",
                       {{"kde|ProxyType", "1"}, {"kde|NoProxyFor", "localhost"}},
                       "[Proxy Settings]\n; note\n\nAuthMode=0\nNoProxyFor=localhost\n"
                       "ProxyType=1\n[Other]\nB=2\n"},
        KioslavercCase{"second_header_loses_its_keys",
                       "[Proxy Settings]\nProxyType=0\n[X]\n[Proxy Settings]\nhttpProxy=old\n",
                       {{"kde|ProxyType", "1"}},
                       "[Proxy Settings]\nProxyType=1\nhttpProxy=old\n[X]\n[Proxy Settings]\n"},
        KioslavercCase{"absent_value_removes_the_key",
                       "[Proxy Settings]\nProxyType=1\nhttpProxy=http://a 1\n",
                       {{"kde|httpProxy", std::nullopt}},
                       "[Proxy Settings]\nProxyType=1\n"}),
    [](const auto& info) { return info.param.name; });

TEST(KdeProxyGroup, RefusesWhatKioslavercCannotHold) {
  MemoryDesktop desktop;
  desktop.env["HOME"] = "/home/u";
  EXPECT_EQ(apply_kde_proxy_settings(desktop, {{"kde|Other", "1"}}).error().message(),
            "无效 KDE 代理设置键");
  EXPECT_EQ(apply_kde_proxy_settings(desktop, {{"kde|ProxyType", 1}}).error().message(),
            "无效 KDE 代理值");
  EXPECT_EQ(apply_kde_proxy_settings(desktop, {{"kde|ProxyType", "1\n[X]"}}).error().message(),
            "无效 KDE 代理设置值");
  EXPECT_EQ(desktop.reparse_signals, 0);
  EXPECT_TRUE(desktop.files.empty());
  MemoryDesktop homeless;
  EXPECT_EQ(kioslaverc_path(homeless).error().message(), "无法确定 KDE 配置目录");
}

TEST(RestoreRecord, IsWrittenPrettyAndReadInAnyLayout) {
  ProxyRestoreRecord record{{{"kde|ProxyType", std::nullopt}, {"kde|httpProxy", "x"}},
                            {{"kde|ProxyType", "1"}}};
  const std::string text = write_proxy_restore_record(record);
  EXPECT_EQ(text,
            "{\n  \"original\": {\n    \"kde|ProxyType\": null,\n    \"kde|httpProxy\": {\n"
            "      \"Text\": \"x\"\n    }\n  },\n  \"owned\": {\n    \"kde|ProxyType\": {\n"
            "      \"Text\": \"1\"\n    }\n  }\n}");
  EXPECT_EQ(read_proxy_restore_record(text), record);
  EXPECT_EQ(read_proxy_restore_record(R"({"owned":{"k":{"Number":-3}},"original":{}})"),
            (ProxyRestoreRecord{{}, {{"k", std::int32_t{-3}}}}));
  EXPECT_EQ(write_proxy_restore_record({}), "{\n  \"original\": {},\n  \"owned\": {}\n}");
  for (const char* broken : {"", "{\"original\":{}", "[]", R"({"original":{}})",
                             R"({"original":{"k":{"Text":1}},"owned":{}})"})
    EXPECT_FALSE(read_proxy_restore_record(broken)) << broken;
}

struct MatchCase {
  std::string name;
  ProxySettings current;
  ProxySettings owned;
  bool match = false;
};

ProxySettings gnome_with(std::initializer_list<std::pair<const std::string, std::string>> edits,
                         bool without_socks = false) {
  ProxySettings values = gnome_proxy_values(7897);
  for (const auto& [key, value] : edits)
    values[key] = value;
  if (without_socks) {
    values.erase("org.gnome.system.proxy.socks|host");
    values.erase("org.gnome.system.proxy.socks|port");
  }
  return values;
}

class ProxySettingsMatch : public ::testing::TestWithParam<MatchCase> {};

TEST_P(ProxySettingsMatch, ComparesAllButTheExceptions) {
  EXPECT_EQ(proxy_settings_match(GetParam().current, GetParam().owned), GetParam().match);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ProxySettingsMatch,
    ::testing::Values(
        MatchCase{"same", gnome_proxy_values(7897), gnome_proxy_values(7897), true},
        MatchCase{"user_edited_exceptions",
                  gnome_with({{"org.gnome.system.proxy|ignore-hosts", "['corp']"}}),
                  gnome_proxy_values(7897), true},
        MatchCase{"user_turned_the_mode_off",
                  gnome_with({{"org.gnome.system.proxy|mode", "'none'"}}), gnome_proxy_values(7897),
                  false},
        MatchCase{"other_port", gnome_proxy_values(7898), gnome_proxy_values(7897), false},
        MatchCase{"seven_against_nine", gnome_with({{"org.gnome.system.proxy.socks|port", "1080"}}),
                  gnome_with({}, true), true},
        MatchCase{"seven_against_nine_other_http",
                  gnome_with({{"org.gnome.system.proxy.http|port", "1"}}), gnome_with({}, true),
                  false},
        MatchCase{"kde_record_on_gnome", gnome_proxy_values(7897), kde_proxy_values(7897), false},
        MatchCase{"kde_absent_is_not_text",
                  {{"kde|ProxyType", std::nullopt}},
                  {{"kde|ProxyType", "1"}},
                  false},
        MatchCase{
            "only_exceptions_owned", {{"kde|NoProxyFor", "x"}}, {{"kde|NoProxyFor", "y"}}, false}),
    [](const auto& info) { return info.param.name; });

class SystemProxySwitch : public ::testing::Test {
 protected:
  SystemProxySwitch() {
    desktop_.gsettings = {{"org.gnome.system.proxy|mode", "'manual'"},
                          {"org.gnome.system.proxy.http|host", "'proxy.corp'"},
                          {"org.gnome.system.proxy.http|port", "3128"},
                          {"org.gnome.system.proxy.https|host", "''"},
                          {"org.gnome.system.proxy.https|port", "0"},
                          {"org.gnome.system.proxy.socks|host", "''"},
                          {"org.gnome.system.proxy.socks|port", "0"},
                          {"org.gnome.system.proxy|ignore-hosts", "['localhost']"},
                          {"org.gnome.system.proxy|use-same-proxy", "true"}};
    original_ = desktop_.gsettings;
  }
  MemoryDesktop desktop_;
  std::map<std::string, std::string> original_;
  const fs::path record_ = "/data/system-proxy.json";
};

TEST_F(SystemProxySwitch, TheDownloadsSeeTheManualProxy) {
  EXPECT_EQ(desktop_proxy_url(desktop_, "https").value(), "http://proxy.corp:3128");
  desktop_.gsettings["org.gnome.system.proxy.https|host"] = "'::1'";
  desktop_.gsettings["org.gnome.system.proxy.https|port"] = "+8443";
  EXPECT_EQ(desktop_proxy_url(desktop_, "https").value(), "http://[::1]:8443");
  desktop_.gsettings["org.gnome.system.proxy.http|port"] = "70000";
  EXPECT_EQ(desktop_proxy_url(desktop_, "http").value(), std::nullopt);
  desktop_.gsettings["org.gnome.system.proxy|mode"] = "'auto'";
  EXPECT_EQ(desktop_proxy_url(desktop_, "https").value(), std::nullopt);

  desktop_.env["XDG_CURRENT_DESKTOP"] = "ubuntu:KDE";
  desktop_.env["XDG_CONFIG_HOME"] = "/c";
  desktop_.files["/c/kioslaverc"] =
      "[Proxy Settings]\nProxyType=1\nhttpProxy=http://10.0.0.1 8080\n";
  EXPECT_EQ(desktop_proxy_url(desktop_, "https").value(), "http://10.0.0.1:8080");
}

TEST_F(SystemProxySwitch, EnablingTwiceIsRefusedAndRestoringPutsBackEveryKey) {
  ASSERT_TRUE(enable_system_proxy(desktop_, record_, 7897));
  EXPECT_EQ(desktop_.gsettings["org.gnome.system.proxy|mode"], "'manual'");
  EXPECT_EQ(desktop_.gsettings["org.gnome.system.proxy.http|host"], "'127.0.0.1'");
  EXPECT_EQ(enable_system_proxy(desktop_, record_, 7897).error().message(),
            "存在未恢复的系统代理，请先关闭系统代理或重新启动客户端");
  EXPECT_TRUE(system_proxy_active(desktop_, record_).value());
  EXPECT_TRUE(restore_system_proxy(desktop_, record_).value());
  EXPECT_EQ(desktop_.gsettings, original_);
  EXPECT_FALSE(desktop_.files.contains(record_));
  EXPECT_FALSE(restore_system_proxy(desktop_, record_).value());
}

TEST_F(SystemProxySwitch, TheUsersOwnChangesWin) {
  ASSERT_TRUE(enable_system_proxy(desktop_, record_, 7897));
  desktop_.gsettings["org.gnome.system.proxy|ignore-hosts"] = "['corp.example']";
  EXPECT_TRUE(system_proxy_active(desktop_, record_).value());
  EXPECT_TRUE(restore_system_proxy(desktop_, record_).value());
  std::map<std::string, std::string> expected = original_;
  expected["org.gnome.system.proxy|ignore-hosts"] = "['corp.example']";
  EXPECT_EQ(desktop_.gsettings, expected);

  ASSERT_TRUE(enable_system_proxy(desktop_, record_, 7897));
  desktop_.gsettings["org.gnome.system.proxy|mode"] = "'auto'";  // the user's own choice
  EXPECT_FALSE(system_proxy_active(desktop_, record_).value());
  EXPECT_FALSE(restore_system_proxy(desktop_, record_).value());
  EXPECT_EQ(desktop_.gsettings["org.gnome.system.proxy|mode"], "'auto'");
  EXPECT_FALSE(desktop_.files.contains(record_));
}

TEST_F(SystemProxySwitch, RefusalsLeaveTheDesktopAlone) {
  EXPECT_EQ(enable_system_proxy(desktop_, record_, 0).error().message(), "代理端口无效");
  desktop_.env["XDG_CURRENT_DESKTOP"] = "GNOME:cosmic";
  EXPECT_EQ(enable_system_proxy(desktop_, record_, 7897).error().message(),
            "COSMIC 桌面暂不支持系统代理，请使用 TUN 或在应用中配置代理");
  EXPECT_EQ(desktop_.gsettings, original_);
  EXPECT_TRUE(desktop_.files.empty());
  desktop_.files[record_] = "{\"original\":";
  auto broken = restore_system_proxy(desktop_, record_);
  EXPECT_EQ(broken.error().message(), "代理恢复记录损坏");
  EXPECT_TRUE(desktop_.files.contains(record_));
}

}  // namespace
}  // namespace vantrell::runtime::test
