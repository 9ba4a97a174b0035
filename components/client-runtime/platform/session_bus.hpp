#pragma once

// Reaching the user's session bus. Every user takes a BusAddress: none means
// the session bus the standard way (DBUS_SESSION_BUS_ADDRESS, then the
// user's runtime directory), an address means that bus (tests run a private
// one). Connections made here never end the program when the bus goes away.

#include <gio/gio.h>

#include <functional>
#include <optional>
#include <string>

#include "client-core/error/error.hpp"
#include "client-runtime/platform/glib_ptr.hpp"

namespace vantrell::runtime {

using BusAddress = std::optional<std::string>;

// The address to connect to; the error is GLib's text when the session bus
// cannot be located.
core::Result<std::string> session_bus_address(const BusAddress& bus);

// A new connection of our own to the bus (blocking).
core::Result<GObjectPtr<GDBusConnection>> open_bus_connection(const BusAddress& bus);

// GIO's shared session connection (g_bus_get_sync) for the session bus; a new
// connection for an explicit address (blocking).
core::Result<GObjectPtr<GDBusConnection>> shared_bus_connection(const BusAddress& bus);

// A new connection of our own, made without blocking: `done` runs on the
// calling thread's default main context with the connection, or with
// nullptr and the error text.
using ConnectDone = std::function<void(GObjectPtr<GDBusConnection>, std::string error)>;
void open_bus_connection_async(const BusAddress& bus, GCancellable* cancellable, ConnectDone done);

// The unique name with every leading ':' removed and '.' turned into '_'
// (":1.42" gives "1_42"), as portal request paths spell the sender.
std::string bus_name_as_path_element(std::string_view unique_name);

}  // namespace vantrell::runtime
