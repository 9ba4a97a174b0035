#include "client-runtime/engine/config_commit.hpp"

#include "client-core/async/thread_checks.hpp"
#include "client-core/config/global_override.hpp"
#include "client-core/config/profile_index.hpp"
#include "client-core/config/runtime_config.hpp"
#include "client-core/config/settings_store.hpp"
#include "client-core/controller/client.hpp"
#include "client-core/controller/operations.hpp"
#include "client-core/storage/data_dir.hpp"
#include "client-core/storage/files.hpp"
#include "client-core/yaml/yaml_reader.hpp"
#include "client-core/yaml/yaml_writer.hpp"
#include "client-runtime/engine/config_check.hpp"
#include "client-runtime/engine/core_start.hpp"
#include "client-runtime/engine/engine.hpp"
#include "client-runtime/engine/global_override_ops.hpp"
#include "client-runtime/engine/readiness.hpp"
#include "client-runtime/engine/routing_mode.hpp"
#include "client-runtime/engine/settings_transaction.hpp"

namespace vantrell::runtime {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using core::ProfileTransaction;

namespace {

constexpr const char* kCannotPatch = "运行配置无法写入模式与 TUN 状态";

struct BuildJob {
  fs::path data_dir;
  core::Settings settings;
  std::string profile_id;
  std::string yaml;
  bool builtin = false;
  core::Result<std::string> operator()() const {
    core::expect_blocking_pool("building a profile's configuration");
    auto global_override =
        core::load_global_override(data_dir, settings.global_override_enabled, builtin);
    if (!global_override) return std::unexpected(std::move(global_override.error()));
    return generate_profile_config(yaml, settings, profile_id, builtin, *global_override);
  }
};

struct ReadProfileJob {
  fs::path data_dir;
  std::string profile_id;
  core::Result<std::string> operator()() const {
    auto path = core::profile_file_path(data_dir, profile_id);
    if (!path) return std::unexpected(std::move(path.error()));
    return core::read_file_up_to_10mib(*path);
  }
};

struct StageJob {
  fs::path data_dir;
  core::TransactionFiles* files;
  std::vector<StagedFile> staged;
  core::Result<std::unique_ptr<ProfileTransaction>> operator()() const {
    core::expect_blocking_pool("staging configuration files");
    auto begun = core::begin_profile_transaction(data_dir, *files);
    if (!begun) return std::unexpected(std::move(begun.error()));
    auto transaction = std::make_unique<ProfileTransaction>(std::move(*begun));
    for (const StagedFile& file : staged) {
      core::Result<void> done = file.content
                                    ? core::stage_write(*transaction, file.target, *file.content)
                                    : core::stage_removal(*transaction, file.target);
      if (!done) return std::unexpected(std::move(done.error()));
    }
    return transaction;
  }
};

// Reads the running configuration file and writes the running state into it
// and into the new text.
struct RunningTextsJob {
  fs::path target;
  std::string config;
  std::string mode;
  bool tun = false;
  core::Result<std::pair<std::string, std::string>> operator()() const {
    core::expect_blocking_pool("patching the running configuration");
    auto current = core::read_file_up_to_64mib(target);
    if (!current) return std::unexpected(std::move(current.error()));
    auto old_text = patch_mode_and_tun(*current, mode, tun);
    if (!old_text) return std::unexpected(std::move(old_text.error()));
    auto new_text = patch_mode_and_tun(config, mode, tun);
    if (!new_text) return std::unexpected(std::move(new_text.error()));
    return std::pair{std::move(*old_text), std::move(*new_text)};
  }
};

struct TransactionStep {
  enum class Kind { stage, prepare, apply, rollback } kind;
  ProfileTransaction* transaction;
  fs::path target;
  std::string content;
  core::Result<void> operator()() const {
    switch (kind) {
      case Kind::stage:
        return core::stage_write(*transaction, target, content);
      case Kind::prepare:
        return core::prepare_profile_transaction(*transaction);
      case Kind::apply:
        return core::apply_profile_transaction(*transaction);
      case Kind::rollback:
        return core::rollback_profile_transaction(*transaction);
    }
    return {};
  }
};

asio::awaitable<core::Result<void>> transaction_step(Engine& engine, TransactionStep::Kind kind,
                                                     ProfileTransaction* transaction,
                                                     fs::path target = {},
                                                     std::string content = {}) {
  TransactionStep step{kind, transaction, std::move(target), std::move(content)};
  co_return co_await core::run_blocking(engine.pool, std::move(step));
}

// The transaction dropped on the blocking pool: an unprepared one deletes its
// backup directory there.
asio::awaitable<void> discard(Engine& engine, std::unique_ptr<ProfileTransaction> transaction) {
  struct Drop {
    std::shared_ptr<ProfileTransaction> transaction;
    bool operator()() {
      transaction.reset();
      return true;
    }
  };
  Drop drop{std::move(transaction)};
  co_await core::run_blocking(engine.pool, std::move(drop));
}

asio::awaitable<core::Result<void>> load_into_core(Engine& engine, std::string text) {
  co_return co_await core::controller::reload_config(engine.controller, std::move(text));
}

asio::awaitable<core::Result<void>> core_answers(Engine& engine) {
  core::Result<std::string> version = co_await read_core_version(engine);
  if (!version) co_return std::unexpected(std::move(version.error()));
  co_return core::Result<void>{};
}

// The checks of a global override save, once more just before the commit.
asio::awaitable<core::Result<void>> override_still_current(Engine& engine,
                                                           const core::Change& change) {
  if (auto guard = co_await global_override_changed_error(engine); !guard) co_return guard;
  core::Result<core::OverrideDocument> document = co_await global_override_document(engine);
  if (!document) co_return std::unexpected(std::move(document.error()));
  co_return core::check_global_override_revision(*document, change.revision,
                                                 change.expected_enabled);
}

// The texts of a commit to a running core: the previous configuration to
// load back on failure, and the new one.
struct CommitTexts {
  std::optional<std::string> old_text;
  std::optional<std::string> new_text;
};

// Steps 1 to 5: validation, runtime/config.yaml staged for a running core,
// the override's checks, the preparation. Nothing has changed when it fails.
asio::awaitable<core::Result<void>> prepare_commit(Engine& engine, ProfileTransaction& transaction,
                                                   std::string config, bool reload,
                                                   const std::optional<core::Change>& change,
                                                   CommitTexts& texts) {
  const bool override_mode = change ? true : engine.settings.global_override_enabled;
  const fs::path runtime = core::runtime_dir(engine.data_dir);
  if (reload && core_running(engine)) {
    core::Result<core::JsonValue> configs =
        co_await core::controller::controller_get<core::JsonValue>(engine.controller, "configs");
    if (!configs) co_return std::unexpected(std::move(configs.error()));
    const core::JsonValue* mode = configs->find("mode");
    RunningTextsJob job{runtime / "config.yaml", std::move(config),
                        mode && mode->is_string() ? mode->as_string() : std::string("rule"),
                        tun_enable_flag(*configs)};
    auto patched = co_await core::run_blocking(engine.pool, std::move(job));
    if (!patched) co_return std::unexpected(std::move(patched.error()));
    texts.old_text = std::move(patched->first);
    texts.new_text = std::move(patched->second);
    if (auto valid = co_await validate_config(engine, runtime, *texts.new_text, override_mode);
        !valid)
      co_return valid;
    core::Result<void> staged =
        co_await transaction_step(engine, TransactionStep::Kind::stage, &transaction,
                                  runtime / "config.yaml", *texts.new_text);
    if (!staged) co_return staged;
  } else if (auto valid =
                 co_await validate_config(engine, runtime, std::move(config), override_mode);
             !valid) {
    co_return valid;
  }
  if (change) {
    if (auto current = co_await override_still_current(engine, *change); !current)
      co_return current;
  }
  co_return co_await transaction_step(engine, TransactionStep::Kind::prepare, &transaction);
}

// An apply that failed after its commit point (the recovery record was
// deleted but the deletion could not be flushed) has ended the transaction
// with the new files in place: they and the core both hold the new
// configuration, so nothing is put back; the failure is only logged.
bool committed_anyway(Engine& engine, const ProfileTransaction& transaction,
                      const core::Error& error) {
  if (transaction.prepared()) return false;
  engine_log(engine, error.chain_text());
  return true;
}

// The stage at which a prepared commit failed (the numbering of the apply
// failure record): 0 loading the new text, 1 the core's answer after it,
// 2 applying the files.
struct CommitFailure {
  std::uint8_t stage = 0;
  core::Error error;
};

asio::awaitable<std::optional<CommitFailure>> run_commit(Engine& engine,
                                                         ProfileTransaction& transaction,
                                                         const CommitTexts& texts) {
  if (texts.new_text) {
    if (auto loaded = co_await load_into_core(engine, *texts.new_text); !loaded)
      co_return CommitFailure{0, std::move(loaded.error())};
    if (auto answered = co_await core_answers(engine); !answered)
      co_return CommitFailure{1, std::move(answered.error())};
  }
  core::Result<void> applied =
      co_await transaction_step(engine, TransactionStep::Kind::apply, &transaction);
  if (!applied && !committed_anyway(engine, transaction, applied.error()))
    co_return CommitFailure{2, std::move(applied.error())};
  co_return std::nullopt;
}

// Puts the previous text back into the core; nothing to do without one.
asio::awaitable<core::Result<void>> restore_running(Engine& engine,
                                                    const std::optional<std::string>& old_text) {
  if (!old_text) co_return core::Result<void>{};
  if (auto loaded = co_await load_into_core(engine, *old_text); !loaded) co_return loaded;
  co_return co_await core_answers(engine);
}

}  // namespace

core::Result<std::string> patch_mode_and_tun(std::string_view text, std::string_view mode,
                                             bool tun) {
  auto parsed = core::parse_yaml(text);
  if (!parsed) return std::unexpected(parsed.error().to_error());
  core::YamlValue document = std::move(*parsed);
  if (document.is_null()) document = core::YamlValue(core::YamlMapping());
  core::YamlMapping* top = document.if_mapping();
  if (!top) return core::fail(kCannotPatch);
  top->set("mode", core::YamlValue(std::string(mode)));
  core::YamlValue* tun_value = top->find("tun");
  if (!tun_value || tun_value->is_null()) {
    core::YamlMapping fresh;
    fresh.set("enable", core::YamlValue(tun));
    top->set("tun", core::YamlValue(std::move(fresh)));
  } else if (core::YamlMapping* tun_map = tun_value->if_mapping()) {
    tun_map->set("enable", core::YamlValue(tun));
  } else {
    return core::fail(kCannotPatch);
  }
  return core::emit_yaml(document);
}

asio::awaitable<core::Result<std::string>> build_profile_config(Engine& engine,
                                                                std::string profile_yaml,
                                                                core::Settings settings,
                                                                std::string profile_id) {
  const bool builtin = profile_is_builtin(engine, profile_id);
  BuildJob job{engine.data_dir, std::move(settings), std::move(profile_id), std::move(profile_yaml),
               builtin};
  co_return co_await core::run_blocking(engine.pool, std::move(job));
}

asio::awaitable<core::Result<std::string>> read_profile_file(Engine& engine,
                                                             std::string profile_id) {
  ReadProfileJob job{engine.data_dir, std::move(profile_id)};
  co_return co_await core::run_blocking(engine.pool, std::move(job));
}

asio::awaitable<core::Result<std::unique_ptr<ProfileTransaction>>> stage_configuration_files(
    Engine& engine, std::vector<StagedFile> files) {
  StageJob job{engine.data_dir, engine.transaction_files, std::move(files)};
  co_return co_await core::run_blocking(engine.pool, std::move(job));
}

asio::awaitable<core::Result<void>> write_core_config(
    Engine& engine, std::unique_ptr<ProfileTransaction> transaction, std::string config,
    bool reload, std::optional<core::Change> change) {
  CommitTexts texts;
  core::Result<void> ready =
      co_await prepare_commit(engine, *transaction, std::move(config), reload, change, texts);
  if (!ready) {
    co_await discard(engine, std::move(transaction));
    co_return ready;
  }
  std::optional<CommitFailure> failed = co_await run_commit(engine, *transaction, texts);
  if (!failed) {
    if (reload) clear_header_route(engine);
    co_return core::Result<void>{};
  }
  core::Result<void> running_back = co_await restore_running(engine, texts.old_text);
  core::Result<void> files_back =
      co_await transaction_step(engine, TransactionStep::Kind::rollback, transaction.get());
  if (change)
    co_return std::unexpected(core::apply_failure(
        core::rollback_outcome_value(files_back.has_value(), running_back.has_value()),
        failed->stage, failed->error));
  if (running_back && files_back)
    co_return std::unexpected(
        std::move(failed->error)
            .context(std::string(core::rollback_outcome_text(core::RollbackOutcome::restored))));
  co_return core::fail("配置提交失败：" + failed->error.message() + "；运行配置恢复：" +
                       restore_outcome(running_back) + "；文件恢复：" +
                       restore_outcome(files_back));
}

asio::awaitable<core::Result<void>> commit_settings_with_profile(Engine& engine,
                                                                 core::Settings next,
                                                                 std::string profile_id,
                                                                 bool reload) {
  core::Result<std::string> text = co_await read_profile_file(engine, profile_id);
  if (!text) co_return std::unexpected(std::move(text.error()));
  core::Result<std::string> config =
      co_await build_profile_config(engine, std::move(*text), next, profile_id);
  if (!config) co_return std::unexpected(std::move(config.error()));
  std::vector<StagedFile> files;
  files.push_back({core::settings_file(engine.data_dir), core::write_settings_json(next)});
  core::Result<void> committed =
      co_await commit_files_with_config(engine, std::move(files), std::move(*config), reload);
  if (!committed) co_return committed;
  engine.settings = std::move(next);
  co_return committed;
}

asio::awaitable<core::Result<void>> commit_files_with_config(Engine& engine,
                                                             std::vector<StagedFile> files,
                                                             std::string config, bool reload) {
  auto transaction = co_await stage_configuration_files(engine, std::move(files));
  if (!transaction) co_return std::unexpected(std::move(transaction.error()));
  co_return co_await regenerate_config(engine, std::move(*transaction), std::move(config), reload);
}

asio::awaitable<core::Result<void>> regenerate_config(
    Engine& engine, std::unique_ptr<ProfileTransaction> transaction, std::string config,
    bool reload) {
  co_return co_await write_core_config(engine, std::move(transaction), std::move(config), reload,
                                       std::nullopt);
}

asio::awaitable<core::Result<void>> commit_files_only(
    Engine& engine, std::unique_ptr<ProfileTransaction> transaction, std::string restored_label,
    std::string failed_label) {
  core::Result<void> prepared =
      co_await transaction_step(engine, TransactionStep::Kind::prepare, transaction.get());
  if (!prepared) {
    co_await discard(engine, std::move(transaction));
    co_return prepared;
  }
  core::Result<void> applied =
      co_await transaction_step(engine, TransactionStep::Kind::apply, transaction.get());
  if (applied || committed_anyway(engine, *transaction, applied.error()))
    co_return core::Result<void>{};
  core::Result<void> back =
      co_await transaction_step(engine, TransactionStep::Kind::rollback, transaction.get());
  if (!back) co_return std::unexpected(std::move(back.error()).context(std::move(failed_label)));
  co_return std::unexpected(std::move(applied.error()).context(std::move(restored_label)));
}

}  // namespace vantrell::runtime
