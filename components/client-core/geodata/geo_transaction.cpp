#include "client-core/geodata/geo_transaction.hpp"

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "client-core/codec/json.hpp"
#include "client-core/codec/utf8.hpp"
#include "client-core/geodata/geo_files.hpp"
#include "client-core/storage/hash.hpp"

namespace vantrell::core {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMarkerReadLimit = 65536;
// Manifests are small; the cap only keeps a broken file from exhausting memory.
constexpr std::size_t kManifestReadLimit = 64ull * 1024 * 1024;

constexpr std::string_view kBackupIncomplete = "Geo 更新备份不完整，无法自动恢复";
constexpr std::string_view kBackupUnreadable = "Geo 更新备份无法读取，无法自动恢复";

// The whole of a file through the seam; a missing file is "not found".
Result<std::string> read_through(TransactionFiles& files, const fs::path& path, std::size_t limit) {
  auto opened = files.open_for_reading(path);
  if (!opened) return std::unexpected(std::move(opened.error()));
  if (!*opened) return std::unexpected(Error::from_errno(ENOENT));
  return files.read_up_to(**opened, limit);
}

Result<Transaction> read_record(TransactionFiles& files, const fs::path& data_dir) {
  auto text = read_through(files, data_dir / kGeoTransactionRecord, kMarkerReadLimit + 1);
  if (!text) return std::unexpected(std::move(text.error()));
  auto record = decode_json<Transaction>(*text);
  if (!record) return std::unexpected(codec_failure(record.error()));
  return std::move(*record);
}

Error classify_backup_error(const Error& error) {
  if (is_not_found(error))
    return error.context(std::string(kBackupIncomplete)).with_payload(GeoBackupIncomplete{});
  return error.context(std::string(kBackupUnreadable));
}

bool backup_incomplete(const Error& error) {
  return error.payload<GeoBackupIncomplete>() != nullptr;
}

std::uint64_t now_seconds_or_zero(bool& before_epoch) {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  before_epoch = since.count() < 0;
  return before_epoch ? 0
                      : static_cast<std::uint64_t>(
                            std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

Result<JsonValue> read_manifest_value(TransactionFiles& files, const fs::path& data_dir) {
  auto text = read_through(files, data_dir / kGeoManifestFile, kManifestReadLimit);
  if (!text) return std::unexpected(std::move(text.error()));
  auto value = parse_json_value(*text);
  if (!value) return std::unexpected(codec_failure(value.error()));
  if (!value->is_object()) return fail("Geo 数据清单格式无效");
  return std::move(*value);
}

Result<void> write_manifest_value(TransactionFiles& files, const fs::path& data_dir,
                                  const JsonValue& value) {
  auto text = encode_json_pretty(value);
  if (!text) return std::unexpected(codec_failure(text.error()));
  return files.write_file_atomic(data_dir / kGeoManifestFile, *text);
}

// The error, then each cause, joined by ": ".
std::string chain(const Error& error) {
  return error.chain_text();
}

// The committed clean-ups that an interrupted commit left: markers whose
// record names their own backup directory.
void finish_committed_cleanups(const fs::path& data_dir, TransactionFiles& files) {
  auto entries = files.list_directory(data_dir);
  if (!entries) return;
  for (const DirectoryEntry& entry : *entries) {
    const std::string& name = entry.name;
    if (!codec::is_valid_utf8(name) || !name.starts_with(kGeoBackupPrefix) ||
        !name.ends_with(kGeoCommittedSuffix) || entry.kind != FileKind::regular)
      continue;
    auto text = read_through(files, data_dir / name, kMarkerReadLimit + 1);
    if (!text || text->size() > kMarkerReadLimit) continue;
    auto record = decode_json<Transaction>(*text);
    if (!record || record->backup + std::string(kGeoCommittedSuffix) != name) continue;
    auto backup = geo_backup_dir(data_dir, *record);
    if (!backup) continue;
    finish_geo_cleanup(data_dir / name, *backup, files);
  }
}

Result<void> restore_earlier_form(const fs::path& data_dir, const fs::path& backup,
                                  TransactionFiles& files) {
  if (auto verified = verify_geo_manifest(backup); !verified)
    return std::unexpected(classify_backup_error(verified.error()));
  for (std::string_view name : kGeoTransactionFiles)
    if (auto copied = copy_geo_file(backup / name, data_dir / name, files); !copied) return copied;
  return mark_geo_committed(data_dir, files);
}

bool names_in_order(const std::vector<BackupFile>& entries) {
  if (entries.size() != kGeoTransactionFiles.size()) return false;
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i].name != kGeoTransactionFiles[i]) return false;
  return true;
}

// The salvage of an open record whose backup is incomplete: keep the live set
// when it verifies as a whole, preserve the evidence, and release the record.
Result<GeoManifest> salvage_live_set(const fs::path& data_dir, TransactionFiles& files) {
  auto verified = verify_geo_manifest(data_dir);
  if (!verified)
    return std::unexpected(std::move(verified.error()).context("当前整组 Geo 数据未通过校验"));
  auto record = read_record(files, data_dir);
  if (!record) return std::unexpected(std::move(record.error()));

  bool manifest_is_backed_up = false;
  if (record->files) {
    for (const BackupFile& entry : *record->files) {
      if (entry.name != kGeoManifestFile || !entry.contents) continue;
      auto live = hash_file(data_dir / kGeoManifestFile);
      manifest_is_backed_up =
          live && live->size == entry.contents->size && live->sha256 == entry.contents->sha256;
      break;
    }
  }

  auto recovery = files.create_private_directory(data_dir, kGeoRecoveryPrefix);
  if (!recovery) return std::unexpected(std::move(recovery.error()));
  for (std::string_view name : {kGeoManifestFile, kGeoTransactionRecord})
    if (auto copied = copy_geo_file(data_dir / name, *recovery / name, files); !copied)
      return std::unexpected(std::move(copied.error()));

  // An install time that the vanished switch may have stamped is not
  // claimed for a set nobody confirmed.
  if (verified->installed_at && !manifest_is_backed_up) {
    auto value = read_manifest_value(files, data_dir);
    if (!value) return std::unexpected(std::move(value.error()));
    value->as_object().erase("installed_at");
    if (auto written = write_manifest_value(files, data_dir, *value); !written)
      return std::unexpected(std::move(written.error()));
  }

  if (auto removed = files.remove_file(data_dir / kGeoTransactionRecord); !removed)
    return std::unexpected(
        std::move(removed.error()).context("已保留中断的 Geo 更新记录，但无法解除原事务"));

  fmt::print(stderr,
             "Geo 更新备份缺失；已保留通过完整校验的当前数据，未确认此前更新成功。恢复记录保存于 "
             "{}，原备份保持原位\n",
             recovery->string());
  return std::move(*verified);
}

}  // namespace

