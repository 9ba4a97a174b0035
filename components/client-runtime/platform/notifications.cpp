#include "client-runtime/platform/notifications.hpp"

#include <deque>
#include <utility>
#include <variant>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include "client-runtime/engine/time_limit.hpp"
#include "client-runtime/platform/glib_async.hpp"

namespace vantrell::runtime {

namespace {

using SendResult = core::Result<void>;
using SendOperation = std::shared_ptr<GlibOperation<SendResult>>;

struct Send {
  SendOperation operation;
  std::string title;
  std::string body;  // escaped
};

struct NotificationMessage {
  std::string_view chinese;
  std::string_view english;
};

constexpr NotificationMessage kMessages[] = {
    {kNotificationInvalid, "Invalid system notification"},
    {kNotificationTimedOut, "The system notification service timed out"},
    {kNotificationNoSession, "Could not connect to the desktop notification session"},
    {kNotificationRefused,
     "The desktop did not accept the notification; check notification permissions"},
    {kNotificationNoSettings, "This platform has no shortcut to notification settings"},
};

GVariant* notify_arguments(const Send& send) {
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("vantrell"));
  g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(1));
  g_variant_builder_add(&hints, "{sv}", "resident", g_variant_new_boolean(FALSE));
  return g_variant_new("(susssasa{sv}i)", "Vantrell", 0u, "vantrell", send.title.c_str(),
                       send.body.c_str(), nullptr, &hints, -1);
}

}  // namespace

// Touched only on the sender's GLib thread.
struct NotificationSender::State {
  BusAddress bus;
  GObjectPtr<GDBusConnection> slot;
  std::deque<Send> queue;
  std::optional<Send> active;

  void enqueue(Send send) {
    queue.push_back(std::move(send));
    pump();
  }

  // Starts the next send unless one is under way; sends whose caller has
  // stopped waiting (time limit) are dropped unseen.
  void pump() {
    if (active) return;  // its own callbacks go on
    while (!active && !queue.empty()) {
      Send next = std::move(queue.front());
      queue.pop_front();
      if (next.operation->finished()) continue;
      active = std::move(next);
    }
    if (!active) return;
    if (slot && !g_dbus_connection_is_closed(slot.get())) {
      call_notify();
      return;
    }
    open_bus_connection_async(bus, active->operation->cancellable(),
                              [this](GObjectPtr<GDBusConnection> connection, std::string error) {
                                if (!connection) {
                                  end(std::unexpected(core::Error(std::move(error))
                                                          .context(kNotificationNoSession)
                                                          .with_code(kNotificationNoSessionCode)));
                                  return;
                                }
                                slot = std::move(connection);
                                call_notify();
                              });
  }

  void call_notify() {
    g_dbus_connection_call(
        slot.get(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.freedesktop.Notifications", "Notify", notify_arguments(*active), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, G_MAXINT, active->operation->cancellable(),
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* self = static_cast<State*>(data);
          GError* raw = nullptr;
          GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
          GErrorPtr error(raw);
          // The identifier the service assigned is not needed.
          if (reply)
            self->end({});
          else
            self->end(std::unexpected(core::Error(error_text(error.get()))
                                          .context(kNotificationRefused)
                                          .with_code(kNotificationRefusedCode)));
        },
        this);
  }

  void end(SendResult result) {
    if (active) active->operation->finish(std::move(result));
    active.reset();
    pump();
  }

  void abandon() {
    for (auto& send : queue)
      g_cancellable_cancel(send.operation->cancellable());
    if (active) g_cancellable_cancel(active->operation->cancellable());
  }
};

NotificationSender::NotificationSender(NotificationOptions options)
    : options_(std::move(options)), state_(std::make_unique<State>()) {
  state_->bus = options_.bus;
}

NotificationSender::~NotificationSender() {
  thread_.post([state = state_.get()] { state->abandon(); });
}

NotificationSender& default_notification_sender() {
  static NotificationSender sender;
  return sender;
}

std::optional<core::Error> check_notification_request(std::string_view title,
                                                      std::string_view message) {
  if (title.size() > kNotificationTitleLimit || message.size() > kNotificationMessageLimit ||
      title.find('\0') != std::string_view::npos || message.find('\0') != std::string_view::npos)
    return core::Error(kNotificationInvalidCode, kNotificationInvalid);
  return std::nullopt;
}

boost::asio::awaitable<core::Result<void>> send_notification_dbus(NotificationSender& sender,
                                                                  std::string title,
                                                                  std::string message) {
  Send send{nullptr, std::move(title), escape_notification_markup(message)};
  NotificationSender::State* state = sender.state_.get();
  std::function<void(SendOperation)> start =
      [state, send = std::move(send)](SendOperation operation) mutable {
        send.operation = std::move(operation);
        state->enqueue(std::move(send));
      };
  SendResult dropped = std::unexpected(core::Error("cancelled"));
  co_return co_await run_on_glib<SendResult>(sender.thread_, std::move(start), std::move(dropped));
}

boost::asio::awaitable<core::Result<void>> send_notification(NotificationSender& sender,
                                                             std::string title,
                                                             std::string message) {
  using namespace boost::asio::experimental::awaitable_operators;
  if (auto invalid = check_notification_request(title, message))
    co_return std::unexpected(*invalid);
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor,
                                  sender.options().time_limit);
  auto outcome = co_await (send_notification_dbus(sender, std::move(title), std::move(message)) ||
                           timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable)));
  if (outcome.index() == 1)
    co_return std::unexpected(deadline_elapsed_error()
                                  .context(kNotificationTimedOut)
                                  .with_code(kNotificationTimedOutCode));
  co_return std::get<0>(std::move(outcome));
}

boost::asio::awaitable<core::Result<void>> send_notification(std::string title,
                                                             std::string message) {
  co_return co_await send_notification(default_notification_sender(), std::move(title),
                                       std::move(message));
}

std::string escape_notification_markup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

core::Result<void> open_notification_settings() {
  return std::unexpected(core::Error(kNotificationNoSettingsCode, kNotificationNoSettings));
}

std::string localize_notification_error(std::string_view text, bool english) {
  if (!english) return std::string(text);
  constexpr std::string_view kSeparator = ": ";
  std::string out;
  std::string_view rest = text;
  while (true) {
    const auto cut = rest.find(kSeparator);
    const std::string_view part = rest.substr(0, cut);
    const NotificationMessage* known = nullptr;
    for (const auto& m : kMessages)
      if (m.chinese == part) known = &m;
    if (!known) {
      out += rest;
      return out;
    }
    out += known->english;
    if (cut == std::string_view::npos) return out;
    out += kSeparator;
    rest.remove_prefix(cut + kSeparator.size());
  }
}

}  // namespace vantrell::runtime
