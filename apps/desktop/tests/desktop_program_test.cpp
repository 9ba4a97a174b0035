// The real `vantrell` with the UI relay in the UI's place: the first frames,
// the UI's messages and actions, single instance, a crashed UI, the window
// state and the start-up record.

#include <sys/file.h>

#include "client-core/codec/json.hpp"
#include "client-runtime/control/client.hpp"
#include "desktop_run.hpp"

namespace vantrell::desktop::testing {
namespace {

using vantrell::testing::read_text;
using vantrell::testing::write_text;

um::Hello accepted_hello() {
  um::Hello hello;
  hello.metrics.width = 950.0f;
  hello.metrics.height = 700.0f;
  return hello;
}

um::UserAction action(std::uint64_t serial, protocol::UiAction code, std::string id = {},
                      std::string value = {}) {
  um::UserAction a;
  a.serial = serial;
  a.code = code;
  a.id = std::move(id);
  a.value = std::move(value);
  return a;
}

core::JsonValue read_json(const std::filesystem::path& path) {
  auto value = core::parse_json_value(read_text(path));
  EXPECT_TRUE(value.has_value()) << path;
  return value.value_or(core::JsonValue());
}

class DesktopProgram : public ::testing::Test {
 protected:
  void TearDown() override {
    // The program ended (or is killed now): the sanitizers have had their say.
    program.reset();
    EXPECT_EQ(install.log_text().find("Sanitizer"), std::string::npos);
    if (HasFailure()) std::cerr << "vantrell's standard error:\n" << install.log_text() << "\n";
  }

  // Starts the program and takes its UI: the Init, then the accepted Hello.
  std::pair<RelayConnection, hm::Init> start_with_ui(const std::vector<std::string>& args = {}) {
    program = install.start(args);
    auto ui = relays.accept();
    EXPECT_TRUE(ui.has_value()) << "the UI was launched";
    if (!ui) throw std::runtime_error("no UI");
    auto init = ui->next_host_of<hm::Init>();
    EXPECT_TRUE(init.has_value());
    EXPECT_TRUE(ui->send(accepted_hello()));
    return {std::move(*ui), init.value_or(hm::Init{})};
  }