Result<void> copy_geo_file(const fs::path& source, const fs::path& target,
                           TransactionFiles& files) {
  if (!target.has_parent_path() || target.filename().empty()) return fail("文件路径无效");
  const fs::path parent = target.parent_path();
  if (auto created = files.create_directories(parent); !created) return created;
  auto temp = files.copy_to_temp_file(source, parent);
  if (!temp) return std::unexpected(std::move(temp.error()));
  return files.persist_temp_file(std::move(*temp), target);
}

Result<fs::path> geo_backup_dir(const fs::path& data_dir, const Transaction& transaction) {
  const std::string& backup = transaction.backup;
  if (!backup.starts_with(kGeoBackupPrefix) || backup.find_first_of("/\\:") != std::string::npos)
    return fail("Geo 恢复记录路径无效");
  return data_dir / backup;
}

Result<void> install_geodata_files(const fs::path& source_dir, const fs::path& data_dir,
                                   TransactionFiles& files) {
  if (auto verified = verify_geo_manifest(source_dir); !verified)
    return std::unexpected(std::move(verified.error()).context("新下载的 Geo 数据无效"));
  auto open_record = files.status(data_dir / kGeoTransactionRecord);
  if (!open_record) return std::unexpected(std::move(open_record.error()));
  if (*open_record) return fail("存在尚未恢复的 Geo 更新事务");

  auto backup = files.create_private_directory(data_dir, kGeoBackupPrefix);
  if (!backup) return std::unexpected(std::move(backup.error()));
  auto prepare = [&]() -> Result<void> {
    Transaction record;
    record.backup = backup->filename().string();
    record.files.emplace();
    for (std::string_view name : kGeoTransactionFiles) {
      BackupFile entry{std::string(name), std::nullopt};
      auto present = files.status(data_dir / name);
      if (!present) return std::unexpected(std::move(present.error()));
      if (*present) {
        if (auto copied = copy_geo_file(data_dir / name, *backup / name, files); !copied)
          return copied;
        auto digest = hash_file(*backup / name);
        if (!digest) return std::unexpected(std::move(digest.error()));
        entry.contents = BackupContents{digest->sha256, digest->size};
      }
      record.files->push_back(std::move(entry));
    }
    if (!codec::is_valid_utf8(record.backup)) return fail("备份路径无效");
    auto text = encode_json(record);
    if (!text) return std::unexpected(codec_failure(text.error()));
    return files.write_file_atomic(data_dir / kGeoTransactionRecord, *text);
  };
  if (auto prepared = prepare(); !prepared) {
    (void)files.remove_tree(*backup);
    return prepared;
  }

  // From here the backup directory belongs to the open record.
  for (std::string_view name : kGeoTransactionFiles) {
    auto copied = copy_geo_file(source_dir / name, data_dir / name, files);
    if (copied) continue;
    if (auto recovered = recover_geo_transaction(data_dir, files); !recovered) return recovered;
    return copied;
  }
  return {};
}

