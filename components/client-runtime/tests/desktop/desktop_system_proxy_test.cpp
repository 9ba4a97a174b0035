// The system proxy on real desktop settings: GIO's GSettings with the
// keyfile backend and the installed org.gnome.system.proxy schemas, a real
// kioslaverc in a temporary configuration directory, and a private session
// bus on which the KIO reparse signal is watched. Switching on and off,
// the restore record, and a crash at every step of a switch (every desktop
// or file operation from that step on failing) followed by the next open,
// which must give the user's settings back exactly.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include <gio/gio.h>

#include "client-runtime/engine/open.hpp"
#include "client-runtime/platform/session_bus.hpp"
#include "client-runtime/platform/system_proxy.hpp"
#include "engine_harness.hpp"
#include "private_bus.hpp"

namespace vantrell::runtime::test {
namespace {

namespace fs = std::filesystem;

constexpr std::uint16_t kPort = 7897;

// GSettings on a keyfile under a temporary XDG_CONFIG_HOME and a private
// session bus, for the whole program: both are fixed at GLib's first use.
class DesktopEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    root_ = std::make_unique<testing::TempDir>();
    ::setenv("GSETTINGS_BACKEND", "keyfile", 1);
    ::setenv("XDG_CONFIG_HOME", (root_->path() / "config").c_str(), 1);
    ::unsetenv("XDG_CURRENT_DESKTOP");
    fs::create_directories(root_->path() / "config");
    bus_ = std::make_unique<testing::PrivateBus>();
    if (!bus_->address().empty()) ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_->address().c_str(), 1);
  }
  void TearDown() override {
    bus_.reset();
    root_.reset();
  }
  static std::string bus_address() { return bus_ ? bus_->address() : std::string(); }
  static fs::path config_dir() { return root_->path() / "config"; }

 private:
  static inline std::unique_ptr<testing::TempDir> root_;
  static inline std::unique_ptr<testing::PrivateBus> bus_;
};

[[maybe_unused]] const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new DesktopEnvironment);

// The real desktop as KDE sees it.
class KdeDesktop final : public ProxyDesktop {
 public:
  std::optional<std::string> environment(const char* name) override {
    if (std::string_view(name) == "XDG_CURRENT_DESKTOP") return "KDE";
    return real_->environment(name);
  }
  core::Result<std::string> gsettings_call(std::string_view o, std::string_view s,
                                           std::string_view k,
                                           std::optional<std::string_view> v) override {
    return real_->gsettings_call(o, s, k, v);
  }
  void gsettings_sync() override { real_->gsettings_sync(); }
  core::Result<void> notify_kio_reparse() override { return real_->notify_kio_reparse(); }
  bool file_exists(const fs::path& p) override { return real_->file_exists(p); }
  core::Result<std::optional<std::string>> read_file(const fs::path& p) override {
    return real_->read_file(p);
  }
  core::Result<void> write_file(const fs::path& p, std::string_view b) override {
    return real_->write_file(p, b);
  }
  core::Result<void> remove_file(const fs::path& p) override { return real_->remove_file(p); }

 private:
  std::shared_ptr<ProxyDesktop> real_ = system_proxy_desktop();
};

// A program that dies at its `crash_at`-th change of the desktop or of a
// file: that change and everything after it fail, reads included.
class CrashingDesktop final : public ProxyDesktop {
 public:
  CrashingDesktop(ProxyDesktop& base, int crash_at) : base_(base), crash_at_(crash_at) {}
  bool crashed() const { return crashed_; }

  std::optional<std::string> environment(const char* name) override {
    return base_.environment(name);
  }
  core::Result<std::string> gsettings_call(std::string_view o, std::string_view s,
                                           std::string_view k,
                                           std::optional<std::string_view> v) override {
    if (o == "set" && !step()) return dead();
    if (crashed_) return dead();
    return base_.gsettings_call(o, s, k, v);
  }
  void gsettings_sync() override {
    if (step()) base_.gsettings_sync();
  }
  core::Result<void> notify_kio_reparse() override {
    if (!step()) return dead();
    return base_.notify_kio_reparse();
  }
  bool file_exists(const fs::path& p) override { return base_.file_exists(p); }
  core::Result<std::optional<std::string>> read_file(const fs::path& p) override {
    if (crashed_) return dead();
    return base_.read_file(p);
  }
  core::Result<void> write_file(const fs::path& p, std::string_view b) override {
    if (!step()) return dead();
    return base_.write_file(p, b);
  }
  core::Result<void> remove_file(const fs::path& p) override {
    if (!step()) return dead();
    return base_.remove_file(p);
  }