  DesktopInstall install;
  RelayServer relays{install.socket()};
  std::unique_ptr<DesktopProcess> program;
};

TEST_F(DesktopProgram, FirstFrameIsInitThenASnapshotAfterHello) {
  auto [ui, init] = start_with_ui();
  EXPECT_EQ(init.protocol, 27u);
  EXPECT_EQ(init.version, "0.7.5");
  EXPECT_EQ(init.language, "en");
  EXPECT_EQ(init.ui_instance, 1u);
  EXPECT_EQ(init.window_width, 950.0f);
  EXPECT_EQ(init.window_height, 700.0f);
  EXPECT_TRUE(init.launch_flag);
  ASSERT_TRUE(init.view.has_value());
  EXPECT_FALSE(init.view->position.has_value());
  EXPECT_FALSE(init.restore_view) << "a window being opened does not restore the view";

  const auto snapshot = ui.next_host_of<hm::SnapshotUpdate>();
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_EQ(snapshot->acknowledged_serial, 0u);
}

TEST_F(DesktopProgram, ActionsAreAcknowledgedAndAnsweredInOrder) {
  auto [ui, init] = start_with_ui();
  ASSERT_TRUE(ui.next_host_of<hm::SnapshotUpdate>());

  // A backend request: its serial comes back as the acknowledged serial.
  ASSERT_TRUE(ui.send(action(4, protocol::UiAction::choose_routing_mode, "1")));
  std::optional<hm::SnapshotUpdate> update;
  while ((update = ui.next_host_of<hm::SnapshotUpdate>()) && update->acknowledged_serial != 4) {
  }
  ASSERT_TRUE(update.has_value());

  // A focus request: the snapshot reaches the UI before the focus command.
  // Snapshots of the earlier request (its reply may still be on the way)
  // can come first; the first frame after them must be the acknowledging
  // snapshot, not the focus command.
  ASSERT_TRUE(ui.send(action(5, protocol::UiAction::focus_page_search)));
  std::optional<protocol::HostMessage> first;
  hm::SnapshotUpdate* before = nullptr;
  while ((first = ui.next_host())) {
    before = std::get_if<hm::SnapshotUpdate>(&*first);
    if (before == nullptr || before->acknowledged_serial != 4) break;
  }
  ASSERT_TRUE(first.has_value());
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(before->acknowledged_serial, 5u);
  EXPECT_FALSE(before->restore_view);
  const auto focus = ui.next_window_command<wc::FocusElement>();
  ASSERT_TRUE(focus.has_value());
  EXPECT_EQ(focus->element_id, "page-search");
}

TEST_F(DesktopProgram, RefusesAHelloOfAnotherVersion) {
  program = install.start();
  auto ui = relays.accept();
  ASSERT_TRUE(ui);
  ASSERT_TRUE(ui->next_host_of<hm::Init>());
  um::Hello hello = accepted_hello();
  hello.version = "0.7.5 ";
  ASSERT_TRUE(ui->send(hello));
  EXPECT_TRUE(ui->next_window_command<wc::Close>()) << "the mismatched UI is closed";
}

TEST_F(DesktopProgram, QuitsFromTheUiAndSavesTheWindowState) {
  write_text(install.data() / "window-state.json",
             R"({"width":1200,"height":800,"nodes_list":false,"profiles_list":true})");
  {
    auto [ui, init] = start_with_ui();
    EXPECT_EQ(init.window_width, 1200.0f);
    EXPECT_EQ(init.window_height, 800.0f);
    ASSERT_TRUE(init.view);
    EXPECT_TRUE(init.view->prefs_flag_b);

    // The window moved and the node list layout was chosen.
    um::WindowMetrics metrics;
    metrics.metrics = accepted_hello().metrics;
    metrics.metrics.width = 1200.0f;
    metrics.metrics.height = 800.0f;
    metrics.view.position = protocol::IntPair{120, 80};
    metrics.view.prefs_flag_a = true;
    metrics.view.prefs_flag_b = true;
    ASSERT_TRUE(ui.send(metrics));
    ASSERT_TRUE(wait_for([&] {
      return read_text(install.data() / "window-state.json") ==
             R"({"width":1200,"height":800,"position":[120,80],"nodes_list":true,"profiles_list":true})";
    })) << read_text(install.data() / "window-state.json");

    // Every action carries the UI's view state, the quit too.
    auto quit = action(1, protocol::UiAction::request_quit);
    quit.view = metrics.view;
    ASSERT_TRUE(ui.send(quit));
    EXPECT_EQ(program->wait_exit(), 0);
  }
  // The next start opens the window where it was.
  auto [ui, init] = start_with_ui();
  ASSERT_TRUE(init.view);
  ASSERT_TRUE(init.view->position.has_value());
  EXPECT_EQ(*init.view->position, (protocol::IntPair{120, 80}));
  EXPECT_TRUE(init.view->prefs_flag_a);
  EXPECT_EQ(init.window_width, 1200.0f);
}

TEST_F(DesktopProgram, ClosingTheWindowWhileTheTrayStartsWaitsThenASecondCloseEndsTheProgram) {
  // Without a session bus the tray keeps trying: the first close only says so.
  auto [ui, init] = start_with_ui();
  ASSERT_TRUE(ui.send(um::WindowClosed{}));
  ASSERT_TRUE(ui.send(action(3, protocol::UiAction::focus_page_search)));
  std::optional<hm::SnapshotUpdate> update;
  while ((update = ui.next_host_of<hm::SnapshotUpdate>()) && update->acknowledged_serial != 3) {
  }
  ASSERT_TRUE(update.has_value()) << "the program runs on after the first close";
  ASSERT_TRUE(ui.send(um::WindowClosed{}));
  EXPECT_EQ(program->wait_exit(), 0);
}

TEST_F(DesktopProgram, NoticesACrashedUiAndRelaunchesItOnAShowRequest) {
  auto [ui, init] = start_with_ui();
  ASSERT_TRUE(ui.next_host_of<hm::SnapshotUpdate>());
  ui.close();  // the relay ends with status 7, as a crashed UI would

  // A second start asks for the window: a new UI with the next instance.
  // (Until the host has reaped the crashed one, the show only raises it.)
  std::optional<RelayConnection> second;
  ASSERT_TRUE(wait_for([&] {
    auto again = install.start();
    EXPECT_EQ(again->wait_exit(), 0);
    second = relays.accept(std::chrono::milliseconds(2000));
    return second.has_value();
  }));
  const auto relaunched = second->next_host_of<hm::Init>();
  ASSERT_TRUE(relaunched.has_value());
  EXPECT_EQ(relaunched->ui_instance, 2u);
  EXPECT_FALSE(std::filesystem::exists(install.data() / "show-window")) << "the marker was taken";
}

TEST_F(DesktopProgram, AMissingUiProgramFailsTheLaunchAndTheNextShowTriesAgain) {
  const auto ui_program = install.bin() / "vantrell-desktop-ui";
  const auto aside = install.bin() / "ui-aside";
  std::filesystem::rename(ui_program, aside);
  program = install.start();
  // The backend runs on without a window: its endpoint appears.
  ASSERT_TRUE(wait_for([&] { return std::filesystem::exists(install.data() / "control.json"); }));
  std::filesystem::rename(aside, ui_program);

  auto second = install.start();
  EXPECT_EQ(second->wait_exit(), 0);
  auto ui = relays.accept();
  ASSERT_TRUE(ui.has_value()) << "the show request launched the UI";
  const auto init = ui->next_host_of<hm::Init>();
  ASSERT_TRUE(init.has_value());
  EXPECT_EQ(init->ui_instance, 2u) << "the failed attempt took number 1";
}

TEST_F(DesktopProgram, ASecondStartRaisesTheRunningWindow) {
  auto [ui, init] = start_with_ui();
  auto second = install.start();
  EXPECT_EQ(second->wait_exit(), 0);
  EXPECT_TRUE(ui.next_window_command<wc::Present>());
  EXPECT_TRUE(wait_for([&] { return !std::filesystem::exists(install.data() / "show-window"); }));
}

// The lock held by the test itself stands for a running instance.
class HeldInstanceLock : public DesktopProgram {
 protected:
  HeldInstanceLock() {
    fd_ = ::open((install.data() / "desktop.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0);
  }
  ~HeldInstanceLock() override { release(); }
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  std::filesystem::path marker() const { return install.data() / "show-window"; }

  int fd_ = -1;
};

TEST_F(HeldInstanceLock, ASecondStartLeavesTheMarkerAndEnds) {
  auto second = install.start();
  EXPECT_EQ(second->wait_exit(), 0);
  EXPECT_TRUE(std::filesystem::exists(marker()));
  EXPECT_EQ(std::filesystem::file_size(marker()), 0u);
  EXPECT_EQ(install.log_text(), "") << "a refused start prints nothing";
}

TEST_F(HeldInstanceLock, ABackgroundStartLeavesNoMarker) {
  auto second = install.start({"--background"});
  EXPECT_EQ(second->wait_exit(), 0);
  EXPECT_FALSE(std::filesystem::exists(marker()));
}

TEST_F(HeldInstanceLock, AnUpdateRestartWaitsForTheLock) {
  auto restarted = install.start({"--update-result"});
  // Still waiting while the lock is held: its UI appears only after release.
  EXPECT_FALSE(relays.accept(std::chrono::milliseconds(300)).has_value());
  release();
  auto ui = relays.accept();
  ASSERT_TRUE(ui.has_value());
  EXPECT_TRUE(ui->next_host_of<hm::Init>());
}

TEST_F(DesktopProgram, InTheBackgroundServesTheControlEndpoint) {
  program = install.start({"--background"});
  const auto endpoint = install.data() / "control.json";
  ASSERT_TRUE(wait_for([&] { return std::filesystem::exists(endpoint); }));
  const core::JsonValue record = read_json(endpoint);
  const core::JsonValue* port = record.find("port");
  ASSERT_NE(port, nullptr);
  EXPECT_TRUE(
      vantrell::testing::accepts_connections(static_cast<std::uint16_t>(port->as_unsigned())));
  program->signal(SIGTERM);
  EXPECT_EQ(program->wait_exit(), 0);
}

// A headless desktop program owns the backend and serves every step of a
// session over the control protocol; "shutdown" stops the core and answers
// that this background keeps running.
TEST_F(DesktopProgram, InTheBackgroundRunsASessionOverTheControlProtocol) {
  namespace cmd = core::control::command;
  using namespace std::chrono_literals;
  program = install.start({"--background"});
  ASSERT_TRUE(wait_for([&] { return std::filesystem::exists(install.data() / "control.json"); }));
  auto client = runtime::ControlClient::from_endpoint(install.data(), 60s);
  ASSERT_TRUE(client && *client) << (client ? "no endpoint" : client.error().chain_text());
  const runtime::ControlClient& background = **client;
  const auto send = [&](core::control::Command command) {
    return runtime::send_command_blocking<core::JsonValue>(background, std::move(command));
  };

  auto meta = runtime::send_command_blocking<core::control::Meta>(background, cmd::Meta{});
  ASSERT_TRUE(meta) << meta.error().chain_text();
  EXPECT_EQ(meta->owner, core::control::Owner::gui);

  const auto source = install.data().parent_path() / "local.yaml";
  write_text(source,
             "proxies:\n"
             "  - {name: n1, type: ss, server: 192.0.2.1, port: 8388, cipher: aes-128-gcm, "
             "password: x}\n"
             "proxy-groups:\n"
             "  - {name: 选择, type: select, proxies: [n1, DIRECT]}\n"
             "rules:\n"
             "  - MATCH,选择\n");
  auto imported = send(cmd::Import{"本地", source.string(), std::nullopt, false});
  ASSERT_TRUE(imported) << imported.error().chain_text();
  meta = runtime::send_command_blocking<core::control::Meta>(background, cmd::Meta{});
  ASSERT_TRUE(meta);
  std::string id;
  for (const core::Profile& profile : meta->profiles)
    if (profile.name == "本地") id = profile.id;
  ASSERT_FALSE(id.empty());

  for (core::control::Command command : std::vector<core::control::Command>{
           cmd::Activate{id}, cmd::Start{}, cmd::Select{"选择", "DIRECT"}, cmd::Mode{"global"}}) {
    auto done = send(command);
    EXPECT_TRUE(done) << core::control::command_tag(command) << ": "
                      << (done ? "" : done.error().chain_text());
  }
  auto poll = runtime::send_command_blocking<core::control::Poll>(
      background, cmd::Snapshot{core::control::Scope::proxies, false});
  ASSERT_TRUE(poll) << poll.error().chain_text();
  EXPECT_TRUE(poll->meta.running);
  EXPECT_EQ(poll->meta.settings.active_profile, id);
  EXPECT_EQ(poll->snapshot.mode, "global");
  EXPECT_EQ(poll->snapshot.proxies.proxies.at("选择").now.view(), "DIRECT");

  ASSERT_TRUE(send(cmd::Stop{}));
  auto shutdown = send(cmd::Shutdown{});
  ASSERT_TRUE(shutdown) << shutdown.error().chain_text();
  EXPECT_EQ(shutdown->find("shutdown")->as_bool(), false);
  // Still there: the desktop's own background keeps running.
  meta = runtime::send_command_blocking<core::control::Meta>(background, cmd::Meta{});
  ASSERT_TRUE(meta) << meta.error().chain_text();
  EXPECT_FALSE(meta->running);
  program->signal(SIGTERM);
  EXPECT_EQ(program->wait_exit(), 0);
}

TEST_F(DesktopProgram, KeepsTheStartupRecordAndThePreviousRunsCopy) {
  program = install.start({"--background"});
  const auto record_path = install.data() / "desktop-startup.json";
  ASSERT_TRUE(wait_for([&] { return std::filesystem::exists(record_path); }));
  const core::JsonValue record = read_json(record_path);
  EXPECT_EQ(record.find("schema")->as_unsigned(), 1u);
  EXPECT_EQ(record.find("kind")->as_string(), "desktop_startup");
  EXPECT_TRUE(record.find("background_requested")->as_bool());
  EXPECT_TRUE(record.find("persistence_error")->is_null());
  const auto& events = record.find("events")->as_array();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front().find("event")->as_string(), "state_changed");
  EXPECT_EQ(events.front().find("detail")->find("source")->as_string(), "process_start");
  program->signal(SIGTERM);
  ASSERT_EQ(program->wait_exit(), 0);

  const std::string first_run = read_text(record_path);
  program = install.start({"--background"});
  ASSERT_TRUE(wait_for(
      [&] { return std::filesystem::exists(install.data() / "desktop-startup.previous.json"); }));
  EXPECT_EQ(read_text(install.data() / "desktop-startup.previous.json"), first_run);
}

}  // namespace
}  // namespace vantrell::desktop::testing
