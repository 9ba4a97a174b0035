#include "desktop/host/desktop_host.hpp"

#include <malloc.h>
#include <unistd.h>

#include <csignal>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "client-core/config/settings_store.hpp"
#include "client-core/storage/files.hpp"
#include "client-runtime/engine/core_stop.hpp"
#include "desktop/application/dispatch.hpp"
#include "desktop/application/host_tasks.hpp"
#include "desktop/application/labels.hpp"
#include "desktop/application/lifecycle.hpp"
#include "desktop/application/notices.hpp"
#include "desktop/application/request_queue.hpp"
#include "desktop/host/tray_port.hpp"
#include "desktop/host/window_store.hpp"

namespace vantrell::desktop {

namespace {

namespace asio = boost::asio;
using protocol::UiAction;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kVersionMismatch = "界面与后台版本不一致，请重新安装完整客户端。";
constexpr std::string_view kLaunchFailed = "界面启动失败，可从托盘重试：";
constexpr std::string_view kUiErrorPrefix = "界面错误：";
constexpr std::string_view kYamlUnavailable = "此操作暂不可用";
constexpr std::string_view kYamlInvalid = "YAML 请求无效";

void trim_heap() {
  ::malloc_trim(0);
}

// A float that differs, NaN always counting as different.
bool size_differs(float a, float b) {
  return !(a == b);
}

// A UI message travels to the loop as a host call job, so that it is handled
// between two events like everything else.
protocol::UiMessagePost ui_message_post(HostLoopSender sender) {
  return [sender = std::move(sender)](std::uint64_t instance, protocol::UiMessage message) {
    HostCallJob job = [instance, message = std::move(message)](HostAccess& access) mutable {
      if (auto* host = dynamic_cast<DesktopHost*>(&access))
        host->handle_ui_message(instance, std::move(message));
    };
    return sender.send(HostCallMessage{std::move(job)});
  };
}

// Work for the loop from another thread: a host call run between two items.
void post_to_host(const HostLoopSender& sender, std::function<void(DesktopHost&)> work) {
  HostCallJob job = [work = std::move(work)](HostAccess& access) {
    if (auto* host = dynamic_cast<DesktopHost*>(&access)) work(*host);
  };
  sender.send(HostCallMessage{std::move(job)});
}

asio::awaitable<void> run_ticker(HostLoopSender sender) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  while (sender.send(HostEventMessage{Tick{}})) {
    timer.expires_after(kTickPeriod);
    co_await timer.async_wait(asio::use_awaitable);
  }
}

asio::awaitable<void> reap_within(UiLink& link, std::chrono::steady_clock::duration limit) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer timer(co_await asio::this_coro::executor);
  timer.expires_after(limit);
  (void)link.child.send_signal(SIGKILL);
  co_await (link.child.wait() || timer.async_wait(asio::use_awaitable));
}

}  // namespace

DesktopHost::DesktopHost(Application& app_in, TaskRunner runner_in, core::BlockingPool& pool_in,
                         std::shared_ptr<WindowStateStore> store_in,
                         std::filesystem::path ui_program_in)
    : app(app_in),
      runner(std::move(runner_in)),
      pool(pool_in),
      store(std::move(store_in)),
      ui_program(std::move(ui_program_in)),
      models(protocol::new_shared_models()) {
  protocol::set_contract_models(models, app.contract);
  app.window_state = store;
  // Until the UI reports, the view holds the window's position and the two
  // layout flags of the store.
  protocol::ViewState initial;
  {
    const std::lock_guard guard(store->mutex);
    initial.position = store->state.position;
    initial.prefs_flag_a = store->state.nodes_list;
    initial.prefs_flag_b = store->state.profiles_list;
  }
  view = initial;
}

// ---- HostAccess -------------------------------------------------------------

bool DesktopHost::live_and_open(std::uint64_t instance) const {
  return live_ui && !live_ui->closing_since && live_ui->instance == instance;
}

std::optional<WindowId> DesktopHost::latest_window() {
  if (!live_ui || live_ui->closing_since) return std::nullopt;
  return live_ui->instance;
}

WindowId DesktopHost::open_window(WindowId, WindowStartOptions options) {
  // Every launch takes the next UI instance number, whoever asked for it.
  const WindowId window = next_ui_instance();
  launch_ui_process(window, LaunchRequest{options.width, options.height, true});
  return window;
}

