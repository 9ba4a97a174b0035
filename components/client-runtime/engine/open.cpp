#include "client-runtime/engine/open.hpp"

#include <unistd.h>

#include <chrono>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "client-core/config/profile_index.hpp"
#include "client-core/config/settings_store.hpp"
#include "client-core/config/subscription_config.hpp"
#include "client-core/storage/data_dir.hpp"
#include "client-core/storage/files.hpp"
#include "client-core/storage/profile_transaction.hpp"
#include "client-core/storage/uuid.hpp"
#include "client-runtime/engine/core_paths.hpp"
#include "client-runtime/engine/leftover_core.hpp"
#include "client-runtime/engine/remote.hpp"
#include "client-runtime/engine/system_proxy.hpp"
#include "client-runtime/engine/validation.hpp"

namespace vantrell::runtime {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kInstanceLockHeld = "已有客户端使用这个数据目录，请关闭另一个实例";
constexpr std::string_view kActiveProfileLost = "当前订阅已丢失";

core::Result<void> check_active_profile(const core::Settings& settings,
                                        const std::vector<core::Profile>& profiles) {
  if (!settings.active_profile) return {};
  for (const core::Profile& profile : profiles)
    if (profile.id == *settings.active_profile) return {};
  return core::fail(std::string(kActiveProfileLost));
}

core::Result<std::vector<core::Profile>> create_builtin_profile(const fs::path& data_dir,
                                                                const fs::path& resources_dir,
                                                                core::Settings& settings) {
  const fs::path source = resources_dir / "default.yaml";
  auto text = core::read_file_up_to_10mib(source);
  if (!text) return core::fail("默认配置缺失，请重新安装");
  auto parsed = core::parse_subscription_config(*text);
  if (!parsed) return std::unexpected(std::move(parsed.error()));

  const std::string id = core::new_uuid_v4().to_string();
  auto path = core::profile_file_path(data_dir, id);
  if (!path) return std::unexpected(std::move(path.error()));
  if (auto written = core::write_file_atomic(*path, *text); !written)
    return std::unexpected(std::move(written.error()));

  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  if (since_epoch.count() < 0) return core::fail("系统时间早于 1970 年，无法创建默认配置");
  core::Profile profile;
  profile.id = id;
  profile.name = std::string(core::kBuiltinProfileName);
  profile.source = source.string();
  profile.updated = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
  profile.builtin = true;
  std::vector<core::Profile> profiles{profile};
  if (auto saved = core::save_profiles_index(data_dir, profiles); !saved)
    return std::unexpected(std::move(saved.error()));

  settings.active_profile = id;
  if (auto saved = core::save_settings(data_dir, settings); !saved)
    return std::unexpected(std::move(saved.error()));
  return profiles;
}

}  // namespace

core::Result<fs::path> resolve_resources_dir() {
  std::error_code ec;
  fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (ec || !program.has_parent_path()) return core::fail("无法定位应用目录");
  fs::path resources = program.parent_path() / "resources";
  if (!fs::is_directory(resources, ec))
    return core::fail(fmt::format(
        "安装资源不完整：程序 {} 未找到资源目录 {}；请从完整安装目录运行，或用 --resources PATH "
        "指定资源目录",
        program.string(), resources.string()));
  return resources;
}

bool instance_lock_held_elsewhere(const core::Error& error) {
  return error.message() == kInstanceLockHeld && error.cause() == nullptr;
}

core::Result<LockOrRemote> acquire_instance_lock_waiting(const EngineOptions& options,
                                                         const fs::path& resources_dir) {
  const fs::path& data_dir = options.data_dir;
  auto lock = core::acquire_instance_lock(data_dir);
  if (lock) return LockOrRemote(std::move(*lock));
  if (!instance_lock_held_elsewhere(lock.error())) return std::unexpected(std::move(lock.error()));
  const core::Error first = lock.error();
  const auto deadline = std::chrono::steady_clock::now() + options.lock_wait;
  while (true) {
    // A holder that has meanwhile published its control endpoint is a
    // background to forward to.
    auto remote = open_remote_engine(options, resources_dir);
    if (!remote) return std::unexpected(std::move(remote.error()));
    if (*remote) return LockOrRemote(std::move(*remote));
    lock = core::acquire_instance_lock(data_dir);
    if (lock) return LockOrRemote(std::move(*lock));
    if (!instance_lock_held_elsewhere(lock.error()))
      return std::unexpected(std::move(lock.error()));
    if (std::chrono::steady_clock::now() >= deadline) return std::unexpected(first);
    std::this_thread::sleep_for(options.lock_retry);
  }
}

