#include "client-runtime/engine/config_commit.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "client-core/async/thread_checks.hpp"
#include "client-core/config/global_override.hpp"
#include "client-core/config/profile_index.hpp"
#include "client-core/config/runtime_config.hpp"
#include "client-core/config/settings_store.hpp"
#include "client-core/controller/client.hpp"
#include "client-core/controller/operations.hpp"
#include "client-core/storage/data_dir.hpp"
#include "client-core/storage/files.hpp"
#include "client-core/storage/hash.hpp"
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
  std::optional<core::RunningState> running;
  core::Result<std::string> operator()() const {
    core::expect_blocking_pool("building a profile's configuration");
    auto global_override =
        core::load_global_override(data_dir, settings.global_override_enabled, builtin);
    if (!global_override) return std::unexpected(std::move(global_override.error()));
    return generate_profile_config(yaml, settings, profile_id, builtin, *global_override, running);
  }
};

// Length-prefixed fields, so that no two different inputs feed the same bytes.
void digest_field(core::Sha256& digest, std::string_view field) {
  digest.update(std::to_string(field.size()));
  digest.update(":");
  digest.update(field);
}

struct DigestJob {
  fs::path data_dir;
  core::Settings settings;
  std::string profile_id;
  const std::string* yaml;  // outlives the job: the caller awaits it
  bool builtin = false;
  std::optional<std::string> operator()() {
    core::expect_blocking_pool("digesting a profile's configuration inputs");
    // The build reads the active profile only for a Claude protection.
    if (!settings.claude_protection) settings.active_profile.reset();
    core::Sha256 digest;
    digest_field(digest, profile_id);
    digest_field(digest, builtin ? "builtin" : "subscription");
    digest_field(digest, core::write_settings_json(settings));
    if (settings.global_override_enabled && !builtin) {
      auto text = core::read_override_draft(core::global_override_file(data_dir));
      if (!text) return std::nullopt;
      digest_field(digest, *text);
    }
    digest_field(digest, *yaml);
    return digest.finish_hex();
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

// The previous and the new text of a commit to a running core, and the
// SHA-256 of the new one.
struct RunningTexts {
  std::string old_text;
  std::string new_text;
  std::string new_sha256;
};

// Reads the running configuration file and writes the running state into it
// and into the new text. A text that carries that state already is taken as
// it is: the new one when its build wrote the state, the file when it is the
// text the last commit loaded with the same state.
struct RunningTextsJob {
  fs::path target;
  std::string config;
  core::RunningState running;
  bool config_carries_running = false;
  std::optional<LoadedRuntimeText> loaded;
  core::Result<RunningTexts> operator()() {
    core::expect_blocking_pool("patching the running configuration");
    auto current = core::read_file_up_to_64mib(target);
    if (!current) return std::unexpected(std::move(current.error()));
    RunningTexts texts;
    if (loaded && loaded->carries == running && core::sha256_hex(*current) == loaded->sha256) {
      texts.old_text = std::move(*current);
    } else {
      auto old_text = patch_mode_and_tun(*current, running.mode, running.tun);
      if (!old_text) return std::unexpected(std::move(old_text.error()));
      texts.old_text = std::move(*old_text);
    }
    if (config_carries_running) {
      texts.new_text = std::move(config);
    } else {
      auto new_text = patch_mode_and_tun(config, running.mode, running.tun);
      if (!new_text) return std::unexpected(std::move(new_text.error()));
      texts.new_text = std::move(*new_text);
    }
    texts.new_sha256 = core::sha256_hex(texts.new_text);
    return texts;
  }
};

struct TransactionStep {
  enum class Kind { stage, prepare, apply, rollback } kind;
  ProfileTransaction* transaction;
  fs::path target;
  std::string_view content;  // outlives the step: the caller awaits it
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
                                                     std::string_view content = {}) {
  TransactionStep step{kind, transaction, std::move(target), content};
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
// load back on failure, and the new one; and the text the core accepted, with
// the mode and TUN switch it carries, when the commit is to keep it.
struct CommitTexts {
  std::optional<std::string> old_text;
  std::optional<std::string> new_text;
  std::optional<LoadedRuntimeText> loaded;  // the new text, once the core runs it
  std::optional<std::string> checked_text;
  std::optional<core::RunningState> checked_carries;
};

// The running core's mode and TUN switch, from its "configs".
core::RunningState running_state_of(const core::JsonValue& configs) {
  const core::JsonValue* mode = configs.find("mode");
  return core::RunningState{mode && mode->is_string() ? mode->as_string() : std::string("rule"),
                            tun_enable_flag(configs)};
}

// Steps 1 to 5: validation, runtime/config.yaml staged for a running core,
// the override's checks, the preparation. Nothing has changed when it fails.
asio::awaitable<core::Result<void>> prepare_commit(Engine& engine, ProfileTransaction& transaction,
                                                   GeneratedConfig config, bool reload,
                                                   const std::optional<core::Change>& change,
                                                   CommitTexts& texts) {
  const bool override_mode = change ? true : engine.settings.global_override_enabled;
  const bool checked = config.checked_in_override_mode == override_mode;
  const bool keep = config.inputs_digest.has_value();
  const fs::path runtime = core::runtime_dir(engine.data_dir);
  if (reload && core_running(engine)) {
    if (config.running_unknown) co_return std::unexpected(std::move(*config.running_unknown));
    core::Result<core::JsonValue> configs =
        co_await core::controller::controller_get<core::JsonValue>(engine.controller, "configs");
    if (!configs) co_return std::unexpected(std::move(configs.error()));
    const core::RunningState running = running_state_of(*configs);
    const bool carries_running = config.carries == running;
    RunningTextsJob job{runtime / "config.yaml", std::move(config.text), running, carries_running,
                        engine.loaded_runtime_text};
    auto patched = co_await core::run_blocking(engine.pool, std::move(job));
    if (!patched) co_return std::unexpected(std::move(patched.error()));
    texts.old_text = std::move(patched->old_text);
    texts.new_text = std::move(patched->new_text);
    texts.loaded = LoadedRuntimeText{std::move(patched->new_sha256), running};
    // Not checked again (nor copied for a check) when the core accepted
    // exactly this text in the same mode already.
    if (!(checked && carries_running)) {
      if (auto valid = co_await validate_config(engine, runtime, *texts.new_text, override_mode);
          !valid)
        co_return valid;
    }
    core::Result<void> staged =
        co_await transaction_step(engine, TransactionStep::Kind::stage, &transaction,
                                  runtime / "config.yaml", *texts.new_text);
    if (!staged) co_return staged;
    if (keep) texts.checked_carries = running;
  } else {
    if (keep && config.carries) {
      texts.checked_text = config.text;
      texts.checked_carries = config.carries;
    }
    if (!checked) {
      if (auto valid =
              co_await validate_config(engine, runtime, std::move(config.text), override_mode);
          !valid)
        co_return valid;
    }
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

asio::awaitable<core::Result<std::string>> build_profile_config(
    Engine& engine, std::string profile_yaml, core::Settings settings, std::string profile_id,
    std::optional<core::RunningState> running) {
  const bool builtin = profile_is_builtin(engine, profile_id);
  BuildJob job{engine.data_dir, std::move(settings), std::move(profile_id), std::move(profile_yaml),
               builtin,         std::move(running)};
  co_return co_await core::run_blocking(engine.pool, std::move(job));
}

asio::awaitable<std::optional<std::string>> profile_inputs_digest(Engine& engine,
                                                                  const std::string& profile_yaml,
                                                                  const core::Settings& settings,
                                                                  const std::string& profile_id) {
  DigestJob job{engine.data_dir, settings, profile_id, &profile_yaml,
                profile_is_builtin(engine, profile_id)};
  co_return co_await core::run_blocking(engine.pool, std::move(job));
}

asio::awaitable<core::Result<GeneratedConfig>> profile_config_for_commit(Engine& engine,
                                                                         std::string profile_yaml,
                                                                         core::Settings settings,
                                                                         std::string profile_id,
                                                                         bool reload) {
  // A commit that loads the text into a running core writes the core's mode
  // and TUN switch into it; the build writes them at once. A core that cannot
  // be asked fails the commit, after the build's own refusal.
  std::optional<core::RunningState> running;
  std::optional<core::Error> running_unknown;
  if (reload && core_running(engine)) {
    core::Result<core::JsonValue> configs =
        co_await core::controller::controller_get<core::JsonValue>(engine.controller, "configs");
    if (configs)
      running = running_state_of(*configs);
    else
      running_unknown = std::move(configs.error());
  }
  const core::RunningState carries = running ? *running : core::built_running_state(settings);
  std::optional<std::string> digest =
      co_await profile_inputs_digest(engine, profile_yaml, settings, profile_id);
  if (digest && engine.checked_config && engine.checked_config->inputs_digest == *digest &&
      engine.checked_config->carries == carries) {
    CheckedConfig kept = std::move(*engine.checked_config);
    engine.checked_config.reset();
    co_return GeneratedConfig{std::move(kept.text), carries, kept.override_mode, std::move(digest),
                              std::move(running_unknown)};
  }
  core::Result<std::string> built = co_await build_profile_config(
      engine, std::move(profile_yaml), std::move(settings), std::move(profile_id), running);
  if (!built) co_return std::unexpected(std::move(built.error()));
  co_return GeneratedConfig{std::move(*built), carries, std::nullopt, std::move(digest),
                            std::move(running_unknown)};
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
  // Named: g++ 12 destroys an aggregate temporary inside a co_await
  // expression twice.
  GeneratedConfig generated{std::move(config), std::nullopt, std::nullopt, std::nullopt,
                            std::nullopt};
  co_return co_await write_core_config(engine, std::move(transaction), std::move(generated), reload,
                                       std::move(change));
}

asio::awaitable<core::Result<void>> write_core_config(
    Engine& engine, std::unique_ptr<ProfileTransaction> transaction, GeneratedConfig config,
    bool reload, std::optional<core::Change> change) {
  // What the core accepted before holds only up to the next commit.
  engine.checked_config.reset();
  std::optional<std::string> digest = config.inputs_digest;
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
    if (texts.loaded) engine.loaded_runtime_text = std::move(texts.loaded);
    if (digest && texts.checked_carries) {
      std::string checked = texts.new_text ? std::move(*texts.new_text)
                                           : std::move(texts.checked_text).value_or(std::string());
      engine.checked_config =
          CheckedConfig{std::move(*digest), std::move(checked), *texts.checked_carries,
                        change ? true : engine.settings.global_override_enabled};
    }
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
  std::vector<StagedFile> files;
  files.push_back({core::settings_file(engine.data_dir), core::write_settings_json(next)});
  core::Result<void> committed = co_await commit_files_with_profile_config(
      engine, std::move(files), std::move(*text), next, profile_id, reload);
  if (!committed) co_return committed;
  engine.settings = std::move(next);
  co_return committed;
}

asio::awaitable<core::Result<void>> commit_files_with_profile_config(
    Engine& engine, std::vector<StagedFile> files, std::string profile_yaml,
    core::Settings settings, std::string profile_id, bool reload) {
  using namespace asio::experimental::awaitable_operators;
  // Named: g++ 12 mishandles temporaries inside a co_await expression.
  auto made = profile_config_for_commit(engine, std::move(profile_yaml), std::move(settings),
                                        std::move(profile_id), reload);
  auto staging = stage_configuration_files(engine, std::move(files));
  auto [config, transaction] = co_await (std::move(made) && std::move(staging));
  if (!config || !transaction) {
    if (transaction) co_await discard(engine, std::move(*transaction));
    co_return std::unexpected(config ? std::move(transaction.error()) : std::move(config.error()));
  }
  co_return co_await regenerate_config(engine, std::move(*transaction), std::move(*config), reload);
}

asio::awaitable<core::Result<void>> commit_files_with_config(Engine& engine,
                                                             std::vector<StagedFile> files,
                                                             GeneratedConfig config, bool reload) {
  auto transaction = co_await stage_configuration_files(engine, std::move(files));
  if (!transaction) co_return std::unexpected(std::move(transaction.error()));
  co_return co_await regenerate_config(engine, std::move(*transaction), std::move(config), reload);
}

asio::awaitable<core::Result<void>> commit_files_with_config(Engine& engine,
                                                             std::vector<StagedFile> files,
                                                             std::string config, bool reload) {
  GeneratedConfig generated{std::move(config), std::nullopt, std::nullopt, std::nullopt,
                            std::nullopt};
  co_return co_await commit_files_with_config(engine, std::move(files), std::move(generated),
                                              reload);
}

asio::awaitable<core::Result<void>> regenerate_config(
    Engine& engine, std::unique_ptr<ProfileTransaction> transaction, GeneratedConfig config,
    bool reload) {
  co_return co_await write_core_config(engine, std::move(transaction), std::move(config), reload,
                                       std::nullopt);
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
