#pragma once

// A host loop for tests of the application controller: the application
// state, an io_context run on the test thread, the loop's channel, a clock
// and timers the test moves, and doubles of the services. `dispatch` runs an
// event through dispatch_app_event and starts the returned task as the host
// does; `pump_until` runs the loop (events and host calls) until a
// condition holds.

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "backend_files.hpp"
#include "client-core/async/blocking_pool.hpp"
#include "client-core/config/settings_store.hpp"
#include "client-core/controller/client.hpp"
#include "client-core/storage/data_dir.hpp"
#include "client-runtime/control/basic_dispatcher.hpp"
#include "client-runtime/control/client.hpp"
#include "desktop/application/application.hpp"
#include "desktop/application/backend_start.hpp"
#include "desktop/application/dispatch.hpp"
#include "desktop/application/host_loop.hpp"
#include "stand_in.hpp"

namespace vantrell::desktop::test {

using namespace std::chrono_literals;

// The monotonic clock of the host and its timers, moved by the test.
class ManualClock {
 public:
  std::chrono::steady_clock::time_point now() const { return now_; }

  // Moves the clock on and wakes every sleeper whose deadline has come.
  void advance(std::chrono::steady_clock::duration step) {
    now_ += step;
    std::vector<std::shared_ptr<WakeSignal>> due;
    std::erase_if(sleepers_, [&](const Sleeper& sleeper) {
      if (sleeper.deadline > now_) return false;
      due.push_back(sleeper.wake);
      return true;
    });
    for (const auto& wake : due)
      wake->raise();
  }

  std::size_t sleepers() const { return sleepers_.size(); }

  static boost::asio::awaitable<void> sleep(std::shared_ptr<ManualClock> clock,
                                            std::chrono::steady_clock::duration delay) {
    auto wake = std::make_shared<WakeSignal>();
    clock->sleepers_.push_back(Sleeper{clock->now_ + delay, wake});
    struct Forget {
      ManualClock& clock;
      const std::shared_ptr<WakeSignal>& wake;
      ~Forget() {
        std::erase_if(clock.sleepers_, [&](const Sleeper& s) { return s.wake == wake; });
      }
    } forget{*clock, wake};
    co_await wake->wait();
  }

 private:
  struct Sleeper {
    std::chrono::steady_clock::time_point deadline;
    std::shared_ptr<WakeSignal> wake;
  };
  std::chrono::steady_clock::time_point now_{std::chrono::hours(1000)};
  std::vector<Sleeper> sleepers_;
};

// Records every request it is given; each waits until the test answers it
// (or forever).
class RecordingExecutor final : public RequestExecutor {
 public:
  std::vector<RequestInput> inputs;

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const RequestInput& input : inputs)
      out.emplace_back(request_name(input.request));
    return out;
  }

  // The request waits until the task is dropped with the io_context.
  boost::asio::awaitable<BackendReply> execute(RequestInput input) override {
    inputs.push_back(input);
    inputs.back().engine.reset();
    WakeSignal never;
    co_await never.wait();
    co_return BackendReply{};
  }
};

class FakePlatform final : public PlatformServices {
 public:
  std::optional<core::Error> notification_error;
  std::vector<std::pair<std::string, std::string>> notifications;
  std::optional<core::Error> web_error;
  bool web_throws = false;
  core::JsonValue startup_facts = core::JsonValue::Object{{"state", "collected"}};
  bool facts_throw = false;
  core::Result<bool> autostart = false;

  boost::asio::awaitable<core::Result<void>> send_notification(std::string title,
                                                               std::string body) override {
    notifications.emplace_back(std::move(title), std::move(body));
    if (notification_error) co_return std::unexpected(*notification_error);
    co_return core::Result<void>{};
  }
  core::Result<void> open_web_url(const std::string&) override {
    if (web_throws) throw std::runtime_error("launcher crashed");
    if (web_error) return std::unexpected(*web_error);
    return {};
  }
  core::JsonValue linux_startup_facts() override {
    if (facts_throw) throw std::runtime_error("facts crashed");
    return startup_facts;
  }
  core::Result<bool> autostart_enabled() override { return autostart; }
  // While set, the inspection waits for it (on the blocking pool).
  std::optional<std::shared_future<void>> inspection_gate;

