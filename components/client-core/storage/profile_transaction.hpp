#pragma once

// The configuration transaction: up to four configuration files of the data
// directory change all or nothing.
//
// Before any target is touched, every current file and every new content is
// copied into a private backup directory (mode 0700, files 0600: the copies
// hold the controller secret and node credentials) and flushed; then the
// recovery record `profile-transaction.json` is written. Only then are the
// targets replaced one by one: each new content is renamed from the backup
// directory onto its target (only the old contents are needed for a
// recovery). Deleting the record is the commit point. A
// process that dies while the record exists leaves it behind, and
// recover_profile_transaction() at the next start puts every target back as
// it was before the transaction.
//
// Durability: the directories are flushed at each step that the next start
// relies on (the backups and the record before any target is replaced, the
// targets before the record is deleted, the record's deletion before success
// is reported), so a power cut cannot undo a reported commit or bring back a
// record whose backups are gone.
//
// Calling order: begin -> one to four stage_write / stage_removal -> prepare
// -> apply, or rollback (also after a failed apply). Dropping an unprepared
// transaction discards it without touching a target.
//
// Only the holder of `instance.lock` runs transactions and recovery in a data
// directory; a transaction belongs to one caller and is not locked.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "client-core/codec/json.hpp"
#include "client-core/error/error.hpp"
#include "client-core/storage/transaction_files.hpp"

namespace vantrell::core::profile_transaction {

// One staged target. `target` is relative to the data directory, with "/"
// between its components ("settings.json", "profiles/<id>.yaml").
struct Entry {
  std::string target;
  // The target was a regular file when staged; its content is saved as
  // "<i>.old" in the backup directory (i = the entry's position).
  bool existed = false;
  // The target is deleted on apply; otherwise the new content is saved as
  // "<i>.new".
  bool remove = false;

  friend bool operator==(const Entry&, const Entry&) = default;
};

// The recovery record `profile-transaction.json`.
struct Journal {
  // The backup directory's name, directly inside the data directory.
  std::string directory;
  std::vector<Entry> entries;  // in staging order

  friend bool operator==(const Journal&, const Journal&) = default;
};

inline constexpr std::string_view kJournalFileName = "profile-transaction.json";
inline constexpr std::string_view kBackupDirectoryPrefix = ".profile-transaction-";
inline constexpr std::size_t kMaxTargets = 4;
inline constexpr std::size_t kMaxJournalBytes = 65536;

}  // namespace vantrell::core::profile_transaction

namespace vantrell::core::codec {

template <>
struct RecordDescription<profile_transaction::Entry> {
  using Entry = profile_transaction::Entry;
  static constexpr std::string_view name = "Entry";
  static constexpr auto fields =
      std::make_tuple(field<&Entry::target>("target"), field<&Entry::existed>("existed"),
                      field<&Entry::remove>("remove"));
};

template <>
struct RecordDescription<profile_transaction::Journal> {
  using Journal = profile_transaction::Journal;
  static constexpr std::string_view name = "Journal";
  static constexpr auto fields =
      std::make_tuple(field<&Journal::directory>("directory"), field<&Journal::entries>("entries"));
};

}  // namespace vantrell::core::codec

namespace vantrell::core {

class ProfileTransaction {
 public:
  ProfileTransaction(ProfileTransaction&& other) noexcept;
  ProfileTransaction& operator=(ProfileTransaction&& other) noexcept;
  ProfileTransaction(const ProfileTransaction&) = delete;
  ProfileTransaction& operator=(const ProfileTransaction&) = delete;
  // While unprepared, deletes the backup directory with everything in it.
  ~ProfileTransaction();

  const std::filesystem::path& data_dir() const { return data_dir_; }
  const std::filesystem::path& backup_dir() const { return backup_dir_; }
  const profile_transaction::Journal& journal() const { return journal_; }
  bool prepared() const { return prepared_; }

 private:
  ProfileTransaction(TransactionFiles& files, std::filesystem::path data_dir,
                     std::filesystem::path backup_dir);
  void discard_backups();

  friend Result<ProfileTransaction> begin_profile_transaction(const std::filesystem::path&,
                                                              TransactionFiles&);
  friend Result<void> stage_target(ProfileTransaction&, const std::filesystem::path&,
                                   std::optional<std::string_view>);
  friend Result<void> prepare_profile_transaction(ProfileTransaction&);
  friend Result<void> apply_profile_transaction(ProfileTransaction&);
  friend Result<void> rollback_profile_transaction(ProfileTransaction&);
  friend Result<void> finish_profile_transaction(ProfileTransaction&);

