#include "client-core/storage/profile_transaction.hpp"

#include <algorithm>
#include <cerrno>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "client-core/storage/uuid.hpp"

namespace vantrell::core {

namespace {

namespace fs = std::filesystem;
using profile_transaction::Entry;
using profile_transaction::Journal;
using profile_transaction::kBackupDirectoryPrefix;
using profile_transaction::kJournalFileName;
using profile_transaction::kMaxJournalBytes;
using profile_transaction::kMaxTargets;

// The components of a path, without the empty ones a trailing separator
// leaves (a doubled separator gives none).
std::vector<std::string> components_of(const fs::path& path) {
  std::vector<std::string> out;
  for (const auto& part : path) {
    if (!part.empty()) out.push_back(part.native());
  }
  return out;
}

std::string join_components(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

fs::path journal_path(const fs::path& data_dir) {
  return data_dir / kJournalFileName;
}

fs::path backup_file(const fs::path& backup_dir, std::size_t index, std::string_view suffix) {
  return backup_dir / (std::to_string(index) + std::string(suffix));
}

fs::path target_path(const fs::path& data_dir, const Entry& entry) {
  return data_dir / fs::path(entry.target);
}

std::unexpected<Error> wrap(Error cause, std::string message) {
  return std::unexpected(std::move(cause).context(std::move(message)));
}

// Flushes every directory that holds a target, so that the replacements and
// deletions made so far survive a power cut before the recovery record goes.
Result<void> sync_target_directories(TransactionFiles& files, const fs::path& data_dir,
                                     const std::vector<Entry>& entries) {
  std::set<fs::path> directories;
  for (const auto& entry : entries)
    directories.insert(target_path(data_dir, entry).parent_path());
  for (const auto& dir : directories) {
    if (auto synced = files.sync_directory(dir); !synced) return synced;
  }
  return {};
}

bool is_profile_file_name(const std::string& name) {
  constexpr std::string_view kExtension = ".yaml";
  if (name.size() <= kExtension.size() || !name.ends_with(kExtension)) return false;
  const std::string_view stem(name.data(), name.size() - kExtension.size());
  // A UUID text is plain ASCII, so a valid stem is valid UTF-8 as well.
  return parse_uuid(stem).has_value();
}

}  // namespace

// --- the transaction object ----------------------------------------------------

ProfileTransaction::ProfileTransaction(TransactionFiles& files, fs::path data_dir,
                                       fs::path backup_dir)
    : files_(&files),
      data_dir_(std::move(data_dir)),
      backup_dir_(std::move(backup_dir)),
      guard_armed_(true) {
  journal_.directory = backup_dir_.filename().string();
}

ProfileTransaction::ProfileTransaction(ProfileTransaction&& other) noexcept
    : files_(other.files_),
      data_dir_(std::move(other.data_dir_)),
      backup_dir_(std::move(other.backup_dir_)),
      journal_(std::move(other.journal_)),
      applied_(std::exchange(other.applied_, 0)),
      guard_armed_(std::exchange(other.guard_armed_, false)),
      prepared_(std::exchange(other.prepared_, false)) {}

ProfileTransaction& ProfileTransaction::operator=(ProfileTransaction&& other) noexcept {
  if (this != &other) {
    discard_backups();
    files_ = other.files_;
    data_dir_ = std::move(other.data_dir_);
    backup_dir_ = std::move(other.backup_dir_);
    journal_ = std::move(other.journal_);
    applied_ = std::exchange(other.applied_, 0);
    guard_armed_ = std::exchange(other.guard_armed_, false);
    prepared_ = std::exchange(other.prepared_, false);
  }
  return *this;
}

ProfileTransaction::~ProfileTransaction() {
  discard_backups();
}

void ProfileTransaction::discard_backups() {
  if (guard_armed_ && files_) (void)files_->remove_tree(backup_dir_);
  guard_armed_ = false;
}

// --- begin and staging -----------------------------------------------------------

Result<ProfileTransaction> begin_profile_transaction(const fs::path& data_dir,
                                                     TransactionFiles& files) {
  // Any successful status query counts as present; a failed one as absent.
  if (auto record = files.status(journal_path(data_dir)); record && record->has_value()) {
    return fail("上次配置提交未恢复，请重新启动客户端");
  }
  auto backup_dir = files.create_private_directory(data_dir, kBackupDirectoryPrefix);
  if (!backup_dir) return std::unexpected(std::move(backup_dir.error()));
  return ProfileTransaction(files, data_dir, std::move(*backup_dir));
}

Result<void> stage_write(ProfileTransaction& transaction, const fs::path& target,
                         std::string_view content) {
  return stage_target(transaction, target, content);
}

Result<void> stage_removal(ProfileTransaction& transaction, const fs::path& target) {
  return stage_target(transaction, target, std::nullopt);
}

Result<void> stage_target(ProfileTransaction& transaction, const fs::path& target,
                          std::optional<std::string_view> content) {
  if (transaction.prepared_) return fail("配置事务已经准备完成");

  const auto base = components_of(transaction.data_dir_);
  const auto parts = components_of(target);
  if (parts.size() < base.size() || !std::equal(base.begin(), base.end(), parts.begin())) {
    return wrap(Error("prefix not found"), "配置路径不在数据目录内");
  }
  const std::vector<std::string> relative_parts(parts.begin() + base.size(), parts.end());
  const std::string relative = join_components(relative_parts);
  if (!is_transaction_target(relative)) return fail("无效的配置事务目标");

  auto& entries = transaction.journal_.entries;
  for (const auto& entry : entries) {
    if (components_of(entry.target) == relative_parts) return fail("重复的配置事务目标");
  }
  if (entries.size() >= kMaxTargets) return fail("配置事务目标过多");

  TransactionFiles& files = *transaction.files_;
  const fs::path path = transaction.data_dir_ / fs::path(relative);
  const fs::path parent = path.parent_path();
  if (parent.empty()) return fail("无效配置路径");
  if (auto created = files.create_directories(parent); !created) return created;

  const std::size_t index = entries.size();
  Entry entry{.target = relative, .existed = false, .remove = !content.has_value()};
  auto kind = files.status(path);
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (kind->has_value()) {
    if (**kind != FileKind::regular) return fail("配置目标不是普通文件");
    if (auto copied =
            files.copy_private_file(path, backup_file(transaction.backup_dir_, index, ".old"));
        !copied)
      return copied;
    entry.existed = true;
  }
  if (content) {
    if (auto written =
            files.write_private_file(backup_file(transaction.backup_dir_, index, ".new"), *content);
        !written)
      return written;
  }
  entries.push_back(std::move(entry));
  return {};
}

// --- prepare, apply, rollback ----------------------------------------------------

Result<void> prepare_profile_transaction(ProfileTransaction& transaction) {
  if (transaction.prepared_ || transaction.journal_.entries.empty()) {
    return fail("无效的配置事务");
  }
  TransactionFiles& files = *transaction.files_;
  const fs::path& data_dir = transaction.data_dir_;

  // The backups, and the backup directory's own name, must be on the device
  // before a record that points at them can be.
  if (auto synced = files.sync_directory(transaction.backup_dir_); !synced) return synced;
  if (auto synced = files.sync_directory(data_dir); !synced) return synced;

  auto text = encode_json(transaction.journal_);
  if (!text) return fail(text.error().text());
  if (auto written = files.write_file_atomic(journal_path(data_dir), *text); !written) {
    return written;
  }
  if (auto synced = files.sync_directory(data_dir); !synced) {
    // The record may or may not survive a power cut. Take it back, and keep
    // the backups in case it comes back: recovery needs them then (and finds
    // every target unchanged).
    transaction.guard_armed_ = false;
    (void)files.remove_file(journal_path(data_dir));
    return synced;
  }
  transaction.guard_armed_ = false;
  transaction.prepared_ = true;
  return {};
}

Result<void> apply_profile_transaction(ProfileTransaction& transaction) {
  if (!transaction.prepared_) return fail("配置事务未准备");
  TransactionFiles& files = *transaction.files_;
  const auto& entries = transaction.journal_.entries;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const fs::path target = target_path(transaction.data_dir_, entries[i]);
    auto done =
        entries[i].remove
            ? remove_file_if_present(files, target)
            : install_staged_file(files, backup_file(transaction.backup_dir_, i, ".new"), target);
    // A failed step leaves its target as it was: both the rename and the
    // deletion happen at once or not at all.
    if (!done) return done;
    transaction.applied_ = i + 1;
  }
  if (auto synced = sync_target_directories(files, transaction.data_dir_, entries); !synced) {
    return synced;
  }
  return finish_profile_transaction(transaction);
}

Result<void> rollback_profile_transaction(ProfileTransaction& transaction) {
  if (!transaction.prepared_) return fail("配置事务未准备");
  const auto& entries = transaction.journal_.entries;
  // The backups keep their positions: a prefix of the entries is restored.
  const std::vector<Entry> changed(
      entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(
                                             std::min(transaction.applied_, entries.size())));
  if (auto restored = restore_backups(*transaction.files_, transaction.data_dir_,
                                      transaction.backup_dir_, changed);
      !restored)
    return restored;
  transaction.applied_ = 0;
  return finish_profile_transaction(transaction);
}

Result<void> finish_profile_transaction(ProfileTransaction& transaction) {
  TransactionFiles& files = *transaction.files_;
  const fs::path record = journal_path(transaction.data_dir_);
  auto removed = files.remove_file(record);
  if (!removed || !*removed) {
    Error cause = removed ? Error::from_errno(ENOENT) : std::move(removed.error());
    return wrap(std::move(cause), "无法完成配置事务，保留恢复记录：" + record.string());
  }
  transaction.prepared_ = false;
  // The deletion is the commit point: it must be on the device before the
  // commit is reported. When it cannot be flushed the backups stay, so that a
  // record brought back by a power cut still finds them.
  if (auto synced = files.sync_directory(transaction.data_dir_); !synced) {
    return wrap(std::move(synced.error()), "同步文件失败：" + transaction.data_dir_.string());
  }
  (void)files.remove_tree(transaction.backup_dir_);
  return {};
}

// --- restoring -------------------------------------------------------------------

Result<void> restore_backups(TransactionFiles& files, const fs::path& data_dir,
                             const fs::path& backup_dir, const std::vector<Entry>& entries) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!entries[i].existed) continue;
    auto kind = files.status(backup_file(backup_dir, i, ".old"));
    if (!kind || !kind->has_value() || **kind != FileKind::regular) {
      return fail("配置恢复文件缺失");
    }
  }
  for (std::size_t i = entries.size(); i-- > 0;) {
    const fs::path target = target_path(data_dir, entries[i]);
    auto done = entries[i].existed
                    ? copy_file_atomic(files, backup_file(backup_dir, i, ".old"), target)
                    : remove_file_if_present(files, target);
    if (!done) return done;
  }
  return sync_target_directories(files, data_dir, entries);
}