  boost::asio::awaitable<core::JsonValue> inspect_host_network(core::BlockingPool& pool) override {
    if (inspection_gate) {
      auto wait = [gate = *inspection_gate] {
        gate.wait();
        return true;
      };
      co_await core::run_blocking(pool, std::move(wait));
    }
    co_return core::JsonValue::Object{{"state", "collected"}};
  }

  core::Result<NotificationPermission> permission = NotificationPermission{.granted = true};
  std::optional<core::Error> settings_error;
  int settings_opened = 0;
  core::Result<NotificationPermission> notification_permission() override { return permission; }
  core::Result<void> open_notification_settings() override {
    ++settings_opened;
    if (settings_error) return std::unexpected(*settings_error);
    return {};
  }
};

class FakeUpdates final : public UpdateService {
 public:
  int checks = 0;
  bool helper_throws = false;
  std::optional<core::Error> helper_error;

  core::Result<std::shared_ptr<PreparedUpdateHelper>> prepare_update_helper(
      std::shared_ptr<const UpdatePackage>, std::uint32_t,
      const std::optional<std::filesystem::path>&) override {
    if (helper_throws) throw std::runtime_error("helper crashed");
    if (helper_error) return std::unexpected(*helper_error);
    return std::make_shared<PreparedUpdateHelper>();
  }
  Task start_update_check(Application&) override {
    ++checks;
    return Task::none();
  }
};

class FakeClaude final : public ClaudeService {
 public:
  int checks = 0;
  Task start_claude_check(Application&) override {
    ++checks;
    return Task::none();
  }
};

// Checks that never finish on their own; `finish` gives them a result.
class FakeDetection final : public DetectionService {
 public:
  int runs = 0;
  std::optional<core::Result<core::CheckResult>> result;

  boost::asio::awaitable<core::Result<core::CheckResult>> run_check_by_id(std::string,
                                                                          std::uint16_t) override {
    ++runs;
    if (result) co_return *result;
    auto wake = std::make_shared<WakeSignal>();
    co_await wake->wait();
    co_return core::fail("unreachable");
  }
};

class FakeHostAccess final : public HostAccess {
 public:
  std::optional<WindowId> window;
  bool exit_requested = false;
  // The window's state as the host reports it, and the commands it was sent.
  std::pair<float, float> size{950.0f, 700.0f};
  bool maximized = false;
  std::uint8_t mode = 0;
  std::vector<WindowCommand> commands;
  int windows_opened = 0;
  std::optional<WindowId> latest_window() override { return window; }
  WindowId open_window(WindowId id, WindowStartOptions) override {
    ++windows_opened;
    return id;
  }
  std::pair<float, float> window_size(WindowId) override { return size; }
  void move_window(WindowId, std::int32_t, std::int32_t) override {}
  bool window_maximized(WindowId) override { return maximized; }
  std::uint8_t window_mode(WindowId) override { return mode; }
  void window_command(WindowId, WindowCommand command) override { commands.push_back(command); }
  std::optional<std::string> read_clipboard() override { return std::nullopt; }
  void write_clipboard(std::string) override {}
  // The elements the controller asked the window to focus, in order.
  std::vector<std::string> focused;
  void request_focus(std::string element) override { focused.push_back(std::move(element)); }
  bool system_dark_mode() override { return true; }
  void request_exit() override { exit_requested = true; }
};

