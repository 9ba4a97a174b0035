#pragma once

// The local control listener as the backend start uses it. The control
// protocol (its server, endpoint record and client) is its own component;
// `ControlListener` is the narrow interface the backend start needs of it:
// bind a listener on 127.0.0.1 with a port the system chooses, publish the
// endpoint, serve connections, and read a published token back at teardown.
// `loopback_control_listener()` is the stand-in used until that component is
// linked: it binds and accepts, but speaks no protocol yet (every connection
// is closed).

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>

#include "client-core/error/error.hpp"

namespace vantrell::desktop {

class EngineCell;

enum class Owner { gui, daemon };
std::string_view owner_name(Owner owner);

inline constexpr std::uint32_t kControlProtocol = 3;

// The record `control.json`: how control clients reach this backend.
struct Endpoint {
  std::uint32_t protocol = kControlProtocol;
  std::uint16_t port = 0;
  std::uint32_t pid = 0;
  Owner owner = Owner::gui;
  std::string token{};

  friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

// 64 lowercase hexadecimal characters: two fresh random version-4 UUIDs
// without hyphens. Never stored anywhere but in control.json and memory.
std::string new_control_token();

// The stop signal of a control listener: a watched boolean, false at first.
// A client's stop request sets it; once every sending side is gone the
// receivers see it closed.
namespace detail {
struct StopState {
  std::atomic<bool> requested{false};
  std::atomic<std::size_t> senders{0};
};
}  // namespace detail

class StopSender {
 public:
  explicit StopSender(std::shared_ptr<detail::StopState> state);
  StopSender(const StopSender& other);
  StopSender(StopSender&& other) noexcept = default;
  StopSender& operator=(const StopSender&) = delete;
  StopSender& operator=(StopSender&&) = delete;
  ~StopSender();
  void request_stop() const { state_->requested.store(true); }

 private:
  std::shared_ptr<detail::StopState> state_;
};

class StopReceiver {
 public:
  explicit StopReceiver(std::shared_ptr<detail::StopState> state) : state_(std::move(state)) {}
  bool stop_requested() const { return state_->requested.load(); }
  bool closed() const { return state_->senders.load() == 0; }

 private:
  std::shared_ptr<detail::StopState> state_;
};

struct StopSignal {
  StopSender sender;
  StopReceiver receiver;
};
StopSignal make_stop_signal();

// The running tasks of a listener (accept loop, scheduled subscription
// update, network recovery monitor); dropping it aborts them.
class ControlTasks {
 public:
  virtual ~ControlTasks() = default;
};

// A listener bound on 127.0.0.1 that does not serve yet.
class BoundControlListener {
 public:
  virtual ~BoundControlListener() = default;
  // The port the system chose (never 0).
  virtual std::uint16_t port() const = 0;
  // Starts the tasks: the accept loop (the listener, a copy of the endpoint
  // for the token check, the weak engine and the stop sender; it closes peers
  // that are not loopback addresses) and the two background tasks with their
  // receiving sides.
  virtual std::unique_ptr<ControlTasks> serve(const Endpoint& endpoint,
                                              std::weak_ptr<EngineCell> engine,
                                              StopSignal stop) = 0;
};

class ControlListener {
 public:
  virtual ~ControlListener() = default;
  // Binds 127.0.0.1 port 0. Failure: the system's error.
  virtual core::Result<std::unique_ptr<BoundControlListener>> bind() = 0;
  // Writes `endpoint` to `path` (control.json, mode 0600) atomically.
  virtual core::Result<void> write_endpoint(const std::filesystem::path& path,
                                            const Endpoint& endpoint) = 0;
  // The token of the endpoint recorded at `path`; none when it cannot be read
  // or parsed.
  virtual std::optional<std::string> recorded_token(const std::filesystem::path& path) = 0;
};

// A running listener, kept in the engine's control-server slot. Dropping it
// aborts the tasks and removes control.json when the file still holds this
// record's token (a newer backend's file is left alone).
class ControlServer {
 public:
  ControlServer(Endpoint endpoint, std::filesystem::path endpoint_path,
                std::unique_ptr<ControlTasks> tasks, StopReceiver stop,
                std::shared_ptr<ControlListener> listener);
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;
  ~ControlServer();

  const Endpoint& endpoint() const { return endpoint_; }
  const std::filesystem::path& endpoint_path() const { return endpoint_path_; }
  const StopReceiver& stop() const { return stop_; }

 private:
  Endpoint endpoint_;
  std::filesystem::path endpoint_path_;
  std::unique_ptr<ControlTasks> tasks_;
  StopReceiver stop_;
  std::shared_ptr<ControlListener> listener_;
};

// The stand-in listener on a real socket of 127.0.0.1, run on `executor`.
std::shared_ptr<ControlListener> loopback_control_listener(
    const boost::asio::any_io_executor& executor);

}  // namespace vantrell::desktop