Result<void> copy_file_atomic(TransactionFiles& files, const fs::path& source,
                              const fs::path& target) {
  const fs::path parent = target.parent_path();
  if (parent.empty()) return fail("无效配置路径");
  auto temp = files.copy_to_temp_file(source, parent);
  if (!temp) return std::unexpected(std::move(temp.error()));
  if (auto persisted = files.persist_temp_file(std::move(*temp), target); !persisted) {
    return wrap(std::move(persisted.error()), "提交配置文件失败：" + target.string());
  }
  return {};
}

Result<void> install_staged_file(TransactionFiles& files, const fs::path& staged,
                                 const fs::path& target) {
  auto renamed = files.rename(staged, target);
  if (renamed) return {};
  const std::error_code* code = renamed.error().payload<std::error_code>();
  if (code && *code == std::errc::cross_device_link) return copy_file_atomic(files, staged, target);
  return wrap(std::move(renamed.error()), "提交配置文件失败：" + target.string());
}

Result<void> remove_file_if_present(TransactionFiles& files, const fs::path& path) {
  if (auto removed = files.remove_file(path); !removed) {
    return wrap(std::move(removed.error()), "无法删除配置文件：" + path.string());
  }
  return {};
}

// --- targets and recovery ----------------------------------------------------------

bool is_transaction_target(const fs::path& relative) {
  const auto parts = components_of(relative);
  if (relative.is_absolute() || parts.empty()) return false;
  if (parts.size() == 1) {
    return parts[0] == "settings.json" || parts[0] == "profiles.json" || parts[0] == "merge.yaml";
  }
  if (parts.size() != 2) return false;
  if (parts[0] == "runtime" && parts[1] == "config.yaml") return true;
  return parts[0] == "profiles" && is_profile_file_name(parts[1]);
}