  TransactionFiles* files_ = nullptr;
  std::filesystem::path data_dir_;
  std::filesystem::path backup_dir_;
  profile_transaction::Journal journal_;
  // How many targets, in staging order, apply has replaced or deleted: a
  // rollback puts back only these, so it needs no room for copies of
  // targets that never changed (the disk may be full, which is often why
  // the apply failed).
  std::size_t applied_ = 0;
  bool guard_armed_ = false;  // dropping deletes the backup directory
  bool prepared_ = false;
};

// Starts a transaction: creates the backup directory ".profile-transaction-"
// + six random characters in the data directory. Refused with
// "上次配置提交未恢复，请重新启动客户端" while the recovery record exists.
Result<ProfileTransaction> begin_profile_transaction(
    const std::filesystem::path& data_dir, TransactionFiles& files = system_transaction_files());

// Stages the replacement of `target` (the data directory joined with the
// file's relative path) by `content`, which may be empty.
Result<void> stage_write(ProfileTransaction& transaction, const std::filesystem::path& target,
                         std::string_view content);
// Stages the deletion of `target`.
Result<void> stage_removal(ProfileTransaction& transaction, const std::filesystem::path& target);
// The routine behind both; no content for a removal.
Result<void> stage_target(ProfileTransaction& transaction, const std::filesystem::path& target,
                          std::optional<std::string_view> content);

// Writes the recovery record; no staging afterwards.
Result<void> prepare_profile_transaction(ProfileTransaction& transaction);
// Replaces or deletes the targets, then commits. After a failure the
// transaction stays prepared: roll it back. (One failure comes after the
// commit point: when the deletion of the record cannot be flushed, the error
// says so, the new contents stand and the transaction has ended; its backups
// stay for a recovery in case a power cut brings the record back.)
Result<void> apply_profile_transaction(ProfileTransaction& transaction);
// Puts every target back as it was and ends the transaction. Only the targets
// that apply has already replaced or deleted are restored; the others never
// changed.
Result<void> rollback_profile_transaction(ProfileTransaction& transaction);
// The commit step shared by apply and rollback: deletes the recovery record,
// then the backup directory. Not for callers.
Result<void> finish_profile_transaction(ProfileTransaction& transaction);

// Run once at start, under `instance.lock`, before the settings are loaded.
// True when an interrupted transaction was found and rolled back, false when
// there was none. After a failure the record and the backups stay, so the
// next start tries again.
Result<bool> recover_profile_transaction(const std::filesystem::path& data_dir,
                                         TransactionFiles& files = system_transaction_files());

// Whether a path relative to the data directory may be a target:
// "settings.json", "profiles.json", "merge.yaml", "runtime/config.yaml", or
// "profiles/<profile id>.yaml". Compared component by component.
bool is_transaction_target(const std::filesystem::path& relative);

// Restores every entry from the backup directory, last staged first: a file
// that existed gets its old content back, one that did not is deleted. First
// checks that every needed backup is there ("配置恢复文件缺失").
Result<void> restore_backups(TransactionFiles& files, const std::filesystem::path& data_dir,
                             const std::filesystem::path& backup_dir,
                             const std::vector<profile_transaction::Entry>& entries);

// Replaces `target` by a copy of `source` through a temporary file of mode
// 0600 beside it. A failed rename: "提交配置文件失败：" + target.
Result<void> copy_file_atomic(TransactionFiles& files, const std::filesystem::path& source,
                              const std::filesystem::path& target);

// Puts a staged new content (flushed when it was staged, mode 0600) in place
// of `target` by renaming it, which needs no room on the disk; when the two
// are on different file systems, by copy_file_atomic. A failed rename:
// "提交配置文件失败：" + target.
Result<void> install_staged_file(TransactionFiles& files, const std::filesystem::path& staged,
                                 const std::filesystem::path& target);

// Deletes a file; a missing one is fine. Failure: "无法删除配置文件：" + path.
Result<void> remove_file_if_present(TransactionFiles& files, const std::filesystem::path& path);

}  // namespace vantrell::core