 private:
  bool step() {
    if (!crashed_ && ++steps_ == crash_at_) crashed_ = true;
    return !crashed_;
  }
  static std::unexpected<core::Error> dead() { return core::fail("进程已结束"); }

  ProxyDesktop& base_;
  int crash_at_;
  int steps_ = 0;
  bool crashed_ = false;
};

// Watches reparseSlaveConfiguration on a connection of its own.
class KioSignalWatch {
 public:
  KioSignalWatch() : context_(g_main_context_new()) {
    g_main_context_push_thread_default(context_);
    auto opened = open_bus_connection(DesktopEnvironment::bus_address());
    if (opened) {
      connection_ = opened->release();
      g_dbus_connection_signal_subscribe(connection_, nullptr, "org.kde.KIO.Scheduler",
                                         "reparseSlaveConfiguration", "/KIO/Scheduler", nullptr,
                                         G_DBUS_SIGNAL_FLAGS_NONE, &KioSignalWatch::on_signal, this,
                                         nullptr);
      // A round trip: the bus has taken the match rule before anybody signals.
      GVariantPtr id(g_dbus_connection_call_sync(
          connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "GetId", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
    }
    g_main_context_pop_thread_default(context_);
  }
  ~KioSignalWatch() {
    if (connection_) {
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
    }
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_unref(context_);
  }
  bool connected() const { return connection_ != nullptr; }
  // Waits until `count` signals have arrived (false after the patience).
  bool wait_for(int count) {
    return testing::wait_for([&] {
      while (g_main_context_iteration(context_, FALSE)) {
      }
      return seen_ >= count;
    });
  }
  int seen() {
    while (g_main_context_iteration(context_, FALSE)) {
    }
    return seen_;
  }

 private:
  static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant* parameters, gpointer self) {
    if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(s)")))
      ++static_cast<KioSignalWatch*>(self)->seen_;
  }

  GMainContext* context_;
  GDBusConnection* connection_ = nullptr;
  int seen_ = 0;
};

// The user's settings before the program touches anything.
const ProxySettings kGnomeUser = {
    {"org.gnome.system.proxy|mode", "'manual'"},
    {"org.gnome.system.proxy.http|host", "'proxy.corp.example'"},
    {"org.gnome.system.proxy.http|port", "3128"},
    {"org.gnome.system.proxy.https|host", "'secure.corp.example'"},
    {"org.gnome.system.proxy.https|port", "3129"},
    {"org.gnome.system.proxy.socks|host", "''"},
    {"org.gnome.system.proxy.socks|port", "0"},
    {"org.gnome.system.proxy|ignore-hosts", "['localhost', '*.corp.example']"},
    {"org.gnome.system.proxy|use-same-proxy", "true"}};

const std::string kKdeUserFile =
    "[General]\nStartup=1\n\n[Proxy Settings]\n# set by the user\nProxyType=0\n"
    "httpProxy=http://proxy.corp.example 3128\nAuthMode=0\n";

class DesktopProxy : public EngineHarness {
 protected:
  void SetUp() override {
    if (std::getenv("VANTRELL_SCHEMALESS_CHILD")) return;
    ASSERT_FALSE(DesktopEnvironment::bus_address().empty()) << "dbus-daemon did not start";
    ASSERT_TRUE(apply_proxy_restore_record(gnome_, kGnomeUser));
    testing::write_text(kioslaverc(), kKdeUserFile);
  }

  fs::path record() const { return data() / "system-proxy.json"; }
  static fs::path kioslaverc() { return DesktopEnvironment::config_dir() / "kioslaverc"; }
  static fs::path keyfile() {
    return DesktopEnvironment::config_dir() / "glib-2.0" / "settings" / "keyfile";
  }
  ProxySettings gnome_now() { return read_desktop_proxy_settings(gnome_).value(); }

  // The next start of the program on this data directory.
  std::vector<std::string> open_again(std::shared_ptr<ProxyDesktop> desktop) {
    EngineOptions o = options();
    o.system_proxy = desktop_system_proxy(std::move(desktop));
    engine_ = open_engine(std::move(o)).value();
    std::vector<std::string> lines = log();
    engine_.reset();
    return lines;
  }

