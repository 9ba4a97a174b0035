// vantrell: the desktop program. For now it runs the application controller
// without a window: it starts its own backend (the engine and the control
// listener), starts the current profile's core when the backend is ready,
// and runs until it is asked to stop (SIGINT or SIGTERM), when the engine
// stops the core on its way out.

#include <csignal>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include "desktop/application/backend_start.hpp"
#include "desktop/application/dispatch.hpp"
#include "desktop/application/host_loop.hpp"
#include "desktop/application/startup.hpp"

namespace {

using namespace vantrell::desktop;
namespace asio = boost::asio;

// The host without a window: nothing to show, no clipboard.
class WindowlessHost final : public HostAccess {
 public:
  std::optional<WindowId> latest_window() override { return std::nullopt; }
  WindowId open_window(WindowId window, WindowStartOptions) override { return window; }
  std::pair<float, float> window_size(WindowId) override { return {0.0f, 0.0f}; }
  void move_window(WindowId, std::int32_t, std::int32_t) override {}
  bool window_maximized(WindowId) override { return false; }
  std::uint8_t window_mode(WindowId) override { return 2; }
  void window_command(WindowId, WindowCommand) override {}
  std::optional<std::string> read_clipboard() override { return std::nullopt; }
  void write_clipboard(std::string) override {}
  void request_focus(std::string) override {}
  bool system_dark_mode() override { return false; }
  void request_exit() override { exit_requested = true; }

  bool exit_requested = false;
};

asio::awaitable<void> host_loop(Application& app, HostLoopReceiver& receiver, TaskRunner runner,
                                WindowlessHost& host) {
  while (!host.exit_requested) {
    std::optional<HostLoopMessage> message = co_await receiver.receive();
    if (!message) co_return;
    if (auto* event = std::get_if<HostEventMessage>(&*message)) {
      if (const auto* ready = std::get_if<CoreReady>(&event->event);
          ready && std::holds_alternative<std::string>(ready->outcome))
        fmt::print(stderr, "{}\n", std::get<std::string>(ready->outcome));
      run_task(runner, dispatch_app_event(app, std::move(event->event)));
    } else {
      std::get<HostCallMessage>(*message).job(host);
    }
    update_presentation(app);
  }
}

}  // namespace

int main() {
  std::signal(SIGPIPE, SIG_IGN);
  asio::io_context io;
  vantrell::core::BlockingPool pool;
  auto channel = make_host_loop_channel();
  const TaskRunner runner{io.get_executor(), channel.sender};
  Application app = new_application(default_services(pool), current_startup_inputs());
  WindowlessHost host;

  app.request_running = true;
  app.action_running = true;
  run_task(runner, backend_start_task(default_backend_options(pool, io.get_executor())));
  run_task(runner, startup_environment_task(app.services));

  asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&io](const boost::system::error_code&, int) { io.stop(); });
  asio::co_spawn(io, host_loop(app, channel.receiver, runner, host), asio::detached);
  io.run();
  // Dropping the state releases the engine, which stops the core.
  app.backend.reset();
  return 0;
}