core::Result<std::vector<core::Profile>> open_profiles(const fs::path& data_dir,
                                                       const fs::path& resources_dir,
                                                       core::Settings& settings) {
  auto index = core::load_profiles_index(data_dir, false);
  if (!index) return index;
  if (auto active = check_active_profile(settings, *index); !active)
    return std::unexpected(std::move(active.error()));
  if (index->empty()) return create_builtin_profile(data_dir, resources_dir, settings);
  // Entries of older versions get their `builtin` marker written now.
  index = core::load_profiles_index(data_dir, true);
  if (!index) return index;
  if (auto active = check_active_profile(settings, *index); !active)
    return std::unexpected(std::move(active.error()));
  return index;
}

core::Result<std::unique_ptr<Engine>> open_engine(EngineOptions options) {
  if (!options.pool) return core::fail("缺少阻塞任务池");
  const fs::path& data_dir = options.data_dir;

  fs::path resources_dir;
  if (options.resources_dir) {
    resources_dir = *options.resources_dir;
  } else {
    auto resolved = resolve_resources_dir();
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    resources_dir = std::move(*resolved);
  }

  auto remote = open_remote_engine(options, resources_dir);
  if (!remote) return std::unexpected(std::move(remote.error()));
  if (*remote) return std::move(*remote);

  if (auto dirs = core::create_data_subdirectories(data_dir); !dirs)
    return std::unexpected(std::move(dirs.error()));
  auto waited = acquire_instance_lock_waiting(options, resources_dir);
  if (!waited) return std::unexpected(std::move(waited.error()));
  if (auto* opened = std::get_if<std::unique_ptr<Engine>>(&*waited)) return std::move(*opened);
  core::FileLock lock = std::move(std::get<core::FileLock>(*waited));

  if (auto recovered = core::recover_profile_transaction(data_dir); !recovered)
    return std::unexpected(std::move(recovered.error()));
  // Candidate files of checks that a killed process never finished hold the
  // secret; with instance.lock ours, no check of another process is running.
  remove_stale_candidates(core::runtime_dir(data_dir));

  // A settings error is reported only after the system proxy has had its
  // chance to be repaired.
  core::Result<core::Settings> settings = core::load_settings_or_defaults(data_dir);

  auto core_path = packaged_core_path(resources_dir);
  if (!core_path) return std::unexpected(std::move(core_path.error()));

  core::ClientLog log;
  restore_leftover_system_proxy(*options.system_proxy, data_dir, log);

  // A core of ours that outlived its program holds the ports the next start
  // needs. Only the holder of instance.lock may end it: a background that
  // owns the data directory keeps its core.
  LeftoverCoreQuery leftover;
  leftover.programs.push_back(*core_path);
  if (fs::path launcher = installed_core_paths(*core_path, options.tun->host());
      launcher != *core_path)
    leftover.programs.push_back(launcher);
  leftover.runtime_dir = core::runtime_dir(data_dir);
  leftover.uid = ::getuid();
  stop_leftover_cores(leftover, log, options.leftover_core_grace);

  if (!settings) return std::unexpected(std::move(settings.error()));
  auto profiles = open_profiles(data_dir, resources_dir, *settings);
  if (!profiles) return std::unexpected(std::move(profiles.error()));

  auto controller = core::controller::ControllerClient::from_settings(*settings, *options.pool);
  if (!controller) return std::unexpected(std::move(controller.error()));

  auto engine = std::make_unique<Engine>(std::move(*controller), *options.pool, options.executor);
  engine->data_dir = data_dir;
  engine->resources_dir = std::move(resources_dir);
  engine->settings = std::move(*settings);
  engine->profiles = std::move(*profiles);
  engine->client_log = std::move(log);
  engine->instance_lock = std::move(lock);
  engine->system_proxy = std::move(options.system_proxy);
  engine->tun = std::move(options.tun);
  engine->network = std::move(options.network);
  engine->readiness = options.readiness;
  if (options.transaction_files) engine->transaction_files = options.transaction_files;
  engine->subscription_download = std::move(options.subscription_download);
  if (!engine->subscription_download.system_proxy)
    engine->subscription_download.system_proxy = desktop_proxy_lookup();
  engine->subscription_download.pool = options.pool;
  engine->program_args =
      options.program_args ? std::move(*options.program_args) : current_program_arguments();
  return engine;
}

}  // namespace vantrell::runtime