  std::shared_ptr<ProxyDesktop> gnome_shared_ = system_proxy_desktop();
  ProxyDesktop& gnome_ = *gnome_shared_;
  std::shared_ptr<KdeDesktop> kde_ = std::make_shared<KdeDesktop>();
};

TEST_F(DesktopProxy, GnomeOnAndOff) {
  auto platform = desktop_system_proxy();
  ASSERT_TRUE(platform->enable(record(), kPort));
  ProxySettings on = gnome_now();
  EXPECT_EQ(on, gnome_proxy_values(kPort));
  // What the keyfile backend stored, as GNOME's own tools would read it.
  const std::string stored = testing::read_text(keyfile());
  EXPECT_THAT(stored, ::testing::HasSubstr("[system/proxy]"));
  EXPECT_THAT(stored, ::testing::HasSubstr("mode='manual'"));
  EXPECT_THAT(stored, ::testing::HasSubstr("[system/proxy/https]"));
  EXPECT_THAT(stored, ::testing::HasSubstr("port=7897"));
  // The record holds what the user had.
  ProxyRestoreRecord saved = read_proxy_restore_record(testing::read_text(record())).value();
  EXPECT_EQ(saved.original, kGnomeUser);
  EXPECT_EQ(saved.owned, gnome_proxy_values(kPort));
  EXPECT_TRUE(platform->active(record()).value());
  EXPECT_EQ(desktop_proxy_lookup()("https").value(), "http://127.0.0.1:7897");

  EXPECT_TRUE(platform->restore(record()).value());
  EXPECT_EQ(gnome_now(), kGnomeUser);
  EXPECT_FALSE(fs::exists(record()));
  EXPECT_FALSE(platform->active(record()).value());
  EXPECT_EQ(desktop_proxy_lookup()("https").value(), "http://secure.corp.example:3129");
}

TEST_F(DesktopProxy, KdeOnAndOffWithTheReparseSignal) {
  KioSignalWatch watch;
  ASSERT_TRUE(watch.connected());
  auto platform = desktop_system_proxy(kde_);
  ASSERT_TRUE(platform->enable(record(), kPort));
  EXPECT_EQ(testing::read_text(kioslaverc()),
            "[General]\nStartup=1\n\n[Proxy Settings]\n# set by the user\nAuthMode=0\n"
            "NoProxyFor=localhost,127.0.0.0/8,::1\nProxyType=1\nReversedException=false\n"
            "ftpProxy=http://127.0.0.1 7897\nhttpProxy=http://127.0.0.1 7897\n"
            "httpsProxy=http://127.0.0.1 7897\nsocksProxy=socks://127.0.0.1 7897\n");
  // Once before the file is written, once after.
  EXPECT_TRUE(watch.wait_for(2));
  ProxyRestoreRecord saved = read_proxy_restore_record(testing::read_text(record())).value();
  EXPECT_EQ(saved.owned, kde_proxy_values(kPort));
  EXPECT_EQ(saved.original.at("kde|httpProxy"), ProxyValue("http://proxy.corp.example 3128"));
  EXPECT_EQ(saved.original.at("kde|socksProxy"), std::nullopt);
  EXPECT_EQ(desktop_proxy_lookup(kde_)("http").value(), "http://127.0.0.1:7897");

  EXPECT_TRUE(platform->restore(record()).value());
  EXPECT_TRUE(watch.wait_for(4));
  EXPECT_EQ(parse_kde_proxy_section(testing::read_text(kioslaverc())),
            parse_kde_proxy_section(kKdeUserFile));
  EXPECT_FALSE(fs::exists(record()));
  // GNOME's settings were never touched on KDE.
  EXPECT_EQ(gnome_now(), kGnomeUser);
}

TEST_F(DesktopProxy, AnUnsupportedDesktopIsToldSo) {
  class Cosmic final : public ProxyDesktop {
   public:
    std::optional<std::string> environment(const char*) override { return "COSMIC"; }
    core::Result<std::string> gsettings_call(std::string_view, std::string_view, std::string_view,
                                             std::optional<std::string_view>) override {
      return core::fail("unexpected");
    }
    void gsettings_sync() override {}
    core::Result<void> notify_kio_reparse() override { return core::fail("unexpected"); }
    bool file_exists(const fs::path& p) override { return fs::exists(p); }
    core::Result<std::optional<std::string>> read_file(const fs::path&) override {
      return core::fail("unexpected");
    }
    core::Result<void> write_file(const fs::path&, std::string_view) override {
      return core::fail("unexpected");
    }
    core::Result<void> remove_file(const fs::path&) override { return core::fail("unexpected"); }
  };
  auto platform = desktop_system_proxy(std::make_shared<Cosmic>());
  EXPECT_EQ(platform->supported().error().message(),
            "COSMIC 桌面暂不支持系统代理，请使用 TUN 或在应用中配置代理");
  EXPECT_EQ(platform->enable(record(), kPort).error().message(),
            "COSMIC 桌面暂不支持系统代理，请使用 TUN 或在应用中配置代理");
  EXPECT_FALSE(fs::exists(record()));
}

// A desktop without GNOME's proxy schemas (a bare window manager): the
// program is run again with only a schema of its own in sight.
TEST_F(DesktopProxy, ADesktopWithoutTheGnomeSchemaIsToldSo) {
  if (std::getenv("VANTRELL_SCHEMALESS_CHILD")) {
    auto read = read_desktop_proxy_settings(gnome_);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message(), "当前桌面缺少代理设置 schema：org.gnome.system.proxy");
    return;
  }
  const fs::path schemas = dir_.path() / "schemas";
  fs::create_directories(schemas);
  testing::write_text(schemas / "org.example.other.gschema.xml",
                      "<schemalist><schema id=\"org.example.other\" path=\"/org/example/other/\">"
                      "<key name=\"x\" type=\"b\"><default>false</default></key>"
                      "</schema></schemalist>\n");
  testing::RunResult compiled =
      testing::run_to_end("/usr/bin/glib-compile-schemas", {schemas.string()});
  ASSERT_EQ(compiled.status.code, 0) << compiled.err;
  char self[4096] = {};
  ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
  testing::RunResult child = testing::run_to_end(
      "/usr/bin/env", {"VANTRELL_SCHEMALESS_CHILD=1", "GSETTINGS_SCHEMA_DIR=" + schemas.string(),
                       "XDG_DATA_DIRS=" + (dir_.path() / "none").string(), self,
                       "--gtest_filter=DesktopProxy.ADesktopWithoutTheGnomeSchemaIsToldSo"});
  EXPECT_EQ(child.status.code, 0) << child.out << child.err;
  EXPECT_THAT(child.out, ::testing::HasSubstr("[  PASSED  ] 1 test"));
}

