#include "desktop-ui/startup/ui_main.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "client-core/config/settings.hpp"
#include "client-core/i18n/language.hpp"
#include "client-core/storage/data_dir.hpp"
#include "client-ui/window/translation.hpp"
#include "desktop-protocol/framing/frame_io.hpp"
#include "desktop-ui/binding/snapshot_binding.hpp"
#include "desktop-ui/bridge/action_bridge.hpp"
#include "desktop-ui/dispatch/host_dispatch.hpp"
#include "desktop-ui/fonts/builtin_fonts.hpp"
#include "desktop-ui/link/host_link.hpp"
#include "desktop-ui/prefs/desktop_prefs.hpp"
#include "desktop-ui/startup/ui_context.hpp"
#include "desktop-ui/window/window_filter.hpp"

namespace vantrell::ui {

namespace {

constexpr std::string_view kGraphicsPrefix = "无法初始化桌面图形服务：";
constexpr std::string_view kGraphicsSuffix =
    "；纯命令行或 SSH 会话请使用 vnl start，不要启动桌面主程序";

// ---- the toolkit's start-up failure --------------------------------------
//
// A platform plugin that cannot start ends in the toolkit's fatal message,
// which would abort the process. While the application is being created, a
// message handler turns it into the start-up error instead, with the
// platform's own warnings in front of it.

QtMessageHandler previous_handler = nullptr;
bool platform_starting = false;
std::string platform_warnings;

std::string one_line(const QString& text) {
  QStringList parts;
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    const QString trimmed = line.trimmed();
    if (!trimmed.isEmpty()) parts.push_back(trimmed);
  }
  return parts.join(QStringLiteral(" ")).toStdString();
}

void startup_message_handler(QtMsgType type, const QMessageLogContext& context,
                             const QString& message) {
  if (platform_starting) {
    if (type == QtFatalMsg) {
      std::string text = platform_warnings + one_line(message);
      const std::string line =
          "Error: " + std::string(kGraphicsPrefix) + text + std::string(kGraphicsSuffix) + "\n";
      (void)!::write(STDERR_FILENO, line.data(), line.size());
      ::_exit(1);
    }
    const std::string_view category = context.category != nullptr ? context.category : "";
    if (type != QtDebugMsg && category.starts_with("qt.qpa")) {
      platform_warnings += one_line(message) + "; ";
    }
  }
  if (previous_handler != nullptr) previous_handler(type, context, message);
}

void select_platform() {
  if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return;
  const bool wayland =
      !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || qgetenv("XDG_SESSION_TYPE") == "wayland";
  qputenv("QT_QPA_PLATFORM", wayland ? "wayland;xcb" : "xcb");
}

// ---- start-up steps --------------------------------------------------------

std::thread spawn_thread(std::function<void()> body) {
  try {
    return std::thread(std::move(body));
  } catch (const std::system_error&) {
    std::fputs("Error: failed to spawn thread\n", stderr);
    std::exit(1);
  }
}

void startup_task(UiSender sender, MainWindowWeak weak, bool show_window, bool restored,
                  std::optional<protocol::ViewState> apply_now) {
  const auto window = weak.lock();
  if (!window) return;
  if (show_window) {
    if (auto shown = activate_main_window(*window); !shown) {
      send_to_host(sender,
                   protocol::ui_message::UiError{"无法显示窗口：" + shown.error().toStdString()});
      QCoreApplication::exit(0);
      return;
    }
  }
  if (apply_now) apply_saved_view(*apply_now, window);
  send_to_host(
      sender, protocol::ui_message::Hello{protocol::DESKTOP_PROTOCOL_VERSION, protocol::APP_VERSION,
                                          capture_window_metrics(*window), restored});
  // Only after Hello: each scheme the portal reports is sent as WindowMetrics.
  with_ui_context([&](UiContext& context) {
    context.colour_scheme =
        watch_desktop_colour_scheme(QDBusConnection::sessionBus(), weak, sender);
  });
}

}  // namespace

bool has_renderer_flag(std::span<const char* const> arguments) {
  for (const char* argument : arguments) {
    if (argument != nullptr && std::string_view(argument) == kRendererFlag) return true;
  }
  return false;
}

std::expected<protocol::host_message::Init, std::string> read_init_frame(int fd) {
  auto frame = protocol::read_desktop_frame(fd);
  if (!frame) return std::unexpected(frame.error().text());
  if (!*frame) return std::unexpected(std::string("桌面宿主未发送初始化数据"));
  auto message = protocol::decode_host_message(**frame);
  if (!message) return std::unexpected(message.error().text());
  auto* init = std::get_if<protocol::host_message::Init>(&*message);
  if (init == nullptr) return std::unexpected(std::string("界面初始化消息无效"));
  if (init->protocol != protocol::DESKTOP_PROTOCOL_VERSION ||
      init->version != protocol::APP_VERSION) {
    return std::unexpected(std::string("界面与后台版本不一致"));
  }
  return std::move(*init);
}

