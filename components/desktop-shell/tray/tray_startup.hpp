#pragma once

// Tray start-up: a start-up thread of its own tries to bring the tray up
// (one tray thread per attempt) until a tray host takes the icon or the time
// limit runs out, without ever blocking the desktop host. The host polls the
// handle for the one TrayEvent that ends start-up; the start-up record goes
// into desktop-startup.json and the diagnostics bundle.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "client-core/codec/json_value.hpp"
#include "client-core/i18n/language.hpp"
#include "client-runtime/platform/session_bus.hpp"
#include "desktop-shell/tray/tray_bridge.hpp"
#include "desktop-shell/tray/tray_link.hpp"
#include "desktop-shell/tray/tray_types.hpp"

namespace vantrell::shell {

// TRAY_START_LIMIT: 240 s when started with --background, else 180 s.
std::chrono::seconds tray_start_limit(bool background);

struct TrayOptions {
  std::chrono::milliseconds limit{180'000};
  core::Language language = core::Language::chinese;
  runtime::BusAddress bus;  // none: the user's session bus
  std::chrono::milliseconds attempt_limit{15'000};
  std::chrono::milliseconds retry_pause{250};
  TrayBridge* bridge = nullptr;  // none: the program's bridge (tray_bridge())
  // Called on the start-up thread once the TrayEvent can be polled; it must
  // not block (the host posts a wake-up to its loop).
  std::function<void()> on_event;
};

// The start-up record, shared by the start-up thread and the host.
struct TrayStartup {
  mutable std::mutex mutex;
  std::string_view state = "waiting";  // waiting, initializing, retrying, created, failed
  std::chrono::steady_clock::time_point started;
  std::chrono::milliseconds timeout{0};
  std::uint64_t started_unix_ms = 0;
  std::optional<std::string> first_error;  // at most 512 characters
  std::optional<std::string> last_error;   // at most 512 characters
  std::uint32_t attempts = 0;
  std::optional<std::uint64_t> finished_elapsed_ms;
};

// Held by the host after Created: publishes the state the tray shows and
// stops the tray when dropped.
class TrayConnection {
 public:
  TrayConnection(std::shared_ptr<TrayStateChannel> channel, std::function<void()> stop);
  TrayConnection(TrayConnection&& other) noexcept = default;
  TrayConnection& operator=(TrayConnection&& other) noexcept;
  TrayConnection(const TrayConnection&) = delete;
  TrayConnection& operator=(const TrayConnection&) = delete;
  ~TrayConnection();

  // Copies language, mode, system proxy, TUN and running; without `force`
  // nothing happens when all five are unchanged. A stopped core clears the
  // nodes.
  void publish_tray_state(const TrayStatus& status, core::Language language, bool force);
  // Sets the rates (none while the tray speed setting is off); no change when equal.
  void set_tray_speeds(std::optional<TrayRates> rates);
  // Replaces the node list; always a change.
  void set_tray_nodes(std::shared_ptr<const TrayNodes> nodes);

  // What was last published and how many changes were published.
  TrayState published() const;
  std::uint64_t version() const;

 private:
  void close();

  std::shared_ptr<TrayStateChannel> channel_;
  std::function<void()> stop_;
};

struct TrayCreated {
  TrayConnection connection;
};
struct TrayFailed {
  std::string text;  // the last failure, in full
};
using TrayEvent = std::variant<TrayCreated, TrayFailed>;

namespace detail {
struct TrayStartupLink;
}

// The host's end of tray start-up; dropping it stops the start-up thread
// (an event that comes later is dropped, which stops the new tray again).
class TrayHandle {
 public:
  explicit TrayHandle(std::shared_ptr<detail::TrayStartupLink> link);
  TrayHandle(TrayHandle&&) noexcept = default;
  TrayHandle& operator=(TrayHandle&&) noexcept;
  TrayHandle(const TrayHandle&) = delete;
  TrayHandle& operator=(const TrayHandle&) = delete;
  ~TrayHandle();

  const std::shared_ptr<detail::TrayStartupLink>& link() const { return link_; }

 private:
  std::shared_ptr<detail::TrayStartupLink> link_;
};

// Starts the start-up thread (detached) and returns at once.
TrayHandle start_tray(TrayOptions options);

// The TrayEvent once the start-up thread has sent it (non-blocking); Failed
// with "托盘初始化线程已结束" / "The tray initialization thread exited" when the
// thread ended without one.
std::optional<TrayEvent> poll_tray_event(TrayHandle& handle);

// The record as JSON (attempts, complete, elapsed_ms, first_error,
// last_error, started_unix_ms, state, timeout_ms).
core::JsonValue tray_startup_diagnostics_json(const TrayHandle& handle);
core::JsonValue tray_startup_diagnostics_json(const TrayStartup& record,
                                              std::chrono::steady_clock::time_point now);

// For doubles of the tray: a handle with no start-up thread behind it, and
// the call that plays that thread's part (sending the one event).
TrayHandle detached_tray_handle(const TrayOptions& options);
void send_tray_event(const std::shared_ptr<detail::TrayStartupLink>& link, TrayEvent event);

// The first 512 characters (Unicode scalar values) of a text.
std::string first_512_chars(std::string_view text);

}  // namespace vantrell::shell