// Every step of switching on, interrupted: the next open leaves the user's
// settings exactly as they were, and no record behind.
TEST_F(DesktopProxy, ACrashWhileSwitchingOnIsRepairedAtTheNextOpen) {
  struct Desktop {
    const char* name;
    std::function<ProxySettings()> now;
    std::shared_ptr<ProxyDesktop> desktop;
  };
  const std::vector<Desktop> desktops = {
      {"gnome", [&] { return gnome_now(); }, gnome_shared_},
      {"kde", [&] { return read_kde_proxy_settings(*kde_).value(); }, kde_}};
  for (const Desktop& d : desktops) {
    const ProxySettings before = d.now();
    int crash_at = 1;
    for (;; ++crash_at) {
      SCOPED_TRACE(fmt::format("{}: crash at step {}", d.name, crash_at));
      CrashingDesktop dying(*d.desktop, crash_at);
      core::Result<void> enabled = enable_system_proxy(dying, record(), kPort);
      if (!dying.crashed()) {
        ASSERT_TRUE(enabled) << enabled.error().chain_text();
        break;
      }
      EXPECT_FALSE(enabled);
      const bool changed = d.now() != before;
      std::vector<std::string> lines = open_again(d.desktop);
      EXPECT_EQ(d.now(), before);
      EXPECT_FALSE(fs::exists(record()));
      EXPECT_EQ(std::count(lines.begin(), lines.end(), "[客户端] 已恢复上次运行遗留的系统代理"),
                changed ? 1 : 0);
    }
    // The record, every desktop change and the sync or signals were steps.
    EXPECT_GT(crash_at, 3);
    // Switched on completely: the next open switches it off again.
    EXPECT_NE(d.now(), before);
    std::vector<std::string> lines = open_again(d.desktop);
    EXPECT_EQ(d.now(), before);
    EXPECT_FALSE(fs::exists(record()));
    EXPECT_THAT(lines, ::testing::Contains("[客户端] 已恢复上次运行遗留的系统代理"));
  }
}

TEST_F(DesktopProxy, ACrashWhileSwitchingOffIsRepairedAtTheNextOpen) {
  for (std::shared_ptr<ProxyDesktop> desktop :
       {gnome_shared_, std::shared_ptr<ProxyDesktop>(kde_)}) {
    const ProxySettings before = read_desktop_proxy_settings(*desktop).value();
    for (int crash_at = 1;; ++crash_at) {
      SCOPED_TRACE(fmt::format("crash at step {}", crash_at));
      ASSERT_TRUE(enable_system_proxy(*desktop, record(), kPort));
      CrashingDesktop dying(*desktop, crash_at);
      core::Result<bool> restored = restore_system_proxy(dying, record());
      if (!dying.crashed()) {
        EXPECT_TRUE(restored.value());
        EXPECT_EQ(read_desktop_proxy_settings(*desktop).value(), before);
        break;
      }
      open_again(desktop);
      EXPECT_EQ(read_desktop_proxy_settings(*desktop).value(), before);
      EXPECT_FALSE(fs::exists(record()));
    }
  }
}

}  // namespace
}  // namespace vantrell::runtime::test