std::expected<std::unique_ptr<StartedUi>, std::string> start_ui(
    const protocol::host_message::Init& init, HostPipe pipe) {
  if (auto font = register_builtin_emoji_font(); !font) return std::unexpected(font.error());
  QGuiApplication::setApplicationName(QStringLiteral("vantrell"));
  QGuiApplication::setDesktopFileName(QStringLiteral("vantrell"));

  auto started = std::make_unique<StartedUi>();
  auto [sender, receiver] = make_ui_channel();
  started->sender = sender;
  started->writer =
      spawn_thread([receiver = std::make_shared<UiReceiver>(std::move(receiver)),
                    fd = pipe.output]() mutable { host_writer_thread(std::move(*receiver), fd); });

  auto created = MainWindow::create();
  if (!created) {
    return std::unexpected(created.error().toStdString());
  }
  const std::shared_ptr<MainWindow> window = *created;
  started->window = window;
  const MainWindowWeak weak = window;

  const auto language =
      core::parse_language_preference(init.language) == core::LanguagePreference::zh_cn
          ? core::Language::chinese
          : core::Language::english;
  select_translation(window->engine(), language);
  install_language_model(*window, weak);
  install_minimize_handler(*window, weak);
  start_animation_probe(weak);
  window->set_title(QStringLiteral("Vantrell"));
  if (QObject* yaml = yaml_document_global(*window)) {
    yaml->setProperty("font_family", yaml_font_family());
  }

  AppState* app_state = app_state_global(*window);
  Bridge* bridge = bridge_global(*window);
  if (app_state == nullptr || bridge == nullptr) {
    return std::unexpected(std::string("the main window's globals are missing"));
  }
  UiModels models = install_snapshot_models(*app_state);
  bind_snapshot(init.snapshot, *app_state, models);

  std::optional<std::filesystem::path> data_dir;
  if (auto dir = core::resolve_data_dir()) data_dir = std::move(*dir);
  apply_theme_pack(init.snapshot, *window, data_dir);

  if (QQuickWindow* w = window->handle()) {
    w->resize(static_cast<int>(std::lround(init.window_width)),
              static_cast<int>(std::lround(init.window_height)));
  }
  const bool restored = restore_view_state(init.view, *window);

  auto action_counter = std::make_shared<std::uint64_t>(0);
  auto pending_copy = std::make_shared<std::optional<PendingCopy>>();
  install_action_handler(*bridge, ActionHandlerState{weak, sender, action_counter, pending_copy});
  install_view_state_handler(*bridge, weak, sender);
  install_window_event_filter(*window, WindowFilterState{weak, sender, action_counter});

  auto context = std::make_unique<UiContext>();
  context->sender = sender;
  context->data_dir = std::move(data_dir);
  context->window = window;
  context->models = std::move(models);
  context->action_counter = action_counter;
  context->pending_copy = pending_copy;
  if (!init.restore_view && init.view) context->kept_view_state = init.view;
  install_ui_context(std::move(context));

  open_ui_post_gate();
  const auto apply_now = init.restore_view ? init.view : std::nullopt;
  QTimer::singleShot(0, [sender, weak, show = init.launch_flag, restored, apply_now] {
    startup_task(sender, weak, show, restored, apply_now);
  });

  spawn_thread([fd = pipe.input] { host_reader_thread(fd); }).detach();
  return started;
}

StartedUi::~StartedUi() {
  window.reset();
  sender = UiSender();
  if (writer.joinable()) writer.join();
}

void finish_ui(std::unique_ptr<StartedUi> started) {
  close_ui_post_gate();
  take_ui_context().reset();
  started.reset();
}

namespace {

std::expected<void, std::string> run(int argc, char** argv) {
  const std::span<const char* const> arguments(const_cast<const char* const*>(argv),
                                               static_cast<std::size_t>(argc));
  if (!has_renderer_flag(arguments)) {
    return std::unexpected(std::string("请通过 Vantrell 主程序启动界面"));
  }
  ::signal(SIGPIPE, SIG_IGN);

  auto init = read_init_frame(STDIN_FILENO);
  if (!init) return std::unexpected(init.error());

  // Frames go out on a descriptor of their own; anything else printed to
  // standard output goes to standard error and cannot corrupt the pipe.
  const int frames_out = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (frames_out < 0) return std::unexpected(std::string(std::strerror(errno)));
  if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    return std::unexpected(std::string("无法重定向标准输出：") + std::strerror(errno));
  }

  select_platform();
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  platform_starting = true;
  previous_handler = qInstallMessageHandler(startup_message_handler);
  QGuiApplication app(argc, argv);
  platform_starting = false;
  qInstallMessageHandler(previous_handler);
  app.setQuitOnLastWindowClosed(false);

  auto started = start_ui(*init, HostPipe{STDIN_FILENO, frames_out});
  if (!started) return std::unexpected(started.error());

  app.exec();
  finish_ui(std::move(*started));
  return {};
}

}  // namespace

int ui_main(int argc, char** argv) {
  const auto result = run(argc, argv);
  if (!result) {
    std::fprintf(stderr, "Error: %s\n", result.error().c_str());
    return 1;
  }
  return 0;
}

}  // namespace vantrell::ui
