#include "desktop-shell/shell/desktop_shell.hpp"

#include <utility>

namespace vantrell::shell {

GlibDesktopShell::GlibDesktopShell(ShellOptions options) : options_(std::move(options)) {
  if (options_.bus || options_.notification_limit != std::chrono::milliseconds(30'000))
    own_sender_ = std::make_unique<runtime::NotificationSender>(
        runtime::NotificationOptions{options_.bus, options_.notification_limit});
}

GlibDesktopShell::~GlibDesktopShell() {
  watcher_.reset();
}

TrayBridge& GlibDesktopShell::bridge() const {
  return options_.bridge ? *options_.bridge : tray_bridge();
}

TrayHandle GlibDesktopShell::start_tray(TrayOptions options) {
  if (!options.bus) options.bus = options_.bus;
  if (!options.bridge) options.bridge = &bridge();
  return shell::start_tray(std::move(options));
}

void GlibDesktopShell::set_tray_command_sink(TrayCommandSink sink) {
  bridge().set_sink(std::move(sink));
}

void GlibDesktopShell::watch_color_scheme(DarkSink sink) {
  watcher_.reset();
  watcher_ = std::make_unique<ColorSchemeWatcher>(
      thread_, std::move(sink), ColorSchemeOptions{options_.bus, options_.color_scheme_retry});
}

void GlibDesktopShell::stop_color_scheme_watch() {
  watcher_.reset();
}

boost::asio::awaitable<FileChooserResult> GlibDesktopShell::choose_file(
    FileChooserRequest request) {
  FileChooserOptions options{options_.bus, options_.chooser_limit};
  co_return co_await open_file_chooser(thread_, request, std::move(options));
}

boost::asio::awaitable<core::Result<void>> GlibDesktopShell::notify(std::string title,
                                                                    std::string message) {
  runtime::NotificationSender& sender =
      own_sender_ ? *own_sender_ : runtime::default_notification_sender();
  co_return co_await runtime::send_notification(sender, std::move(title), std::move(message));
}

}  // namespace vantrell::shell
