// The desktop portal on a private session bus: the colour scheme read and
// followed through Settings, and files picked through FileChooser with its
// Request and Response.

#include <gtest/gtest.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <mutex>

#include "desktop-shell/portal/color_scheme.hpp"
#include "desktop-shell/portal/file_chooser.hpp"
#include "desktop-shell/shell/desktop_shell.hpp"
#include "private_bus.hpp"
#include "run_task.hpp"

namespace vantrell::shell {
namespace {

using runtime::GVariantPtr;
using testing::FakeService;
using testing::PrivateBus;
using testing::wait_for;

constexpr char kPath[] = "/org/freedesktop/portal/desktop";
constexpr char kPortalXml[] = R"xml(<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="ReadAll">
      <arg name="namespaces" type="as" direction="in"/>
      <arg name="value" type="a{sa{sv}}" direction="out"/>
    </method>
    <signal name="SettingChanged">
      <arg name="namespace" type="s"/><arg name="key" type="s"/><arg name="value" type="v"/>
    </signal>
  </interface>
  <interface name="org.freedesktop.portal.FileChooser">
    <method name="OpenFile">
      <arg name="parent_window" type="s" direction="in"/>
      <arg name="title" type="s" direction="in"/>
      <arg name="options" type="a{sv}" direction="in"/>
      <arg name="handle" type="o" direction="out"/>
    </method>
  </interface>
</node>)xml";
constexpr char kRequestXml[] = R"xml(<node>
  <interface name="org.freedesktop.portal.Request">
    <method name="Close"/>
    <signal name="Response"><arg name="response" type="u"/><arg name="results" type="a{sv}"/></signal>
  </interface>
</node>)xml";

// What the fake portal does when OpenFile comes.
struct ChooserScript {
  bool wrong_path = false;
  bool respond = true;
  guint32 code = 0;
  std::function<GVariant*()> results{};  // a{sv}
};

class FakePortal {
 public:
  explicit FakePortal(const std::string& address) : service_(address) {
    service_.export_object(kPath, kPortalXml,
                           [this](const std::string&, const std::string& method,
                                  GVariant* parameters, GDBusMethodInvocation* invocation) {
                             if (method == "ReadAll") return read_all(invocation);
                             open_file(parameters, invocation);
                           });
    owned_ = service_.own_name("org.freedesktop.portal.Desktop");
  }

  bool owned() const { return owned_; }
  void set_settings(std::function<GVariant*()> make) {
    std::lock_guard lock(mutex_);
    settings_ = std::move(make);
  }
  void set_chooser(ChooserScript script) {
    std::lock_guard lock(mutex_);
    chooser_ = std::move(script);
  }
  void changed(const char* name_space, const char* key, GVariant* value) {
    service_.emit(kPath, "org.freedesktop.portal.Settings", "SettingChanged",
                  g_variant_new("(ssv)", name_space, key, value));
  }
  std::string last_title() const {
    std::lock_guard lock(mutex_);
    return title_;
  }
  std::string last_options() const {
    std::lock_guard lock(mutex_);
    return options_;
  }
  int closes() const {
    std::lock_guard lock(mutex_);
    return closes_;
  }
  // The unique name of the connection that asked for the last chooser.
  std::string last_sender() const {
    std::lock_guard lock(mutex_);
    return sender_;
  }
  bool on_bus(const std::string& name) {
    GVariantPtr reply =
        service_.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                      "NameHasOwner", g_variant_new("(s)", name.c_str()));
    gboolean owned = FALSE;
    if (reply) g_variant_get(reply.get(), "(b)", &owned);
    return owned;
  }

 private:
  void read_all(GDBusMethodInvocation* invocation) {
    std::lock_guard lock(mutex_);
    g_dbus_method_invocation_return_value(
        invocation,
        g_variant_new(
            "(@a{sa{sv}})",
            settings_ ? settings_() : g_variant_new_array(G_VARIANT_TYPE("{sa{sv}}"), nullptr, 0)));
  }

  void open_file(GVariant* parameters, GDBusMethodInvocation* invocation) {
    std::lock_guard lock(mutex_);
    const char* title = nullptr;
    GVariant* options = nullptr;
    g_variant_get(parameters, "(&s&s@a{sv})", nullptr, &title, &options);
    title_ = title;
    runtime::GCharPtr printed(g_variant_print(options, FALSE));
    options_ = printed.get();
    const char* token = nullptr;
    g_variant_lookup(options, "handle_token", "&s", &token);
    const std::string sender = g_dbus_method_invocation_get_sender(invocation);
    sender_ = sender;
    std::string path = portal_request_path(sender, token ? token : "");
    g_variant_unref(options);
    if (chooser_.wrong_path) path += "x";
    // Each request is an object of its own, closed through Close.
    service_.export_object(
        path, kRequestXml,
        [this](const std::string&, const std::string&, GVariant*, GDBusMethodInvocation* close) {
          ++closes_;
          g_dbus_method_invocation_return_value(close, nullptr);
        });
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", path.c_str()));
    if (chooser_.respond)
      service_.emit(path, "org.freedesktop.portal.Request", "Response",
                    g_variant_new("(u@a{sv})", chooser_.code,
                                  chooser_.results
                                      ? chooser_.results()
                                      : g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)));
  }

  FakeService service_;
  mutable std::recursive_mutex mutex_;
  std::function<GVariant*()> settings_;
  ChooserScript chooser_;
  std::string title_;
  std::string options_;
  std::string sender_;
  int closes_ = 0;
  bool owned_ = false;
};