Result<GeoManifest> stamp_geo_install_time(const fs::path& data_dir, TransactionFiles& files) {
  auto open_record = files.status(data_dir / kGeoTransactionRecord);
  if (!open_record || !*open_record) return fail("没有进行中的 Geo 更新事务");
  auto text = read_through(files, data_dir / kGeoManifestFile, kManifestReadLimit);
  if (!text) return std::unexpected(std::move(text.error()));
  auto value = parse_json_value(*text);
  if (!value) return std::unexpected(codec_failure(value.error()));
  bool before_epoch = false;
  const std::uint64_t now = now_seconds_or_zero(before_epoch);
  if (before_epoch) return fail("系统时间早于 1970 年");
  if (!value->is_object()) return fail("Geo 数据清单格式无效");
  value->as_object()["installed_at"] = JsonValue(now);
  auto manifest = decode_json_value<GeoManifest>(*value);
  if (!manifest) return std::unexpected(codec_failure(manifest.error()));
  if (auto written = write_manifest_value(files, data_dir, *value); !written)
    return std::unexpected(std::move(written.error()));
  return std::move(*manifest);
}

Result<void> mark_geo_committed(const fs::path& data_dir, TransactionFiles& files) {
  auto record = read_record(files, data_dir);
  if (!record) return std::unexpected(std::move(record.error()));
  auto backup = geo_backup_dir(data_dir, *record);
  if (!backup) return std::unexpected(std::move(backup.error()));
  const fs::path marker = data_dir / (record->backup + std::string(kGeoCommittedSuffix));
  auto existing = files.status(marker);
  if (!existing) return std::unexpected(std::move(existing.error()));
  if (*existing) return fail("Geo 更新清理记录已存在");
  if (auto renamed = files.rename(data_dir / kGeoTransactionRecord, marker); !renamed)
    return renamed;
  finish_geo_cleanup(marker, *backup, files);
  return {};
}

void finish_geo_cleanup(const fs::path& marker, const fs::path& backup, TransactionFiles& files) {
  auto removed = files.remove_tree(backup);
  if (!removed) {
    if (!is_not_found(removed.error())) return;
    auto still = files.status(backup);
    if (!still || *still) return;
  }
  (void)files.remove_file(marker);
}