// Whether something accepts TCP connections on 127.0.0.1 at `port`.
inline bool accepts_connections(std::uint16_t port) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket socket(io);
  boost::system::error_code ec;
  socket.connect({boost::asio::ip::make_address_v4("127.0.0.1"), port}, ec);
  return !ec;
}

// A data directory beside a resources directory that holds the stand-in core
// as "mihomo" and a small default profile; the settings use free ports of
// 127.0.0.1.
class BackendFiles {
 public:
  BackendFiles() { testing::write_backend_files(resources(), data()); }

  std::filesystem::path data() const { return dir_.path() / "data"; }
  std::filesystem::path resources() const { return dir_.path() / "resources"; }

  // The backend of this data directory on `host`'s runtime.
  BackendOptions options(core::BlockingPool& pool, const boost::asio::any_io_executor& executor,
                         std::shared_ptr<ControlListener> control) const {
    BackendOptions options;
    options.pool = &pool;
    options.executor = executor;
    options.control = std::move(control);
    options.open_data_dir = [data = data()] { return core::create_data_subdirectories(data); };
    options.engine_options = [&pool, executor,
                              resources = resources()](const std::filesystem::path& data_dir) {
      runtime::EngineOptions engine;
      engine.data_dir = data_dir;
      engine.resources_dir = resources;
      engine.pool = &pool;
      engine.executor = executor;
      engine.program_args = std::vector<std::string>{};
      return engine;
    };
    return options;
  }

 private:
  testing::TempDir dir_;
};

// A protection record whose own proxy group is `group`.
inline core::Protection protection_with_group(std::string group) {
  core::Protection protection;
  protection.route = std::move(group);
  return protection;
}

class TestHost {
 public:
  struct Collected {
    std::vector<AppEvent> events;
    bool ended = false;
  };

 private:
  static boost::asio::awaitable<bool> collect_event(std::shared_ptr<Collected> out,
                                                    AppEvent event) {
    out->events.push_back(std::move(event));
    co_return true;
  }

  static boost::asio::awaitable<void> meta_into(
      runtime::ControlClient client,
      std::shared_ptr<std::optional<core::Result<core::control::Meta>>> answer) {
    *answer = co_await runtime::send_command_with_timeout<core::control::Meta>(
        std::move(client), core::control::Command(core::control::command::Meta{}));
  }

  static boost::asio::awaitable<void> collect_events(Task task, std::shared_ptr<Collected> out) {
    Emit<AppEvent> emit = [out](AppEvent event) { return collect_event(out, std::move(event)); };
    co_await std::move(task).run(nullptr, std::move(emit));
    out->ended = true;
  }

 public:
  TestHost() : TestHost(std::make_shared<RecordingExecutor>()) {}
  explicit TestHost(std::shared_ptr<RequestExecutor> executor)
      : channel(make_host_loop_channel()),
        runner{io.get_executor(), channel.sender},
        app(make_services(std::move(executor))) {}

  ~TestHost() {
    app.backend.reset();
    // Blocking jobs post their results to the io_context: let them finish
    // while it still exists.
    pool.join();
  }

  Services make_services(std::shared_ptr<RequestExecutor> executor) {
    Services services;
    services.requests = std::move(executor);
    services.platform = platform;
    services.detection = detection;
    services.updates = updates;
    services.claude = claude;
    services.pool = &pool;
    services.now = [clock = clock] { return clock->now(); };
    services.sleep = [clock = clock](std::chrono::steady_clock::duration delay) {
      return ManualClock::sleep(clock, delay);
    };
    return services;
  }

  // An engine with no data directory and no core: enough for requests to
  // start; the executor double never touches it.
  SharedEngine bare_engine() {
    return make_shared_engine(std::make_unique<runtime::Engine>(
        core::controller::ControllerClient::create(9, "secret", pool).value(), pool,
        io.get_executor()));
  }

  void give_backend() { app.backend = bare_engine(); }

  void dispatch(AppEvent event) { start(dispatch_app_event(app, std::move(event))); }

