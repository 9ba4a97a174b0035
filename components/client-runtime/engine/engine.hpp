#pragma once

// The engine: the backend's handle on the Mihomo core. A local engine owns
// the data directory (it holds `instance.lock`), starts and stops the core as
// its child process, and keeps the settings, the profile index, the controller
// client, the client log and the state revision. Every operation on the core,
// the profiles, the settings and the client log passes through it.
//
// The background shares one engine behind one asynchronous lock: every
// function here runs with that lock held by its caller, so plain fields need
// no atomics. Two parts are shared beyond it: the client log (its own lock)
// and the cached header route (the "header route lock").
//
// The engine is opened by open_engine (open.hpp). A remote engine was opened
// while another background already served the data directory: it holds a
// control client to that background and a mirror of its `Meta`, never
// starts a core and holds no instance.lock; its operations are forwarded as
// control commands (remote.hpp).

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "client-core/async/blocking_pool.hpp"
#include "client-core/config/profiles.hpp"
#include "client-core/config/runtime_config.hpp"
#include "client-core/config/settings.hpp"
#include "client-core/control/status.hpp"
#include "client-core/controller/client.hpp"
#include "client-core/error/error.hpp"
#include "client-core/geodata/geo_download.hpp"
#include "client-core/geodata/geo_manifest.hpp"
#include "client-core/runtime/logging.hpp"
#include "client-core/storage/file_lock.hpp"
#include "client-core/storage/transaction_files.hpp"
#include "client-core/subscription/subscription_download.hpp"
#include "client-runtime/control/client.hpp"
#include "client-runtime/engine/change_signal.hpp"
#include "client-runtime/engine/network_watch.hpp"
#include "client-runtime/engine/platform.hpp"
#include "client-runtime/engine/poll_state.hpp"
#include "client-runtime/engine/task.hpp"
#include "client-runtime/process/child_process.hpp"

namespace vantrell::runtime {

// The readiness wait after the core's launch: at most `attempts` checks, each
// bounded by `attempt_limit`, `pause` after every failed one.
struct ReadinessPolicy {
  int attempts = 30;
  std::chrono::milliseconds attempt_limit{400};
  std::chrono::milliseconds pause{200};
  // The wait after a failed attempt, given `pause`; a plain timer when empty.
  // Tests that count attempts wait here for the launched core to listen, so
  // that what the attempts meet does not depend on how fast the machine
  // starts a process.
  std::function<boost::asio::awaitable<void>(std::chrono::milliseconds)> pause_wait;
};

// An exclusive long operation (geodata, client update, subscription,
// recovery) and the stop signal its holder watches.
struct OperationSlot {
  ChangeSignal stop;
  // The slot's one permit is taken (operation_guard.hpp).
  bool busy = false;
};

void raise_operation_stop(OperationSlot& slot);

// The cached name of the header route under the "header route lock".
struct HeaderRouteCache {
  std::mutex mutex;
  std::optional<std::string> value;
};

// The rule summary of one profile, keyed by the SHA-256 of its text.
struct RuleSummaryCache {
  std::string profile_id;
  std::string digest;
  bool builtin = false;
  std::array<bool, 5> included{};
};

// The configuration text the core accepted in the last commit, with the
// digest of what its build read (config_commit.hpp). An activation right after
// an import builds exactly this text again; it takes it instead of building
// and checking it a second time. Every commit and every geodata change drops
// it.
struct CheckedConfig {
  std::string inputs_digest;
  std::string text;
  core::RunningState carries;  // the mode and TUN switch written in `text`
  bool override_mode = false;  // the check ran in the global override's mode
};

// A runtime configuration text that a commit loaded into the core: its
// SHA-256 and the mode and TUN switch written in it. Found again in
// runtime/config.yaml, it is YAML and carries those two already, so the next
// commit takes it as the previous text without rewriting it.
struct LoadedRuntimeText {
  std::string sha256;
  core::RunningState carries;
};

struct Engine {
  Engine(core::controller::ControllerClient controller, core::BlockingPool& pool,
         boost::asio::any_io_executor executor);
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  // Ends the core (kill on drop) and the tasks beside it, then lets go of
  // instance.lock.
  ~Engine();

  std::filesystem::path data_dir;
  // The directory "resources" beside the program: the packaged core and
  // the built-in profile's default.yaml.
  std::filesystem::path resources_dir;
  core::Settings settings;
  std::vector<core::Profile> profiles;
  // The installed geodata as known to the engine.
  core::GeoManifest geo;
  // Where geodata downloads go and what they take from their surroundings
  // (the feed, the clock, the trusted roots, the desktop's proxy). The pool
  // is the engine's.
  core::GeodataDownloadSetup geodata_download;
  core::controller::ControllerClient controller;
  core::ClientLog client_log;