std::pair<float, float> DesktopHost::window_size(WindowId window) {
  if (!live_ui || live_ui->instance != window) return {0.0f, 0.0f};
  return {live_ui->metrics.width, live_ui->metrics.height};
}

void DesktopHost::move_window(WindowId, std::int32_t, std::int32_t) {
  // The pipe has no command to move the window: the UI restores its own
  // position from the view state of Init.
}

bool DesktopHost::window_maximized(WindowId window) {
  return live_ui && live_ui->instance == window && live_ui->metrics.maximized;
}

std::uint8_t DesktopHost::window_mode(WindowId window) {
  if (!live_ui || live_ui->instance != window) return 2;
  return live_ui->metrics.state_flag ? 1 : 0;
}

void DesktopHost::send_window(std::uint64_t instance, protocol::WindowCommand command) {
  if (!live_and_open(instance)) return;
  protocol::send_host_message(*live_ui->outbox, protocol::host_message::Window{std::move(command)});
}

void DesktopHost::window_command(WindowId window, WindowCommand command) {
  if (!live_and_open(window)) return;
  namespace wc = protocol::window_command;
  switch (command.code) {
    case 0:
      send_window(window, wc::SetMinimumSize{std::nullopt});
      break;
    case 1:
      send_window(window, wc::SetMinimumSize{protocol::FloatPair{command.width, command.height}});
      break;
    case 2:
      // Close once hidden: nothing while the window is meant to be shown.
      if (app.window_shown) break;
      live_ui->close_requested = true;
      close_hidden_ui();
      break;
    case 3:
      send_window(window, wc::Present{});
      break;
    case 4:
      send_window(window, wc::SetMaximized{command.flag});
      break;
    case 5:
      send_window(window, wc::Resize{command.width, command.height});
      break;
    default:
      break;
  }
}

std::optional<std::string> DesktopHost::read_clipboard() {
  // The desktop program links no toolkit with clipboard access.
  return std::nullopt;
}

void DesktopHost::write_clipboard(std::string) {}

void DesktopHost::request_focus(std::string element) {
  focus_ui_element(element);
}

bool DesktopHost::system_dark_mode() {
  return last_dark;
}

void DesktopHost::request_exit() {
  quit_requested = true;
}

// ---- events -----------------------------------------------------------------

Task DesktopHost::dispatch(AppEvent event) {
  const std::string kind(startup_event_kind(event));
  Task task = dispatch_app_event(app, std::move(event));
  // The focus follows the snapshot it belongs to, before anything else.
  if (auto element = std::exchange(app.focus_request, std::nullopt)) focus_ui_element(*element);
  record_state(kind);
  return task;
}

void DesktopHost::record_state(std::string_view source) {
  if (record_host_state(app, HostStateFacts{core_ready, app.window_opening}, source))
    persist_startup_record(app.startup_record, startup_writer.get());
}

void DesktopHost::handle_tray_command(const shell::TrayCommand& command) {
  process_app_event(tray_command_event(command));
}

void DesktopHost::process_app_event(AppEvent event) {
  if (const auto* window = std::get_if<WindowEvent>(&event)) {
    if (!live_and_open(window->instance)) return;
  }
  if (auto* show = std::get_if<ShowWindow>(&event)) {
    if (live_ui) live_ui->close_requested = false;
    show->live = latest_window();
  }
  if (const auto* ready = std::get_if<CoreReady>(&event))
    core_ready = std::holds_alternative<SharedEngine>(ready->outcome);
  const bool tick = std::holds_alternative<Tick>(event);
  const bool reply = std::holds_alternative<BackendReplyEvent>(event);
  const auto page_before = app.page;

  Task follow_up = dispatch(std::move(event));
  if (app.page != page_before && live_ui) live_ui->trim_due = true;
  run_task(runner, std::move(follow_up));
  close_hidden_ui();
  // Running in the tray: what a reply's handling freed goes back at once.
  if (reply && !app.window_shown && !live_ui) trim_heap();
  publish_ui_state();

  if (!tick) return;
  if (save_deadline && Clock::now() >= *save_deadline) flush_window_state();
  reap_ui_processes();
  if (app.window_shown && app.backend && !app.window_opening && !app.request_running && live_ui &&
      live_ui->trim_due && !live_ui->closing_since) {
    live_ui->trim_due = false;
    trim_heap();
  }
}

