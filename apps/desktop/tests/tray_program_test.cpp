// The tray of the real `vantrell` on a private session bus with a fake
// StatusNotifierWatcher: the item registers, a tray host finds the
// program's entries in its menu, "Show window" opens the window and "Quit"
// ends the program; the start-up record keeps the tray's start-up.

#include "client-core/codec/json.hpp"
#include "desktop_run.hpp"
#include "fake_tray_host.hpp"
#include "private_bus.hpp"

namespace vantrell::desktop::testing {
namespace {

using vantrell::testing::FakeService;
using vantrell::testing::FakeWatcher;
using vantrell::testing::find_label;
using vantrell::testing::MenuNode;
using vantrell::testing::PrivateBus;

std::vector<std::string> top_labels(const MenuNode& menu) {
  std::vector<std::string> labels;
  for (const MenuNode& entry : menu.children)
    labels.push_back(entry.label);
  return labels;
}

// The tray fields of the start-up record's host state, once it has them.
std::optional<core::JsonValue> record_status(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return std::nullopt;
  auto record = core::parse_json_value(vantrell::testing::read_text(path));
  if (!record || !record->is_object()) return std::nullopt;
  const core::JsonValue* status = record->find("status");
  if (status == nullptr || !status->is_object()) return std::nullopt;
  return *status;
}

class ProgramTray : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start"; }
  void TearDown() override {
    program.reset();
    EXPECT_EQ(install.log_text().find("Sanitizer"), std::string::npos);
    if (HasFailure()) std::cerr << "vantrell's standard error:\n" << install.log_text() << "\n";
  }

  std::unique_ptr<DesktopProcess> start(const std::vector<std::string>& args) {
    return install.start(args, {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
  }

  PrivateBus bus;
  DesktopInstall install;
  RelayServer relays{install.socket()};
  std::unique_ptr<DesktopProcess> program;
};

TEST_F(ProgramTray, RegistersItsItemWithTheProgramsMenuAndQuitsFromIt) {
  FakeWatcher watcher(bus.address(), true);
  ASSERT_TRUE(watcher.owned());
  program = start({"--background"});
  ASSERT_TRUE(wait_for([&] { return !watcher.items().empty(); })) << "the item registered";
  const std::string item = watcher.items().front();
  FakeService host(bus.address());

  const auto title = vantrell::testing::item_property(host, item, "Title");
  ASSERT_TRUE(title);
  EXPECT_STREQ(g_variant_get_string(title.get(), nullptr), "Vantrell");
  MenuNode menu = vantrell::testing::menu_layout(host, item);
  EXPECT_EQ(top_labels(menu),
            (std::vector<std::string>{"Show window", "Routing mode", "Proxy mode", "Nodes",
                                      "Tray speed display is off", "Quit"}));
  ASSERT_NE(find_label(menu, "Rule mode"), nullptr);
  ASSERT_NE(find_label(menu, "Load node menu"), nullptr);

  // The start-up record shows the tray that came up.
  const auto record = install.data() / "desktop-startup.json";
  ASSERT_TRUE(wait_for([&] {
    const auto status = record_status(record);
    return status && status->find("tray_state")->as_string() == "created";
  }));
  const core::JsonValue tray = *record_status(record)->find("tray_initialization");
  EXPECT_EQ(tray.find("state")->as_string(), "created");
  EXPECT_TRUE(tray.find("complete")->as_bool());
  EXPECT_EQ(tray.find("timeout_ms")->as_unsigned(), 240000u) << "started with --background";
  EXPECT_TRUE(record_status(record)->find("tray_error")->is_null());

  // Started in the background, the window opens from the tray.
  EXPECT_FALSE(relays.accept(std::chrono::milliseconds(0)).has_value());
  vantrell::testing::click_menu(host, item, find_label(menu, "Show window")->id);
  auto ui = relays.accept();
  ASSERT_TRUE(ui.has_value()) << "the window opened";
  EXPECT_TRUE(ui->next_host_of<hm::Init>());

  // Quit ends the program cleanly and takes the item off the bus.
  vantrell::testing::click_menu(host, item, find_label(menu, "Quit")->id);
  EXPECT_EQ(program->wait_exit(), 0);
  EXPECT_TRUE(wait_for([&] { return !vantrell::testing::name_has_owner(host, item); }));
}

TEST_F(ProgramTray, ATrayThatComesUpLetsTheClosedWindowGoToTheTray) {
  // No tray host yet: the first close waits for the tray.
  FakeWatcher watcher(bus.address(), false);
  program = start({});
  auto ui = relays.accept();
  ASSERT_TRUE(ui.has_value());
  ASSERT_TRUE(ui->next_host_of<hm::Init>());
  um::Hello hello;
  hello.metrics.width = 950.0f;
  hello.metrics.height = 700.0f;
  ASSERT_TRUE(ui->send(hello));
  ASSERT_TRUE(ui->send(um::WindowClosed{}));
  // The tray host arrives: the deferred close hides the window instead of
  // quitting.
  watcher.set_host(true);
  EXPECT_TRUE(ui->next_window_command<wc::Close>()) << "the window went to the tray";
  ASSERT_TRUE(wait_for([&] { return !watcher.items().empty(); }));
  EXPECT_FALSE(program->wait_exit(std::chrono::milliseconds(0)).has_value()) << "still running";
  program->signal(SIGTERM);
  EXPECT_EQ(program->wait_exit(), 0);
}

}  // namespace
}  // namespace vantrell::desktop::testing