  // The running core started by this engine.
  std::optional<ChildProcess> core;
  // Version text of the running core; empty while none runs.
  std::string core_version;
  // The two readers of the core's standard output and standard error.
  std::vector<TaskHandle> output_readers;
  // The core log stream, while somebody reads the log.
  std::optional<TaskHandle> core_log_task;
  std::optional<std::chrono::steady_clock::time_point> log_interest_until;
  // The Claude protection's connection guard, and what it publishes.
  std::optional<TaskHandle> live_guard_task;
  std::shared_ptr<const LiveGuardState> live_guard_state;
  // The byte totals at the status poll's last connections read.
  std::optional<TrafficSample> traffic_sample;
  // The failure of the last scheduled subscription update.
  std::optional<core::control::UpdateFailure> subscription_failure;
  // The host's routes at the last core start; none when they could not be read.
  std::optional<HostRouteSnapshot> host_routes;
  HeaderRouteCache header_route;
  // The last rule summary (rule_document.hpp).
  std::optional<RuleSummaryCache> rule_summary_cache;
  std::optional<CheckedConfig> checked_config;
  std::optional<LoadedRuntimeText> loaded_runtime_text;
  // The default routes the network recovery monitor follows.
  NetworkWatch network_watch;

  OperationSlot geodata_slot;
  OperationSlot update_slot;
  OperationSlot subscription_slot;
  OperationSlot recovery_slot;

  // State revision; every change that clients must notice increases it.
  std::uint64_t revision = 0;
  ChangeSignal revision_changed;

  core::FileLock instance_lock;

  // Present exactly when the engine is remote: the client of the background
  // that serves the data directory, and its core's last known state.
  std::optional<ControlClient> remote;
  bool remote_running = false;

  // Services of other subsystems (see platform.hpp).
  std::shared_ptr<SystemProxyPlatform> system_proxy;
  std::shared_ptr<TunPlatform> tun;
  std::shared_ptr<NetworkModes> network;

  ReadinessPolicy readiness;
  // The file operations of the configuration transactions (a seam: tests
  // make one of them fail).
  core::TransactionFiles* transaction_files = &core::system_transaction_files();
  // What subscription downloads take from their surroundings: the clock, the
  // trusted roots and the desktop's proxy. The pool is the engine's.
  core::SubscriptionDownloadSetup subscription_download;
  // The program's own command-line arguments ("--background", "--update-result").
  std::vector<std::string> program_args;

  core::BlockingPool& pool;
  // The async runtime the core's child process and the tasks beside it run on.
  boost::asio::any_io_executor executor;
};

bool engine_is_remote(const Engine& engine);
// A core child is held.
bool core_running(const Engine& engine);
// The core's process id while its child has not been reaped.
std::optional<std::uint32_t> core_pid(const Engine& engine);
std::uint64_t engine_revision(const Engine& engine);
// One more revision; wakes the revision's watchers and ends a running
// recovery (the recovery slot's stop signal).
void bump_engine_revision(Engine& engine);

// Whether the settings hold an active Claude protection.
bool protection_set(const core::Settings& settings);
// The protection lock of the engine's settings.
core::Result<void> protection_lock_error(const Engine& engine);
// The packaged core of the engine's resources directory.
core::Result<std::filesystem::path> packaged_core(const Engine& engine);

// The program's interactive start: no argument is exactly "--background".
bool started_interactive(const std::vector<std::string>& program_args);
bool has_argument(const std::vector<std::string>& program_args, std::string_view argument);
// This process's arguments after the program name, from /proc/self/cmdline.
std::vector<std::string> current_program_arguments();

// Records one operation failure in the client log as "[客户端] 操作失败："
// followed by the message with the controller secret masked. A remote engine
// sends the message to its background as "record-failure" instead, in a
// task of its own whose outcome is dropped. Never fails.
void engine_log(const Engine& engine, std::string_view message);
// Appends one of the client's own lines ("[客户端] " + text).
void client_line(const Engine& engine, std::string_view text);

// The name of the group that catches the remaining traffic in rule mode: the
// policy of the first valid MATCH rule of runtime/config.yaml, else the first
// named proxy group, else "DIRECT"; cached until clear_header_route.
core::Result<std::string> header_route(Engine& engine);
void clear_header_route(Engine& engine);

// log_interest_until := now + 10 s.
void touch_log_interest(Engine& engine);
// Starts the core log stream while somebody reads the log (`interest`, or a
// recorded interest that has not expired) and a core runs; otherwise ends it.
void sync_core_log_stream(Engine& engine, bool interest);

}  // namespace vantrell::runtime
