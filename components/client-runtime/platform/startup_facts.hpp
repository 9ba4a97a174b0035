#pragma once

// Start-up facts of the Linux desktop for the diagnostics: the autostart
// entry and the status-notifier tray on the session bus. Collecting them
// changes nothing and never fails: what could not be learned is a "state"
// and a "reason" code inside the object. Blocking (at most 19 D-Bus queries
// of 250 ms each); the desktop host runs it on its blocking pool.

#include <filesystem>
#include <string_view>

#include "client-core/codec/json_value.hpp"
#include "client-core/error/error.hpp"
#include "client-runtime/platform/session_bus.hpp"

namespace vantrell::runtime {

// {"autostart": autostart facts, "tray_bus": tray bus facts}.
core::JsonValue linux_startup_facts();

// The facts of the entry at `entry` for the launcher `launcher`.
core::JsonValue autostart_facts_at(const std::filesystem::path& entry,
                                   const std::filesystem::path& launcher);
core::JsonValue autostart_facts();

// The watcher's host and items, its owner and this program's process id.
core::JsonValue tray_bus_facts(const BusAddress& bus = std::nullopt);

// One synchronous call with `parameters` in GVariant text form (250 ms, no
// service started). Errors: "invalid_query", the remote D-Bus error name,
// "dbus_transport_or_timeout", "dbus_query_failed".
core::Result<GVariantPtr> dbus_query(GDBusConnection* connection, const char* destination,
                                     const char* object_path, const char* interface,
                                     const char* method, std::string_view parameters);

// A property of the StatusNotifierWatcher: the content of the "(v)" reply of
// Properties.Get, else "invalid_reply".
core::Result<GVariantPtr> watcher_property(GDBusConnection* connection,
                                           std::string_view parameters);

}  // namespace vantrell::runtime