GVariant* appearance(GVariant* scheme) {
  GVariantBuilder inner;
  g_variant_builder_init(&inner, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&inner, "{sv}", "color-scheme", scheme);
  GVariantBuilder outer;
  g_variant_builder_init(&outer, G_VARIANT_TYPE("a{sa{sv}}"));
  g_variant_builder_add(&outer, "{s@a{sv}}", "org.freedesktop.appearance",
                        g_variant_builder_end(&inner));
  return g_variant_builder_end(&outer);
}

GVariant* uris(std::vector<const char*> list) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&b, "{sv}", "uris",
                        g_variant_new_strv(list.data(), static_cast<gssize>(list.size())));
  return g_variant_builder_end(&b);
}

class Sink {
 public:
  DarkSink sink() {
    return [this](bool dark) {
      std::lock_guard lock(mutex_);
      seen_.push_back(dark);
    };
  }
  std::vector<bool> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<bool> seen_;
};

class PortalOnBus : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    ASSERT_TRUE(portal.owned());
  }

  FileChooserResult choose(FileChooserRequest request,
                           std::chrono::milliseconds limit = std::chrono::seconds(600)) {
    boost::asio::io_context io;
    FileChooserOptions options{bus.address(), limit};
    return testing::run_task(io, open_file_chooser(thread, request, std::move(options)));
  }

  PrivateBus bus;
  FakePortal portal{bus.address()};
  runtime::GlibThread thread;
};

