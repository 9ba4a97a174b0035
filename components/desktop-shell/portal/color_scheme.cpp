#include "desktop-shell/portal/color_scheme.hpp"

#include <mutex>
#include <string_view>

#include "client-runtime/platform/glib_ptr.hpp"
#include "desktop-shell/portal/portal_names.hpp"

namespace vantrell::shell {

namespace {

using runtime::GErrorPtr;
using runtime::GObjectPtr;
using runtime::GVariantPtr;

constexpr char kSettings[] = "org.freedesktop.portal.Settings";
constexpr char kNamespace[] = "org.freedesktop.appearance";
constexpr char kKey[] = "color-scheme";

}  // namespace

std::optional<bool> dark_from_color_scheme(GVariant* value) {
  if (!value || !g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) return std::nullopt;
  return g_variant_get_uint32(value) == 1;
}

// The watcher's runs; everything but the sink guard lives on the GLib thread.
struct ColorSchemeWatcher::State : std::enable_shared_from_this<State> {
  ColorSchemeOptions options;
  GMainContext* context = nullptr;

  std::mutex sink_mutex;
  DarkSink sink;  // emptied when the watcher goes

  bool stopped = false;
  GObjectPtr<GCancellable> cancellable;
  GObjectPtr<GDBusConnection> connection;
  guint subscription = 0;
  gulong closed_handler = 0;
  GSource* retry = nullptr;

  void deliver(bool dark) {
    std::lock_guard lock(sink_mutex);
    if (sink) sink(dark);
  }

  void start_run() {
    if (stopped) return;
    cancellable.reset(g_cancellable_new());
    runtime::open_bus_connection_async(
        options.bus, cancellable.get(),
        [self = shared_from_this()](GObjectPtr<GDBusConnection> bus, std::string) {
          if (self->stopped) return;
          if (!bus) return self->end_run();
          self->connected(std::move(bus));
        });
  }

  void connected(GObjectPtr<GDBusConnection> bus) {
    connection = std::move(bus);
    closed_handler =
        g_signal_connect(connection.get(), "closed",
                         G_CALLBACK(+[](GDBusConnection*, gboolean, GError*, gpointer data) {
                           static_cast<State*>(data)->end_run();
                         }),
                         this);
    // Subscribed before the read, so a change during the read is not lost.
    subscription = g_dbus_connection_signal_subscribe(
        connection.get(), kPortalService, kSettings, "SettingChanged", kPortalPath, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
           GVariant* parameters, gpointer data) {
          if (auto self = static_cast<std::weak_ptr<State>*>(data)->lock(); self && !self->stopped)
            self->changed(parameters);
        },
        new std::weak_ptr<State>(weak_from_this()),
        [](gpointer data) { delete static_cast<std::weak_ptr<State>*>(data); });
    const gchar* namespaces[] = {kNamespace, nullptr};
    g_dbus_connection_call(
        connection.get(), kPortalService, kPortalPath, kSettings, "ReadAll",
        g_variant_new("(^as)", namespaces), G_VARIANT_TYPE("(a{sa{sv}})"), G_DBUS_CALL_FLAGS_NONE,
        -1, cancellable.get(),
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto self = static_cast<std::weak_ptr<State>*>(data)->lock();
          delete static_cast<std::weak_ptr<State>*>(data);
          GError* raw = nullptr;
          GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
          GErrorPtr error(raw);
          if (!self || self->stopped) return;
          if (!reply) return self->end_run();
          self->read(reply.get());
        },
        new std::weak_ptr<State>(weak_from_this()));
  }

  void read(GVariant* reply) {
    GVariantPtr all(g_variant_get_child_value(reply, 0));
    GVariantPtr appearance(g_variant_lookup_value(all.get(), kNamespace, G_VARIANT_TYPE("a{sv}")));
    if (!appearance) return;
    GVariantPtr value(g_variant_lookup_value(appearance.get(), kKey, nullptr));
    if (auto dark = dark_from_color_scheme(value.get())) deliver(*dark);
  }

  void changed(GVariant* parameters) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return end_run();
    const char* name_space = nullptr;
    const char* key = nullptr;
    GVariant* raw = nullptr;
    g_variant_get(parameters, "(&s&sv)", &name_space, &key, &raw);
    GVariantPtr value(raw);
    if (std::string_view(name_space) != kNamespace || std::string_view(key) != kKey) return;
    if (auto dark = dark_from_color_scheme(value.get())) deliver(*dark);
  }

  void drop_run() {
    if (cancellable) g_cancellable_cancel(cancellable.get());
    if (connection) {
      if (subscription) g_dbus_connection_signal_unsubscribe(connection.get(), subscription);
      if (closed_handler) g_signal_handler_disconnect(connection.get(), closed_handler);
      g_dbus_connection_close(connection.get(), nullptr, nullptr, nullptr);
    }
    subscription = 0;
    closed_handler = 0;
    connection.reset();
  }

  // The run is over (an error, or the signal stream ended): the next one
  // starts after the pause.
  void end_run() {
    drop_run();
    if (stopped || retry) return;
    retry = g_timeout_source_new(static_cast<guint>(options.retry_pause.count()));
    g_source_set_callback(
        retry,
        [](gpointer data) -> gboolean {
          auto* self = static_cast<State*>(data);
          g_source_unref(std::exchange(self->retry, nullptr));
          self->start_run();
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
    g_source_attach(retry, context);
  }

  void stop() {
    stopped = true;
    drop_run();
    if (retry) {
      g_source_destroy(retry);
      g_source_unref(std::exchange(retry, nullptr));
    }
  }
};

ColorSchemeWatcher::ColorSchemeWatcher(const runtime::GlibThread& thread, DarkSink sink,
                                       ColorSchemeOptions options)
    : thread_(thread), state_(std::make_shared<State>()) {
  state_->options = std::move(options);
  state_->context = thread.context();
  state_->sink = std::move(sink);
  thread_.post([state = state_] { state->start_run(); });
}

ColorSchemeWatcher::~ColorSchemeWatcher() {
  {
    std::lock_guard lock(state_->sink_mutex);
    state_->sink = nullptr;
  }
  thread_.post([state = state_] { state->stop(); });
}

}  // namespace vantrell::shell
