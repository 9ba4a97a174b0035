#include "client-runtime/platform/session_bus.hpp"

#include <memory>
#include <utility>

namespace vantrell::runtime {

namespace {

constexpr auto kConnectionFlags = static_cast<GDBusConnectionFlags>(
    G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);

}  // namespace

core::Result<std::string> session_bus_address(const BusAddress& bus) {
  if (bus) return *bus;
  GError* raw = nullptr;
  GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  GErrorPtr error(raw);
  if (!address) return core::fail(error_text(error.get(), "no session bus address"));
  return std::string(address.get());
}

core::Result<GObjectPtr<GDBusConnection>> open_bus_connection(const BusAddress& bus) {
  auto address = session_bus_address(bus);
  if (!address) return std::unexpected(address.error());
  GError* raw = nullptr;
  GObjectPtr<GDBusConnection> connection(g_dbus_connection_new_for_address_sync(
      address->c_str(), kConnectionFlags, nullptr, nullptr, &raw));
  GErrorPtr error(raw);
  if (!connection) return core::fail(error_text(error.get()));
  g_dbus_connection_set_exit_on_close(connection.get(), FALSE);
  return connection;
}

core::Result<GObjectPtr<GDBusConnection>> shared_bus_connection(const BusAddress& bus) {
  if (bus) return open_bus_connection(bus);
  GError* raw = nullptr;
  GObjectPtr<GDBusConnection> connection(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  GErrorPtr error(raw);
  if (!connection) return core::fail(error_text(error.get()));
  // GIO's shared connection would raise SIGTERM in the whole program when
  // the bus goes away; the desktop program outlives its session bus long
  // enough to restore the system proxy and stop the core.
  g_dbus_connection_set_exit_on_close(connection.get(), FALSE);
  return connection;
}

void open_bus_connection_async(const BusAddress& bus, GCancellable* cancellable, ConnectDone done) {
  auto address = session_bus_address(bus);
  if (!address) {
    done(nullptr, address.error().chain_text());
    return;
  }
  auto* boxed = new ConnectDone(std::move(done));
  g_dbus_connection_new_for_address(
      address->c_str(), kConnectionFlags, nullptr, cancellable,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<ConnectDone> callback(static_cast<ConnectDone*>(data));
        GError* raw = nullptr;
        GObjectPtr<GDBusConnection> connection(
            g_dbus_connection_new_for_address_finish(result, &raw));
        GErrorPtr error(raw);
        if (!connection) {
          (*callback)(nullptr, error_text(error.get()));
          return;
        }
        g_dbus_connection_set_exit_on_close(connection.get(), FALSE);
        (*callback)(std::move(connection), {});
      },
      boxed);
}

std::string bus_name_as_path_element(std::string_view unique_name) {
  while (!unique_name.empty() && unique_name.front() == ':')
    unique_name.remove_prefix(1);
  std::string out(unique_name);
  for (char& c : out)
    if (c == '.') c = '_';
  return out;
}

}  // namespace vantrell::runtime