// ---- UI messages ------------------------------------------------------------

void DesktopHost::record_view_state(protocol::ViewState view_state) {
  const bool special =
      view_state.maximized || view_state.fullscreen || (live_ui && live_ui->metrics.state_flag);
  if (record_view_into_store(*store, view_state, special))
    save_deadline = Clock::now() + kWindowStateSaveDebounce;
  view = std::move(view_state);
}

void DesktopHost::handle_ui_message(std::uint64_t ui_instance, protocol::UiMessage message) {
  if (!live_and_open(ui_instance)) return;
  namespace um = protocol::ui_message;
  if (auto* hello = std::get_if<um::Hello>(&message)) {
    if (hello->protocol == protocol::DESKTOP_PROTOCOL_VERSION &&
        hello->version == protocol::APP_VERSION) {
      live_ui->metrics = hello->metrics;
      process_app_event(WindowEvent{
          .kind = WindowEventKind::opened, .instance = ui_instance, .flag = hello->flag});
      return;
    }
    app.window_shown = false;
    app.window_opening = false;
    show_notice(app, std::string(kVersionMismatch), true, false);
    live_ui->close_requested = true;
    close_hidden_ui();
    return;
  }
  if (auto* action = std::get_if<um::UserAction>(&message)) {
    handle_user_action(std::move(*action));
    return;
  }
  if (auto* reported = std::get_if<um::WindowMetrics>(&message)) {
    const protocol::WindowMetrics& m = reported->metrics;
    const protocol::WindowMetrics& before = live_ui->metrics;
    const bool changed = size_differs(m.width, before.width) ||
                         size_differs(m.height, before.height) || m.maximized != before.maximized ||
                         m.state_flag != before.state_flag;
    live_ui->metrics = m;
    record_view_state(reported->view);
    if (m.dark != last_dark) {
      last_dark = m.dark;
      process_app_event(SystemDarkChanged{m.dark});
    }
    if (changed)
      process_app_event(WindowEvent{.kind = WindowEventKind::resized,
                                    .instance = ui_instance,
                                    .width = m.width,
                                    .height = m.height});
    return;
  }
  if (std::holds_alternative<um::WindowTick>(message)) {
    process_app_event(WindowEvent{.kind = WindowEventKind::tick, .instance = ui_instance});
    return;
  }
  if (std::holds_alternative<um::WindowFocused>(message)) {
    process_app_event(WindowEvent{.kind = WindowEventKind::focused, .instance = ui_instance});
    return;
  }
  if (auto* closed = std::get_if<um::WindowClosed>(&message)) {
    record_view_state(closed->view);
    process_app_event(WindowEvent{.kind = WindowEventKind::closed, .instance = ui_instance});
    return;
  }
  if (auto* yaml = std::get_if<um::YamlAction>(&message)) {
    // The YAML documents are not served by this host yet: a request is
    // answered at once, so the UI never waits for a reply.
    if (!yaml->request) return;
    const bool valid = yaml->request->find("\"action\"") != std::string::npos;
    protocol::send_host_message(
        *live_ui->outbox,
        protocol::host_message::Window{protocol::window_command::YamlReply{
            yaml->revision,
            protocol::yaml_result::Failed{std::string(valid ? kYamlUnavailable : kYamlInvalid)}}});
    return;
  }
  if (auto* error = std::get_if<um::UiError>(&message)) {
    show_notice(app, std::string(kUiErrorPrefix) + error->message, true, false);
    publish_ui_state();
  }
  // FileChosen: this platform's file chooser is the desktop program's own.
}

void DesktopHost::handle_user_action(protocol::ui_message::UserAction action) {
  record_view_state(std::move(action.view));
  live_ui->last_serial = action.serial;
  Task task = Task::none();
  if (action_passes_protection_lock(action.code, action.id, protection_locked(app))) {
    ActionContext context{.profiles = &app.profiles};
    ActionFlags flags;
    ActionOutcome outcome =
        convert_user_action(action.code, action.id, action.value, context, flags);
    if (flags.declined_choice) declined_choice = *flags.declined_choice;
    if (flags.clear_open_popup) open_popup = false;
    if (flags.prompt_answered) prompt_answered = true;
    if (auto* raise = std::get_if<RaiseEvent>(&outcome)) {
      task = dispatch(std::move(raise->event));
    } else if (auto* submit = std::get_if<SubmitRequest>(&outcome)) {
      task = submit_backend_request(app, std::move(submit->request));
    } else if (auto* direct = std::get_if<CallDirect>(&outcome)) {
      task = run_direct(*direct);
    }
  }
  run_task(runner, std::move(task));
  close_hidden_ui();
  publish_ui_state();
}

