#pragma once

// Desktop notifications through the freedesktop notification service
// (org.freedesktop.Notifications, method Notify only) on the session bus.
// One sender serves the whole program: its GLib thread keeps one connection
// (the session slot) and sends one notification at a time, in the order the
// sends arrived; each send is bounded by the time limit, which also covers
// the wait behind earlier sends.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "client-core/error/error.hpp"
#include "client-runtime/platform/glib_thread.hpp"
#include "client-runtime/platform/session_bus.hpp"

namespace vantrell::runtime {

inline constexpr std::size_t kNotificationTitleLimit = 128;
inline constexpr std::size_t kNotificationMessageLimit = 2048;

// The messages of a failed notification (Chinese source texts).
inline constexpr char kNotificationInvalid[] = "系统通知内容无效";
inline constexpr char kNotificationTimedOut[] = "系统通知服务响应超时";
inline constexpr char kNotificationNoSession[] = "无法连接桌面通知会话";
inline constexpr char kNotificationRefused[] = "桌面未接受系统通知，请检查通知权限";
inline constexpr char kNotificationNoSettings[] = "当前系统没有此通知设置入口";

// Their machine codes (Error::code), by which callers tell the kinds apart:
// above all the desktop's refusal, which asks the user to allow notifications.
inline constexpr char kNotificationInvalidCode[] = "notification_invalid";
inline constexpr char kNotificationTimedOutCode[] = "notification_timed_out";
inline constexpr char kNotificationNoSessionCode[] = "notification_no_session";
inline constexpr char kNotificationRefusedCode[] = "notification_refused";
inline constexpr char kNotificationNoSettingsCode[] = "notification_no_settings";

struct NotificationOptions {
  BusAddress bus;
  std::chrono::milliseconds time_limit{30'000};
};

class NotificationSender {
 public:
  explicit NotificationSender(NotificationOptions options = {});
  // Abandons the sends under way; their awaiting coroutines must have been
  // cancelled, or their io_context must outlive this object.
  ~NotificationSender();
  NotificationSender(const NotificationSender&) = delete;
  NotificationSender& operator=(const NotificationSender&) = delete;

  const NotificationOptions& options() const { return options_; }

  struct State;

 private:
  friend boost::asio::awaitable<core::Result<void>> send_notification_dbus(NotificationSender&,
                                                                           std::string,
                                                                           std::string);
  NotificationOptions options_;
  std::unique_ptr<State> state_;
  GlibThread thread_;  // goes first, so no callback outlives the state
};

// The program's sender (the user's session bus, 30 s), made on first use.
NotificationSender& default_notification_sender();

// Checks the request, then sends it under the sender's time limit.
// Errors: kNotificationInvalid alone; kNotificationTimedOut wrapping the
// time-limit error; otherwise those of send_notification_dbus.
boost::asio::awaitable<core::Result<void>> send_notification(NotificationSender& sender,
                                                             std::string title,
                                                             std::string message);
boost::asio::awaitable<core::Result<void>> send_notification(std::string title,
                                                             std::string message);

// One Notify call through the sender's session slot, without the checks and
// the time limit. Errors: kNotificationNoSession or kNotificationRefused, each
// wrapping the D-Bus client's text.
boost::asio::awaitable<core::Result<void>> send_notification_dbus(NotificationSender& sender,
                                                                  std::string title,
                                                                  std::string message);

// kNotificationInvalid when the title is over 128 bytes, the message over
// 2048 bytes, or either holds a NUL byte.
std::optional<core::Error> check_notification_request(std::string_view title,
                                                      std::string_view message);

// "&" to "&amp;", then "<" to "&lt;", then ">" to "&gt;".
std::string escape_notification_markup(std::string_view text);

// This platform has no notification settings page: always kNotificationNoSettings.
core::Result<void> open_notification_settings();

// The display text of a notification error: with `english`, the leading
// known messages of the ": "-joined chain in English, the rest unchanged.
std::string localize_notification_error(std::string_view text, bool english);

}  // namespace vantrell::runtime
