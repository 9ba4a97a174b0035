#pragma once

// The engine's geodata operations: the packaged set installed at open, the
// installation of a new set from a directory (the control command
// "geo-install") and the download of the latest release (the control command
// "geo-update"), one at a time through the geodata slot.
//
// A new set is proved with the core first (two probe configurations that use
// GEOSITE, GEOIP and IP-ASN rules, validated with the new set as the core's
// home directory), then the core is stopped, the set switched in under the
// geodata transaction, the core started again in its previous state and the
// switch committed. Any failure after the switch rolls the old set and the
// running state back. The core never reads a half-switched set.

#include <filesystem>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "client-core/download/cancel.hpp"
#include "client-core/error/error.hpp"
#include "client-core/geodata/geo_manifest.hpp"
#include "client-runtime/engine/shared_engine.hpp"

namespace vantrell::runtime {

struct Engine;

inline constexpr char kGeodataBusy[] = "Geo 数据正在更新，请稍候";

// The probe configuration with `geodata-mode` set to `geodata_mode`.
std::string geodata_probe_config(bool geodata_mode);

// At open: the packaged core must be there (its error unchanged), then
// install_packaged_geodata of the resources into the runtime directory.
// Blocking.
core::Result<core::GeoManifest> packaged_geodata_install(const std::filesystem::path& resources_dir,
                                                         const std::filesystem::path& runtime_dir,
                                                         bool prefer_newer_packaged);

// "geo-install": forwarded by a remote engine; locally the geodata slot
// ("Geo 数据正在更新，请稍候" when taken), then update_geodata. Runs with the
// engine lock held.
boost::asio::awaitable<core::Result<void>> install_geodata(Engine& engine,
                                                           std::filesystem::path source);

// Switches the set of `source` in (see above). The caller holds the geodata
// slot and the engine lock. Errors: the protection lock; "新下载的 Geo 数据无效"
// over the set's check; the core's refusal of a probe (nothing changed);
// capturing the state or stopping the core; after the switch "Geo 更新失败，
// 已恢复旧数据" over the failure, "Geo 文件已恢复，但内核重新启动失败：" + the
// start failure, or the failure of the recovery itself.
boost::asio::awaitable<core::Result<void>> update_geodata(Engine& engine,
                                                          std::filesystem::path source);

// "geo-update": a remote engine forwards it without the lock; locally the
// release is downloaded into a ".geo-download-" directory of the runtime
// directory without the engine lock (the core keeps its set), raced against
// the slot's stop ("内核已停止，更新已取消") and the request's disconnection
// ("请求已断开，更新已取消"), then installed with update_geodata. The
// directory is removed whatever the outcome. Takes the engine lock itself.
boost::asio::awaitable<core::Result<void>> download_geodata(
    SharedEngine shared, std::optional<core::WatchedFlagReceiver> cancel);

}  // namespace vantrell::runtime