Task DesktopHost::run_direct(const CallDirect& call) {
  switch (call.handler) {
    case DirectHandler::confirm_top_dialog:
      return confirm_top_dialog();
    case DirectHandler::cancel_top_dialog:
      return cancel_top_dialog();
    case DirectHandler::confirm_profile_deletion:
      return confirm_profile_deletion(app, call.id);
    case DirectHandler::confirm_quit:
      return dispatch(UiActionEvent{.code = UiAction::request_quit});
    case DirectHandler::remove_stored_theme_pack:
    case DirectHandler::write_theme_agent_guide:
      // Both need the seasonal gate, which is closed in this build.
      return Task::none();
  }
  return Task::none();
}

Task DesktopHost::confirm_top_dialog() {
  const auto rule_event = [](UiAction code) {
    return UiActionEvent{.target = UiActionTarget::rule, .code = code};
  };
  if (app.pending_confirmation) return dispatch(ConfirmationAnswered{true});
  if (app.profile_dialog) return dispatch(UiActionEvent{.code = UiAction::profile_event_30});
  if (declined_choice) return dispatch(UiActionEvent{.code = UiAction::profile_event_20});
  if (app.rules_page.pending_profile_switch) return dispatch(rule_event(UiAction::rule_event_1));
  if (app.rules_page.editor.has_value()) return dispatch(rule_event(UiAction::add_rule_to_draft));
  if (app.rules_page.move_prompt_open) return dispatch(rule_event(UiAction::rule_event_15));
  open_popup = false;
  return Task::none();
}

Task DesktopHost::cancel_top_dialog() {
  if (app.pending_confirmation) return dispatch(ConfirmationAnswered{false});
  if (app.profile_dialog) return dispatch(UiActionEvent{.code = UiAction::close_profile_dialog});
  if (declined_choice)
    return dispatch(UiActionEvent{.code = UiAction::close_subscription_draft, .flag = false});
  if (app.rules_page.pending_profile_switch)
    return dispatch(UiActionEvent{.target = UiActionTarget::rule, .code = UiAction::rule_event_2});
  if (app.rules_page.editor.has_value() || app.rules_page.move_prompt_open)
    return dispatch(
        UiActionEvent{.target = UiActionTarget::rule, .code = UiAction::close_rule_editor});
  if (app.rules_page.details_open) return dispatch(CloseDetail{false});
  open_popup = false;
  return Task::none();
}

// ---- presentation -----------------------------------------------------------

bool DesktopHost::restore_view_flag() const {
  if (app.window_opening) return false;
  if (!app.request_running) return true;
  return app.page == 0 || app.page == 2 || app.page > 5;
}

void DesktopHost::reset_presentation() {
  models = protocol::new_shared_models();
  app.contract = protocol::new_contract_state();
  protocol::set_contract_models(models, app.contract);
  last_frame.reset();
}

void DesktopHost::publish_ui_state() {
  if (!app.window_shown || !live_ui || live_ui->closing_since) return;
  update_presentation(app);
  protocol::host_message::SnapshotUpdate update{
      .snapshot = protocol::take_contract_snapshot(app.contract),
      .restore_view = restore_view_flag(),
      .acknowledged_serial = live_ui->last_serial};
  auto bytes = protocol::encode_host_message(update);
  if (!bytes) return;
  if (last_frame && *last_frame == *bytes) return;
  last_frame = protocol::share_frame(std::move(*bytes));
  live_ui->outbox->publish_snapshot(last_frame);
}

void DesktopHost::focus_ui_element(const std::string& element) {
  update_presentation(app);
  if (!live_ui || live_ui->closing_since) return;
  protocol::send_host_message(*live_ui->outbox,
                              protocol::host_message::SnapshotUpdate{
                                  .snapshot = protocol::take_contract_snapshot(app.contract),
                                  .restore_view = false,
                                  .acknowledged_serial = live_ui->last_serial});
  protocol::send_host_message(
      *live_ui->outbox,
      protocol::host_message::Window{protocol::window_command::FocusElement{element}});
}

