#include "desktop-shell/tests/double/fake_desktop_shell.hpp"

namespace vantrell::shell {

TrayHandle FakeDesktopShell::start_tray(TrayOptions options) {
  TrayHandle handle = detached_tray_handle(options);
  tray_link_ = handle.link();
  tray_starts.push_back(std::move(options));
  return handle;
}

std::shared_ptr<TrayStateChannel> FakeDesktopShell::finish_tray_created() {
  auto channel = std::make_shared<TrayStateChannel>();
  if (tray_link_) send_tray_event(tray_link_, TrayCreated{TrayConnection(channel, [] {})});
  return channel;
}

void FakeDesktopShell::finish_tray_failed(std::string text) {
  if (tray_link_) send_tray_event(tray_link_, TrayFailed{std::move(text)});
}

void FakeDesktopShell::set_tray_command_sink(TrayCommandSink sink) {
  bridge_.set_sink(std::move(sink));
}

void FakeDesktopShell::click(TrayCommand command) {
  bridge_.send(std::move(command));
}

void FakeDesktopShell::watch_color_scheme(DarkSink sink) {
  dark_sink_ = std::move(sink);
}

void FakeDesktopShell::stop_color_scheme_watch() {
  dark_sink_ = nullptr;
}

void FakeDesktopShell::set_dark(bool dark) {
  if (dark_sink_) dark_sink_(dark);
}

boost::asio::awaitable<FileChooserResult> FakeDesktopShell::choose_file(
    FileChooserRequest request) {
  chooser_requests.push_back(request);
  FileChooserOutcome outcome = chooser_outcome::Cancelled{};
  if (!chooser_answers_.empty()) {
    outcome = std::move(chooser_answers_.front());
    chooser_answers_.pop_front();
  }
  co_return FileChooserResult{std::move(outcome), request.target};
}

boost::asio::awaitable<core::Result<void>> FakeDesktopShell::notify(std::string title,
                                                                    std::string message) {
  if (auto invalid = runtime::check_notification_request(title, message))
    co_return std::unexpected(*invalid);
  notifications.emplace_back(std::move(title), std::move(message));
  core::Result<void> result;
  if (!notification_answers_.empty()) {
    result = std::move(notification_answers_.front());
    notification_answers_.pop_front();
  }
  co_return result;
}

}  // namespace vantrell::shell
