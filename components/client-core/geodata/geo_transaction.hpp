#pragma once

// Switching a verified geodata set into the core's runtime directory under a
// transaction record with backups, so that the core never meets a mixed or
// unverified set: install (backups, record `geo-transaction.json`, copies),
// stamp the install time, commit (the record renamed to its ".committed"
// marker, then the backups removed), and the recovery that rolls an open
// record back and finishes committed clean-ups. At engine start the packaged
// set of the install tree is installed, or replaces an older live set.
//
// The five transaction files, in order: the four required files and
// `geodata.json`. Every file operation goes through `TransactionFiles`, so a
// test can fail or stop any single step. Synchronous file code: run it on
// the blocking pool. No locks: the engine runs one geodata operation at a
// time.

#include <array>
#include <filesystem>
#include <string_view>

#include "client-core/error/error.hpp"
#include "client-core/geodata/geo_manifest.hpp"
#include "client-core/storage/transaction_files.hpp"

namespace vantrell::core {

inline constexpr std::array<std::string_view, 5> kGeoTransactionFiles = {
    "GeoIP.dat", "GeoSite.dat", "Country.mmdb", "ASN.mmdb", "geodata.json"};
inline constexpr std::string_view kGeoTransactionRecord = "geo-transaction.json";
inline constexpr std::string_view kGeoBackupPrefix = ".geo-backup-";
inline constexpr std::string_view kGeoRecoveryPrefix = ".geo-recovery-";
inline constexpr std::string_view kGeoCommittedSuffix = ".committed";

// The payload of "Geo 更新备份不完整，无法自动恢复": a backup copy of the open
// record has vanished. Only install_packaged_geodata handles it.
struct GeoBackupIncomplete {};

// Copies `source` over `target` through a synced temporary file in the
// target's directory (created when missing); the target is untouched on
// failure. "文件路径无效" for a target without a parent directory.
Result<void> copy_geo_file(const std::filesystem::path& source, const std::filesystem::path& target,
                           TransactionFiles& files = system_transaction_files());

// The record's backup directory inside `data_dir`: "Geo 恢复记录路径无效"
// unless `backup` starts with ".geo-backup-" and has no '/', '\' or ':'.
Result<std::filesystem::path> geo_backup_dir(const std::filesystem::path& data_dir,
                                             const Transaction& transaction);

// Switches the verified set of `source_dir` into `data_dir` and leaves the
// record open. Errors: "新下载的 Geo 数据无效" over the verification's;
// "存在尚未恢复的 Geo 更新事务" (nothing changed); a failure before the record
// is written (the backup directory removed again); a copy failure after it
// (rolled back; the recovery's own error when that fails too).
Result<void> install_geodata_files(const std::filesystem::path& source_dir,
                                   const std::filesystem::path& data_dir,
                                   TransactionFiles& files = system_transaction_files());

// Writes `installed_at` (now, Unix seconds) into the live manifest, keeping
// keys it does not know, and returns the stamped manifest. Errors:
// "没有进行中的 Geo 更新事务"; "Geo 数据清单格式无效" (not a JSON object); read,
// parse and conversion errors (nothing written).
Result<GeoManifest> stamp_geo_install_time(const std::filesystem::path& data_dir,
                                           TransactionFiles& files = system_transaction_files());

// Commits the open record: renames it to its marker (the commit point), then
// removes the backups. "Geo 更新清理记录已存在" when the marker exists.
Result<void> mark_geo_committed(const std::filesystem::path& data_dir,
                                TransactionFiles& files = system_transaction_files());

// Removes the backup directory and then the marker; failures are ignored
// (the marker stays for the next recovery while the directory does).
void finish_geo_cleanup(const std::filesystem::path& marker, const std::filesystem::path& backup,
                        TransactionFiles& files = system_transaction_files());

// Finishes committed clean-ups, then rolls an open record back (check pass
// over every backup copy, restore pass, commit). Succeeds when nothing is
// open. Errors: "Geo 恢复记录路径无效"; "Geo 更新备份记录无效，无法自动恢复";
// "Geo 更新备份校验失败，无法自动恢复"; "Geo 备份文件：PATH" over "Geo 更新备份
// 不完整，无法自动恢复" (GeoBackupIncomplete) or over "Geo 更新备份无法读取，
// 无法自动恢复"; file errors of the restore.
Result<void> recover_geo_transaction(const std::filesystem::path& data_dir,
                                     TransactionFiles& files = system_transaction_files());

// At engine start: repairs an interrupted switch, then keeps a valid live set
// unless `prefer_newer_packaged` allows a newer packaged set to replace it,
// and installs the packaged set (`resources_dir`) when the live one is
// missing or invalid. Returns the live manifest afterwards. Errors:
// "安装包离线 Geo 数据不完整，请重新安装" (no valid set anywhere); "安装包 Geo
// 数据初始化失败"; "安装包 Geo 数据切换失败，恢复旧文件也失败"; "安装包 Geo 数据
// 切换后旧数据校验失败"; the salvage of a switch whose backup vanished.
Result<GeoManifest> install_packaged_geodata(const std::filesystem::path& resources_dir,
                                             const std::filesystem::path& data_dir,
                                             bool prefer_newer_packaged,
                                             TransactionFiles& files = system_transaction_files());

}  // namespace vantrell::core