// ---- UI life ------------------------------------------------------------------

void DesktopHost::launch_ui_process(std::uint64_t instance, LaunchRequest request) {
  if (live_ui) {
    if (!live_ui->closing_since) {
      protocol::send_host_message(
          *live_ui->outbox, protocol::host_message::Window{protocol::window_command::Present{}});
      return;
    }
    retired_ui.push_back(std::move(*live_ui));
    live_ui.reset();
  }
  reset_presentation();
  app.language = core::resolve_language(app.settings.language);
  update_presentation(app);

  const auto fail = [this](const core::Error& error) {
    app.window_shown = false;
    app.window_opening = false;
    show_notice(app, std::string(kLaunchFailed) + error.chain_text(), true, false);
  };
  core::Result<std::filesystem::path> program =
      ui_program.empty() ? ui_program_beside_self()
                         : core::Result<std::filesystem::path>(ui_program);
  if (!program) return fail(program.error());

  protocol::host_message::Init init;
  init.language = std::string(core::language_code(app.language));
  init.ui_instance = instance;
  init.window_width = request.width;
  init.window_height = request.height;
  init.launch_flag = request.flag;
  init.view = view;
  init.snapshot = protocol::take_contract_snapshot(app.contract);
  init.restore_view = restore_view_flag();
  auto bytes = protocol::encode_host_message(init);
  if (!bytes) return fail(core::Error("界面初始消息无法编码"));

  auto link =
      start_ui_process(runner.executor, *program, instance, request.width, request.height,
                       protocol::share_frame(std::move(*bytes)), ui_message_post(runner.sender));
  if (!link) return fail(link.error());
  live_ui.emplace(std::move(*link));
}

void DesktopHost::flush_window_state() {
  save_deadline.reset();
  if (window_state_dirty(*store)) run_task(runner, save_window_state_task(app.services, store));
}

void DesktopHost::close_hidden_ui() {
  if (app.window_shown || !live_ui || !live_ui->close_requested || live_ui->closing_since) return;
  const protocol::WindowMetrics& m = live_ui->metrics;
  const bool size_changed =
      record_window_size(*store, m.maximized, m.state_flag, m.width, m.height);
  if (size_changed || window_state_dirty(*store)) flush_window_state();
  protocol::send_host_message(*live_ui->outbox,
                              protocol::host_message::Window{protocol::window_command::Close{}});
  live_ui->closing_since = Clock::now();
  live_ui->outbox->clear_snapshot();
  reset_presentation();
  trim_heap();
}

void DesktopHost::reap_ui_processes() {
  const auto now = Clock::now();
  bool ended = false;
  const auto overdue = [now](const UiLink& link) {
    return link.closing_since && now - *link.closing_since > kUiCloseGrace;
  };
  if (live_ui) {
    if (overdue(*live_ui)) (void)live_ui->child.send_signal(SIGKILL);
    auto status = live_ui->child.try_wait();
    if (status && *status) {
      const bool asked = live_ui->closing_since.has_value();
      const runtime::WaitStatus exit = **status;
      live_ui.reset();
      ended = true;
      if (!asked && !app.quitting) {
        app.window_shown = false;
        app.window_opening = false;
        reset_presentation();
        show_notice(app,
                    "界面进程已退出（" + runtime::exit_status_text(exit) +
                        "），可从托盘或 Dock 重新打开；后台代理仍在运行。",
                    true, false);
      }
    }
  }
  for (auto it = retired_ui.begin(); it != retired_ui.end();) {
    if (overdue(*it)) (void)it->child.send_signal(SIGKILL);
    auto status = it->child.try_wait();
    if (status && *status) {
      it = retired_ui.erase(it);
      ended = true;
    } else {
      ++it;
    }
  }
  if (ended && !app.window_shown) trim_heap();
}

void DesktopHost::start_startup_record_writer(const std::filesystem::path& data_dir) {
  startup_writer = std::make_shared<StartupRecordWriter>();
  persist_startup_record(app.startup_record, startup_writer.get());
  asio::co_spawn(runner.executor, run_startup_record_worker(data_dir, startup_writer, &pool),
                 asio::detached);
}