Result<bool> recover_profile_transaction(const fs::path& data_dir, TransactionFiles& files) {
  const fs::path record = journal_path(data_dir);
  auto opened = files.open_for_reading(record);
  if (!opened) return wrap(std::move(opened.error()), "无法读取配置恢复记录：" + record.string());
  if (!opened->has_value()) return false;

  auto bytes = files.read_up_to(**opened, kMaxJournalBytes + 1);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  opened->reset();
  if (bytes->size() > kMaxJournalBytes) return fail("配置恢复记录超过限制");

  auto journal = decode_json<Journal>(*bytes);
  if (!journal) return std::unexpected(Error(journal.error().text()).with_payload(journal.error()));

  // The directory must be one name inside the data directory, never a way
  // out of it.
  const auto directory_parts = components_of(journal->directory);
  if (!journal->directory.starts_with(kBackupDirectoryPrefix) || directory_parts.size() != 1 ||
      fs::path(journal->directory).filename() != fs::path(journal->directory)) {
    return fail("配置恢复目录无效");
  }
  if (journal->entries.empty() || journal->entries.size() > kMaxTargets) {
    return fail("配置恢复目标无效");
  }
  for (const auto& entry : journal->entries) {
    if (!is_transaction_target(entry.target)) return fail("配置恢复目标无效");
  }

  const fs::path backup_dir = data_dir / journal->directory;
  if (auto restored = restore_backups(files, data_dir, backup_dir, journal->entries); !restored) {
    return wrap(std::move(restored.error()), "恢复上次中断的订阅提交失败");
  }
  auto removed = files.remove_file(record);
  if (!removed || !*removed) {
    Error cause = removed ? Error::from_errno(ENOENT) : std::move(removed.error());
    return wrap(std::move(cause), "无法删除配置恢复记录：" + record.string());
  }
  // Should the deletion not reach the device, a power cut brings the record
  // back and the next start restores the same files again; the backups must
  // stay for that.
  if (!files.sync_directory(data_dir)) return true;
  (void)files.remove_tree(backup_dir);
  return true;
}

}  // namespace vantrell::core
