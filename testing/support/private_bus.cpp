#include "private_bus.hpp"

#include <csignal>
#include <fstream>

namespace vantrell::testing {

using runtime::GErrorPtr;
using runtime::GObjectPtr;
using runtime::GVariantPtr;

PrivateBus::PrivateBus() {
  const auto config = dir_.path() / "session.conf";
  std::ofstream(config) << "<busconfig><type>session</type><listen>unix:dir="
                        << dir_.path().string()
                        << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                           "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
  const std::string config_option = "--config-file=" + config.string();
  GError* raw = nullptr;
  daemon_.reset(g_subprocess_new(static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                                               G_SUBPROCESS_FLAGS_STDERR_SILENCE),
                                 &raw, "dbus-daemon", config_option.c_str(), "--nofork",
                                 "--print-address=1", nullptr));
  GErrorPtr error(raw);
  if (!daemon_) return;
  // The daemon prints its address once it listens.
  GObjectPtr<GDataInputStream> out(
      g_data_input_stream_new(g_subprocess_get_stdout_pipe(daemon_.get())));
  runtime::GCharPtr line(g_data_input_stream_read_line(out.get(), nullptr, nullptr, nullptr));
  if (line) address_ = line.get();
}

PrivateBus::~PrivateBus() {
  stop();
}

void PrivateBus::stop() {
  if (!daemon_) return;
  g_subprocess_send_signal(daemon_.get(), SIGTERM);
  g_subprocess_wait(daemon_.get(), nullptr, nullptr);
  daemon_.reset();
}

struct FakeService::Export {
  MethodHandler methods;
  PropertyHandler properties;
  GDBusNodeInfo* node = nullptr;
  std::vector<guint> registrations;
  ~Export() {
    if (node) g_dbus_node_info_unref(node);
  }
};

FakeService::FakeService(const std::string& address) {
  run([&] {
    auto connection = runtime::open_bus_connection(address);
    if (connection) connection_ = std::move(*connection);
  });
}

FakeService::~FakeService() {
  run([&] {
    if (!connection_) return;
    for (auto& e : exports_)
      for (guint id : e->registrations)
        g_dbus_connection_unregister_object(connection_.get(), id);
    g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
    connection_.reset();
  });
}

std::string FakeService::unique_name() const {
  const char* name = connection_ ? g_dbus_connection_get_unique_name(connection_.get()) : nullptr;
  return name ? name : "";
}

void FakeService::run(const std::function<void()>& work) {
  // At once from a handler of this service.
  thread_.call([&work] { work(); });
}

bool FakeService::export_object(const std::string& path, const std::string& xml,
                                MethodHandler methods, PropertyHandler properties) {
  auto e = std::make_unique<Export>();
  e->methods = std::move(methods);
  e->properties = std::move(properties);
  e->node = g_dbus_node_info_new_for_xml(xml.c_str(), nullptr);
  if (!e->node || !connection_) return false;
  static const GDBusInterfaceVTable kVtable{
      [](GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* method,
         GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<Export*>(data);
        if (self->methods)
          self->methods(interface, method, parameters, invocation);
        else
          g_dbus_method_invocation_return_value(invocation, nullptr);
      },
      [](GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
         const gchar* property, GError** error, gpointer data) -> GVariant* {
        auto* self = static_cast<Export*>(data);
        GVariant* value = self->properties ? self->properties(interface, property) : nullptr;
        if (!value)
          g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no property %s", property);
        return value;
      },
      nullptr,
      {}};
  bool ok = true;
  run([&] {
    for (GDBusInterfaceInfo** i = e->node->interfaces; i && *i; ++i) {
      const guint id = g_dbus_connection_register_object(connection_.get(), path.c_str(), *i,
                                                         &kVtable, e.get(), nullptr, nullptr);
      if (id == 0) ok = false;
      e->registrations.push_back(id);
    }
  });
  exports_.push_back(std::move(e));
  return ok;
}

bool FakeService::own_name(const std::string& name) {
  auto reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                    "RequestName", g_variant_new("(su)", name.c_str(), 4u));
  guint32 answer = 0;
  if (reply) g_variant_get(reply.get(), "(u)", &answer);
  return answer == 1;
}

void FakeService::release_name(const std::string& name) {
  call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
       g_variant_new("(s)", name.c_str()));
}

void FakeService::emit(const std::string& path, const std::string& interface,
                       const std::string& name, GVariant* body) {
  g_dbus_connection_emit_signal(connection_.get(), nullptr, path.c_str(), interface.c_str(),
                                name.c_str(), body, nullptr);
  g_dbus_connection_flush_sync(connection_.get(), nullptr, nullptr);
}

GVariantPtr FakeService::call(const std::string& destination, const std::string& path,
                              const std::string& interface, const std::string& method,
                              GVariant* parameters, std::string* error) {
  GError* raw = nullptr;
  GVariantPtr reply(g_dbus_connection_call_sync(
      connection_.get(), destination.c_str(), path.c_str(), interface.c_str(), method.c_str(),
      parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 30'000, nullptr, &raw));
  GErrorPtr owned(raw);
  if (!reply && error) *error = runtime::error_text(owned.get());
  return reply;
}

}  // namespace vantrell::testing