  void start(Task task) {
    run_task(runner, std::move(task));
    settle();
  }

  // Runs what is ready now, delivering messages to the application.
  void settle() {
    for (int round = 0; round < 100; ++round) {
      io.restart();
      const std::size_t ran = io.poll();
      const bool delivered = deliver();
      if (ran == 0 && !delivered) return;
    }
  }

  // Runs the loop until `done` holds; false after `limit`.
  bool pump_until(const std::function<bool()>& done, std::chrono::seconds limit = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      io.restart();
      io.run_one_for(std::chrono::milliseconds(20));
      deliver();
    }
    return true;
  }

  // Starts `task` outside the host loop, keeping every event it yields.
  std::shared_ptr<Collected> collect(Task task) {
    auto out = std::make_shared<Collected>();
    boost::asio::co_spawn(io, collect_events(std::move(task), out), boost::asio::detached);
    settle();
    return out;
  }

  // Runs `task` outside the host loop and returns every event it yields.
  std::vector<AppEvent> run_to_end(Task task) {
    auto out = collect(std::move(task));
    EXPECT_TRUE(pump_until([&] { return out->ended; }));
    return std::move(out->events);
  }

  // The control listener of the program on this host's loop.
  std::shared_ptr<ControlListener> control_listener() {
    return local_control_listener(io.get_executor(), std::make_shared<runtime::BasicDispatcher>());
  }

  // Asks the background recorded in `data_dir` for its Meta, as a control
  // client does, while this host's loop serves it. The client refuses a
  // record that is not private to this user.
  core::Result<core::control::Meta> ask_meta(const std::filesystem::path& data_dir) {
    auto client = runtime::ControlClient::from_endpoint(data_dir, std::chrono::seconds(30));
    if (!client) return std::unexpected(std::move(client.error()));
    if (!*client) return core::fail("no control.json");
    auto answer = std::make_shared<std::optional<core::Result<core::control::Meta>>>();
    boost::asio::co_spawn(io, meta_into(std::move(**client), answer), boost::asio::detached);
    EXPECT_TRUE(pump_until([&] { return answer->has_value(); }, std::chrono::seconds(60)));
    if (!*answer) return core::fail("no answer");
    return std::move(**answer);
  }

  // A reply that keeps everything as the host has it.
  BackendReply quiet_reply() const {
    BackendReply reply;
    reply.settings = app.settings;
    reply.revision = app.backend_revision;
    reply.running = app.core_running;
    reply.scope = scope_for_page(app.page, app.window_shown);
    return reply;
  }

  void reply(BackendReply reply) {
    dispatch(BackendReplyEvent{std::make_unique<BackendReply>(std::move(reply))});
  }

  std::vector<std::string> event_kinds;

  core::BlockingPool pool{2};
  boost::asio::io_context io;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<FakePlatform> platform = std::make_shared<FakePlatform>();
  std::shared_ptr<FakeDetection> detection = std::make_shared<FakeDetection>();
  std::shared_ptr<FakeUpdates> updates = std::make_shared<FakeUpdates>();
  std::shared_ptr<FakeClaude> claude = std::make_shared<FakeClaude>();
  FakeHostAccess host;
  HostLoopChannel channel;
  TaskRunner runner;
  Application app;

 private:
  bool deliver() {
    bool any = false;
    while (auto message = channel.receiver.try_receive()) {
      any = true;
      if (auto* event = std::get_if<HostEventMessage>(&*message)) {
        event_kinds.emplace_back(event_name(event->event));
        run_task(runner, dispatch_app_event(app, std::move(event->event)));
      } else {
        std::get<HostCallMessage>(*message).job(host);
      }
      update_presentation(app);
    }
    return any;
  }

  static std::string event_name(const AppEvent& event) {
    return std::visit([](const auto& e) { return std::string(typeid(e).name()); }, event);
  }
};

}  // namespace vantrell::desktop::test