TEST_F(PortalOnBus, TheColourSchemeIsReadAndFollowed) {
  portal.set_settings([] { return appearance(g_variant_new_uint32(1)); });
  Sink sink;
  ColorSchemeWatcher watcher(thread, sink.sink(), {bus.address(), std::chrono::seconds(30)});
  ASSERT_TRUE(wait_for([&] { return sink.seen().size() == 1; }));
  EXPECT_EQ(sink.seen(), std::vector<bool>{true});

  portal.changed("org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(0));
  portal.changed("org.freedesktop.appearance", "accent-color", g_variant_new_uint32(1));
  portal.changed("org.freedesktop.Appearance", "color-scheme", g_variant_new_uint32(1));
  portal.changed("org.freedesktop.appearance", "color-scheme", g_variant_new_int32(1));
  portal.changed("org.freedesktop.appearance", "color-scheme", g_variant_new_string("dark"));
  portal.changed("org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(2));
  portal.changed("org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(1));
  portal.changed("org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(1));
  ASSERT_TRUE(wait_for([&] { return sink.seen().size() == 5; }));
  EXPECT_EQ(sink.seen(), (std::vector<bool>{true, false, false, true, true}));
}

TEST_F(PortalOnBus, AMissingSettingSendsNothingUntilItChanges) {
  Sink sink;
  ColorSchemeWatcher watcher(thread, sink.sink(), {bus.address(), std::chrono::seconds(30)});
  // The read is answered before the signal is sent: the same connection
  // orders the reply and the signal.
  portal.set_settings([] { return appearance(g_variant_new_int32(1)); });
  ASSERT_TRUE(wait_for([&] {
    portal.changed("org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(1));
    return !sink.seen().empty();
  }));
  for (bool dark : sink.seen())
    EXPECT_TRUE(dark);
}

TEST_F(PortalOnBus, WithoutAPortalTheWatcherRetriesSilently) {
  Sink sink;
  PrivateBus empty;
  ColorSchemeWatcher watcher(thread, sink.sink(), {empty.address(), std::chrono::milliseconds(50)});
  // A portal that appears later is read by the next run.
  FakePortal late(empty.address());
  late.set_settings([] { return appearance(g_variant_new_uint32(1)); });
  ASSERT_TRUE(wait_for([&] { return !sink.seen().empty(); }));
  EXPECT_TRUE(sink.seen().front());
}

TEST_F(PortalOnBus, APickedFileComesBackAsItsLocalPath) {
  portal.set_chooser({.results = [] {
    return uris({"file:///home/user/My%20Subs/a.yaml", "file:///tmp/second.yaml"});
  }});
  const auto result =
      choose({core::Language::english, ChooserPurpose::subscription_yaml, /*target=*/true});
  if (auto* failed = std::get_if<chooser_outcome::PickerFailed>(&result.outcome))
    ADD_FAILURE() << failed->message;
  EXPECT_EQ(result,
            (FileChooserResult{chooser_outcome::Picked{"/home/user/My Subs/a.yaml"}, true}));
  EXPECT_EQ(portal.last_title(), "Select subscription YAML file");
  const std::string options = portal.last_options();
  EXPECT_NE(options.find("'multiple': <false>"), std::string::npos) << options;
  EXPECT_NE(options.find("'directory': <false>"), std::string::npos) << options;
  EXPECT_NE(options.find("'handle_token': <'vantrell"), std::string::npos) << options;
}

struct ChooserCase {
  const char* name;
  ChooserScript script;
  FileChooserOutcome outcome;
};

class ChooserOutcomes : public PortalOnBus, public ::testing::WithParamInterface<ChooserCase> {};

TEST_P(ChooserOutcomes, EndInOneResult) {
  portal.set_chooser(GetParam().script);
  const auto result = choose({core::Language::english, ChooserPurpose::theme_pack, false});
  EXPECT_EQ(result.outcome, GetParam().outcome);
  EXPECT_FALSE(result.target);
}

std::string failed(const char* reason) {
  return file_chooser_failure_message(core::Language::english, reason);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChooserOutcomes,
    ::testing::Values(
        ChooserCase{"cancelled", {.code = 1}, chooser_outcome::Cancelled{}},
        ChooserCase{
            "failed", {.code = 2}, chooser_outcome::PickerFailed{failed("The file picker failed")}},
        ChooserCase{"other_path",
                    {.wrong_path = true, .respond = false},
                    chooser_outcome::PickerFailed{
                        failed("The system file picker returned an unexpected session path")}},
        ChooserCase{"no_uris",
                    {.code = 0},
                    chooser_outcome::PickerFailed{failed("The file picker did not return a path")}},
        ChooserCase{"empty_uris",
                    {.results = [] { return uris({}); }},
                    chooser_outcome::PickerFailed{failed("No file was selected")}},
        ChooserCase{"remote_file",
                    {.results = [] { return uris({"file://server/share/a.yaml"}); }},
                    chooser_outcome::PickerFailed{failed("Select a local file")}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PortalOnBus, ADialogLeftOpenIsClosedAfterTheLimit) {
  portal.set_chooser({.respond = false});
  const auto result = choose({core::Language::chinese, ChooserPurpose::theme_pack, false},
                             std::chrono::milliseconds(200));
  EXPECT_EQ(result.outcome,
            FileChooserOutcome(chooser_outcome::PickerFailed{
                "无法打开系统文件选择器：文件选择超时或桌面会话已结束；也可直接填写 YAML 路径。"}));
  EXPECT_EQ(portal.closes(), 1);
  EXPECT_EQ(portal.last_title(), "选择主题包");
}

// Ends once the portal was asked for a chooser.
boost::asio::awaitable<void> until_asked(const FakePortal& portal) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
  while (portal.last_sender().empty()) {
    timer.expires_after(std::chrono::milliseconds(10));
    co_await timer.async_wait(boost::asio::use_awaitable);
  }
}

boost::asio::awaitable<std::size_t> chooser_or_asked(const runtime::GlibThread& thread,
                                                     FileChooserOptions options,
                                                     const FakePortal& portal) {
  using namespace boost::asio::experimental::awaitable_operators;
  FileChooserRequest request{core::Language::english, ChooserPurpose::theme_pack, false};
  auto raced =
      co_await (open_file_chooser(thread, request, std::move(options)) || until_asked(portal));
  co_return raced.index();
}

TEST_F(PortalOnBus, ADroppedChooserLetsGoOfItsConnection) {
  portal.set_chooser({.respond = false});
  boost::asio::io_context io;
  // The dialog is open when the awaiting task gives up on it (shutdown).
  EXPECT_EQ(testing::run_task(
                io, chooser_or_asked(thread, {bus.address(), std::chrono::seconds(600)}, portal)),
            1u);
  const std::string sender = portal.last_sender();
  EXPECT_TRUE(wait_for([&] { return !portal.on_bus(sender); }));
  EXPECT_EQ(portal.closes(), 0);
  // The next chooser is not disturbed by what the first left behind.
  portal.set_chooser({.results = [] { return uris({"file:///tmp/next.vnl-theme"}); }});
  EXPECT_EQ(choose({core::Language::english, ChooserPurpose::theme_pack, false}).outcome,
            FileChooserOutcome(chooser_outcome::Picked{"/tmp/next.vnl-theme"}));
}

TEST_F(PortalOnBus, NoSessionBusFailsAtOnce) {
  boost::asio::io_context io;
  FileChooserRequest request{core::Language::english, ChooserPurpose::theme_pack, true};
  FileChooserOptions options{std::string("unix:path=/nonexistent/bus"), std::chrono::seconds(600)};
  const auto result = testing::run_task(io, open_file_chooser(thread, request, std::move(options)));
  ASSERT_TRUE(std::holds_alternative<chooser_outcome::PickerFailed>(result.outcome));
  const auto& message = std::get<chooser_outcome::PickerFailed>(result.outcome).message;
  EXPECT_TRUE(message.starts_with("Could not open the system file picker: ")) << message;
  EXPECT_TRUE(message.ends_with(". You can also enter the YAML path directly.")) << message;
  EXPECT_TRUE(result.target);
}

TEST_F(PortalOnBus, TheShellWatchesAndChoosesOnItsOwnThread) {
  portal.set_settings([] { return appearance(g_variant_new_uint32(1)); });
  portal.set_chooser({.results = [] { return uris({"file:///tmp/theme.vnl-theme"}); }});
  ShellOptions options;
  options.bus = bus.address();
  GlibDesktopShell shell(options);
  Sink sink;
  shell.watch_color_scheme(sink.sink());
  ASSERT_TRUE(wait_for([&] { return !sink.seen().empty(); }));
  shell.stop_color_scheme_watch();
  boost::asio::io_context io;
  FileChooserRequest request{core::Language::english, ChooserPurpose::theme_pack, false};
  EXPECT_EQ(testing::run_task(io, shell.choose_file(request)).outcome,
            FileChooserOutcome(chooser_outcome::Picked{"/tmp/theme.vnl-theme"}));
}

}  // namespace
}  // namespace vantrell::shell
