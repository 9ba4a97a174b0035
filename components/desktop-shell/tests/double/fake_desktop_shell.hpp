#pragma once

// The double of the desktop shell for the desktop host's tests: no bus, no
// threads. It records what the host asked, answers choosers and
// notifications from a script, and lets the test play the desktop's part:
// tray start-up ending, tray clicks, colour-scheme changes.

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop-shell/shell/desktop_shell.hpp"

namespace vantrell::shell {

class FakeDesktopShell final : public DesktopShell {
 public:
  TrayHandle start_tray(TrayOptions options) override;
  void set_tray_command_sink(TrayCommandSink sink) override;
  void watch_color_scheme(DarkSink sink) override;
  void stop_color_scheme_watch() override;
  boost::asio::awaitable<FileChooserResult> choose_file(FileChooserRequest request) override;
  boost::asio::awaitable<core::Result<void>> notify(std::string title,
                                                    std::string message) override;

  // Tray start-up ends: Created (returns the channel the host publishes
  // into, to look at what it published) or Failed.
  std::shared_ptr<TrayStateChannel> finish_tray_created();
  void finish_tray_failed(std::string text);
  // A click in the tray.
  void click(TrayCommand command);
  // The desktop's preference changed.
  void set_dark(bool dark);

  // Answers of the next choosers and notifications (else cancelled and success).
  void script_chooser(FileChooserOutcome outcome) {
    chooser_answers_.push_back(std::move(outcome));
  }
  void script_notification(core::Result<void> result) {
    notification_answers_.push_back(std::move(result));
  }

  // What the host asked.
  std::vector<TrayOptions> tray_starts;
  std::vector<FileChooserRequest> chooser_requests;
  std::vector<std::pair<std::string, std::string>> notifications;
  bool watching_color_scheme() const { return static_cast<bool>(dark_sink_); }

 private:
  std::shared_ptr<detail::TrayStartupLink> tray_link_;  // the start-up the host holds
  TrayBridge bridge_;
  DarkSink dark_sink_;
  std::deque<FileChooserOutcome> chooser_answers_;
  std::deque<core::Result<void>> notification_answers_;
};

}  // namespace vantrell::shell