Result<void> recover_geo_transaction(const fs::path& data_dir, TransactionFiles& files) {
  finish_committed_cleanups(data_dir, files);

  auto open_record = files.status(data_dir / kGeoTransactionRecord);
  if (!open_record || !*open_record) return {};
  auto record = read_record(files, data_dir);
  if (!record) return std::unexpected(std::move(record.error()));
  auto backup = geo_backup_dir(data_dir, *record);
  if (!backup) return std::unexpected(std::move(backup.error()));

  if (!record->files) return restore_earlier_form(data_dir, *backup, files);
  const std::vector<BackupFile>& entries = *record->files;
  if (!names_in_order(entries)) return fail("Geo 更新备份记录无效，无法自动恢复");

  // Check pass: every backup copy must be there and intact before anything
  // is restored.
  std::optional<Error> incomplete;
  for (const BackupFile& entry : entries) {
    if (!entry.contents) continue;
    const fs::path copy = *backup / entry.name;
    auto digest = hash_file(copy);
    if (!digest) {
      Error error = classify_backup_error(digest.error())
                        .context(fmt::format("Geo 备份文件：{}", copy.string()));
      if (!backup_incomplete(error)) return std::unexpected(std::move(error));
      if (!incomplete) incomplete = std::move(error);
      continue;
    }
    if (digest->size != entry.contents->size || digest->sha256 != entry.contents->sha256)
      return fail("Geo 更新备份校验失败，无法自动恢复");
  }
  if (incomplete) return std::unexpected(std::move(*incomplete));

  // Restore pass.
  for (const BackupFile& entry : entries) {
    if (entry.contents) {
      if (auto copied = copy_geo_file(*backup / entry.name, data_dir / entry.name, files); !copied)
        return copied;
    } else if (auto removed = files.remove_file(data_dir / entry.name); !removed) {
      return std::unexpected(std::move(removed.error()));
    }
  }
  return mark_geo_committed(data_dir, files);
}

Result<GeoManifest> install_packaged_geodata(const fs::path& resources_dir,
                                             const fs::path& data_dir, bool prefer_newer_packaged,
                                             TransactionFiles& files) {
  if (auto recovered = recover_geo_transaction(data_dir, files); !recovered) {
    if (!backup_incomplete(recovered.error())) return std::unexpected(std::move(recovered.error()));
    const Error& cause = recovered.error();
    auto salvaged = salvage_live_set(data_dir, files);
    if (salvaged) return salvaged;
    return std::unexpected(
        std::move(salvaged.error())
            .context(fmt::format("{}；当前 Geo 数据也未能安全保留。请保留 {} 及 "
                                 ".geo-backup-*，不要直接删除恢复记录",
                                 chain(cause), (data_dir / kGeoTransactionRecord).string())));
  }

  auto local = verify_geo_manifest(data_dir);
  if (local && !packaged_geodata_is_newer(resources_dir, *local, prefer_newer_packaged))
    return local;
  auto packaged = verify_geo_manifest(resources_dir);
  if (!packaged) {
    if (local) return local;
    return std::unexpected(
        std::move(packaged.error()).context("安装包离线 Geo 数据不完整，请重新安装"));
  }
  if (local && !geo_manifest_is_newer(*packaged, *local)) return local;

  if (auto created = files.create_directories(data_dir); !created)
    return std::unexpected(std::move(created.error()));
  auto switched = [&]() -> Result<GeoManifest> {
    if (auto installed = install_geodata_files(resources_dir, data_dir, files); !installed)
      return std::unexpected(std::move(installed.error()));
    auto verified = verify_geo_manifest(data_dir);
    if (!verified) return verified;
    if (auto committed = mark_geo_committed(data_dir, files); !committed)
      return std::unexpected(std::move(committed.error()));
    return verified;
  }();
  if (switched) return switched;

  const Error& failure = switched.error();
  if (auto recovered = recover_geo_transaction(data_dir, files); !recovered)
    return std::unexpected(
        std::move(recovered.error()).context("安装包 Geo 数据切换失败，恢复旧文件也失败"));
  if (!local) return std::unexpected(failure.context("安装包 Geo 数据初始化失败"));
  auto again = verify_geo_manifest(data_dir);
  if (!again)
    return std::unexpected(std::move(again.error()).context("安装包 Geo 数据切换后旧数据校验失败"));
  fmt::print(stderr, "安装包 Geo 数据切换失败，已保留本机数据：{}\n", chain(failure));
  return again;
}

}  // namespace vantrell::core