asio::awaitable<core::Result<void>> DesktopHost::shut_down() {
  if (live_ui) {
    retired_ui.push_back(std::move(*live_ui));
    live_ui.reset();
  }
  for (UiLink& link : retired_ui) {
    try {
      co_await reap_within(link, kQuitWaitLimit);
    } catch (const std::exception&) {
    }
  }
  retired_ui.clear();
  if (app.backend) {
    try {
      EngineGuard guard = co_await lock_engine(*app.backend);
      if (!runtime::engine_is_remote(guard.engine()))
        (void)co_await runtime::stop_engine(guard.engine());
    } catch (const std::exception&) {
    }
  }
  co_return co_await save_window_state(store, pool);
}

// ---- the program's host -----------------------------------------------------

namespace {

struct StartupFiles {
  std::optional<core::Settings> settings;
  std::optional<core::LanguagePreference> language;
};

asio::awaitable<void> host_loop(DesktopHost& host, HostLoopReceiver& receiver) {
  while (!host.quit_requested) {
    std::optional<HostLoopMessage> message = co_await receiver.receive();
    if (!message) co_return;
    if (auto* event = std::get_if<HostEventMessage>(&*message)) {
      host.process_app_event(std::move(event->event));
    } else {
      std::get<HostCallMessage>(*message).job(host);
      host.publish_ui_state();
    }
  }
}

}  // namespace

asio::awaitable<core::Result<void>> run_desktop_host(HostOptions options, HostLoopChannel channel) {
  const TaskRunner runner{options.executor, channel.sender};
  if (options.tray) options.inputs.tray = TrayStart::starting;
  Application app = new_application(options.services, options.inputs);
  app.data_dir = options.data_dir;

  // The stored settings and language, read off the loop.
  if (options.data_dir) {
    auto job = [dir = *options.data_dir]() -> std::optional<core::Settings> {
      auto settings = core::load_settings_or_defaults(dir);
      if (!settings) return std::nullopt;
      return std::move(*settings);
    };
    if (auto settings = co_await core::run_blocking(*options.pool, job)) {
      app.settings = std::move(*settings);
      app.system_dark = app.settings.dark;
      recompute_effective_dark(app);
    }
  }
  app.language = core::resolve_language(app.settings.language);

  DesktopHost host(app, runner, *options.pool, options.store, options.ui_program);
  host.shell = options.shell;
  if (options.tray) app.tray_startup = shell_tray_startup(std::move(*options.tray));
  if (host.shell) {
    const HostLoopSender sender = channel.sender;
    host.shell->set_tray_command_sink([sender](shell::TrayCommand command) {
      post_to_host(sender, [command = std::move(command)](DesktopHost& target) {
        target.handle_tray_command(command);
      });
    });
    host.shell->watch_color_scheme(
        [sender](bool dark) { sender.send(HostEventMessage{SystemDarkChanged{dark}}); });
  }
  host.record_state("process_start");
  if (options.data_dir) host.start_startup_record_writer(*options.data_dir);

  app.request_running = true;
  app.action_running = true;
  app.backend_options = options.backend;
  run_task(runner, backend_start_task(std::move(options.backend)));
  run_task(runner, startup_environment_task(app.services));
  asio::co_spawn(options.executor, run_ticker(channel.sender), asio::detached);
  HostLoopReceiver receiver = std::move(channel.receiver);

  if (app.window_shown) {
    app.window_opening = true;
    const auto [width, height] = current_window_size(*host.store);
    host.launch_ui_process(next_ui_instance(), LaunchRequest{width, height, true});
  }

  co_await host_loop(host, receiver);
  { HostLoopReceiver closed = std::move(receiver); }
  app.quitting = true;
  if (host.shell) {
    host.shell->set_tray_command_sink({});
    host.shell->stop_color_scheme_watch();
  }
  // The icon goes with the program's window, before the core is stopped.
  app.tray.reset();
  app.tray_startup.reset();
  co_return co_await host.shut_down();
}

shell::TrayHandle start_program_tray(shell::DesktopShell& shell, const HostLoopSender& sender,
                                     bool background, core::Language language) {
  shell::TrayOptions options;
  options.limit = shell::tray_start_limit(background);
  options.language = language;
  // The loop takes the tray's report on its next tick.
  (void)sender;
  return shell.start_tray(std::move(options));
}

}  // namespace vantrell::desktop
