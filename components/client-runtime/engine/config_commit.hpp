#pragma once

// How a change of the configuration files reaches the running core. The
// operation that changes something (an import, an activation, a rules save,
// settings, the global override) stages its own files in a configuration
// transaction and generates the new runtime configuration; the commit then
// has the core check that text, stages runtime/config.yaml when a core runs,
// loads the text into the core, makes sure the core still answers, and only
// then applies the transaction. Any failure after the transaction was
// prepared loads the previous text back into the core and rolls the files
// back, so the files and the running core always match.
//
// The routing mode and the TUN switch the running core reports are written
// into both texts before anything is checked or loaded: a configuration
// change never changes the mode or TUN state the user is in.
//
// File and YAML work runs on the blocking pool.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "client-core/config/documents.hpp"
#include "client-core/config/runtime_config.hpp"
#include "client-core/config/settings.hpp"
#include "client-core/error/error.hpp"
#include "client-core/storage/profile_transaction.hpp"

namespace vantrell::runtime {

struct Engine;

// `text` with the top-level "mode" set to `mode` and "tun" → "enable" set to
// `tun` (a missing "tun" becomes a mapping holding only "enable"; its other
// keys stay). Key order stays; comments and layout do not. A parse error is
// returned; a top level or "tun" that is neither a mapping nor empty fails
// with "运行配置无法写入模式与 TUN 状态".
core::Result<std::string> patch_mode_and_tun(std::string_view text, std::string_view mode,
                                             bool tun);

// The runtime configuration of `profile_yaml` as the profile `profile_id`
// with `settings`: the built-in flag from the engine's profile list, the
// global override loaded when the settings enable it and the profile is not
// built in, the profile's rule set from `settings`; `running` written over
// mode and TUN when given. On the blocking pool.
boost::asio::awaitable<core::Result<std::string>> build_profile_config(
    Engine& engine, std::string profile_yaml, core::Settings settings, std::string profile_id,
    std::optional<core::RunningState> running = std::nullopt);

// A generated runtime configuration with what a commit may take as known of
// it, so that it neither rewrites nor checks the same text twice.
struct GeneratedConfig {
  std::string text;
  // The mode and TUN switch written in `text`; none when not known.
  std::optional<core::RunningState> carries;
  // The core already accepted exactly `text`, checked in this global override
  // mode (the engine's CheckedConfig).
  std::optional<bool> checked_in_override_mode;
  // The digest of what the build read (profile_inputs_digest); a successful
  // commit keeps the text it checked under it.
  std::optional<std::string> inputs_digest;
  // The running core's "configs" could not be read for the build: the
  // commit's own read fails with this error instead of waiting again.
  std::optional<core::Error> running_unknown;
};

// The SHA-256 over everything the build of the profile `profile_id` reads: its
// YAML, the settings (the active profile left out, which the build does not
// read without a Claude protection), the built-in flag and the global
// override file when the settings enable it. On the blocking pool; none when
// the override file cannot be read (the build then reports it).
boost::asio::awaitable<std::optional<std::string>> profile_inputs_digest(
    Engine& engine, const std::string& profile_yaml, const core::Settings& settings,
    const std::string& profile_id);

// The configuration of the profile for a commit with `reload`: the text the
// engine keeps as checked (CheckedConfig) when it was built from the same
// inputs with the same mode and TUN switch, else a new build that carries the
// running core's mode and TUN when the commit will load it into a running
// core, and the settings' otherwise.
boost::asio::awaitable<core::Result<GeneratedConfig>> profile_config_for_commit(
    Engine& engine, std::string profile_yaml, core::Settings settings, std::string profile_id,
    bool reload);

// The profile's YAML file of the data directory (10 MiB limit), on the
// blocking pool; "配置 ID 无效" for an id that names no file.
boost::asio::awaitable<core::Result<std::string>> read_profile_file(Engine& engine,
                                                                    std::string profile_id);

// Begins a configuration transaction in the engine's data directory (on the
// blocking pool) and stages each (target, content) pair, or the removal of a
// target given without content.
struct StagedFile {
  std::filesystem::path target;
  std::optional<std::string> content;  // none: removal
};
boost::asio::awaitable<core::Result<std::unique_ptr<core::ProfileTransaction>>>
stage_configuration_files(Engine& engine, std::vector<StagedFile> files);

// The commit described above. `transaction` is staged by the caller and not
// yet prepared; it is used up whatever the outcome. `reload`: the change is
// for the running core. `change`: a global override save (its checks run
// again just before the commit, and the validation runs in the override's
// mode). Failures after the preparation read "配置提交失败，已恢复旧配置与订阅信息"
// over the commit error when both restores worked, else "配置提交失败：" +
// error + "；运行配置恢复：" + outcome + "；文件恢复：" + outcome; with a
// `change`, the apply failure record (stage, I/O details, restore flags).
// The engine's settings and profile list are never touched here.
//
// With a GeneratedConfig: when the text already carries the running mode and
// TUN switch it is taken as is, and when the core already accepted it in the
// same mode it is not checked again. Every commit drops the engine's
// CheckedConfig; a successful one with an inputs digest keeps the text it
// checked.
boost::asio::awaitable<core::Result<void>> write_core_config(
    Engine& engine, std::unique_ptr<core::ProfileTransaction> transaction, GeneratedConfig config,
    bool reload, std::optional<core::Change> change);
boost::asio::awaitable<core::Result<void>> write_core_config(
    Engine& engine, std::unique_ptr<core::ProfileTransaction> transaction, std::string config,
    bool reload, std::optional<core::Change> change);

// write_core_config without a global override change.
boost::asio::awaitable<core::Result<void>> regenerate_config(
    Engine& engine, std::unique_ptr<core::ProfileTransaction> transaction, GeneratedConfig config,
    bool reload);
boost::asio::awaitable<core::Result<void>> regenerate_config(
    Engine& engine, std::unique_ptr<core::ProfileTransaction> transaction, std::string config,
    bool reload);

// Stages `files` in one new transaction and commits them with `config`
// (regenerate_config).
boost::asio::awaitable<core::Result<void>> commit_files_with_config(Engine& engine,
                                                                    std::vector<StagedFile> files,
                                                                    GeneratedConfig config,
                                                                    bool reload);
boost::asio::awaitable<core::Result<void>> commit_files_with_config(Engine& engine,
                                                                    std::vector<StagedFile> files,
                                                                    std::string config,
                                                                    bool reload);

// `files` staged in a new transaction while the configuration of the profile
// `profile_id` is made (profile_config_for_commit), then both committed
// (regenerate_config). A refused build is reported before a failed staging,
// as the build comes first; a transaction staged for nothing is discarded.
boost::asio::awaitable<core::Result<void>> commit_files_with_profile_config(
    Engine& engine, std::vector<StagedFile> files, std::string profile_yaml,
    core::Settings settings, std::string profile_id, bool reload);

// settings.json with `next`, committed with the configuration `next` gives the
// profile `profile_id` (its saved YAML read again); the engine takes `next`
// after the commit.
boost::asio::awaitable<core::Result<void>> commit_settings_with_profile(Engine& engine,
                                                                        core::Settings next,
                                                                        std::string profile_id,
                                                                        bool reload);

// Prepares and applies a transaction that changes nothing the core reads;
// a failed apply is rolled back. Failures: the preparation's error; the apply
// error under `restored_label`, or, when the rollback failed too, the
// rollback's error under `failed_label`.
boost::asio::awaitable<core::Result<void>> commit_files_only(
    Engine& engine, std::unique_ptr<core::ProfileTransaction> transaction,
    std::string restored_label, std::string failed_label);

}  // namespace vantrell::runtime
