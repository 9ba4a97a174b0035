#include "client-runtime/engine/settings_transaction.hpp"

#include "client-core/async/thread_checks.hpp"
#include "client-core/config/settings_store.hpp"
#include "client-runtime/engine/engine.hpp"

namespace vantrell::runtime {

namespace asio = boost::asio;
using core::ProfileTransaction;

namespace {

struct StageJob {
  std::filesystem::path data_dir;
  core::TransactionFiles* files;
  core::Settings settings;

  core::Result<std::unique_ptr<ProfileTransaction>> operator()() const {
    core::expect_blocking_pool("staging the settings");
    core::Settings copy = settings;
    core::normalize_settings(copy);
    if (auto valid = core::validate_settings(copy); !valid)
      return std::unexpected(std::move(valid.error()));
    auto transaction = core::begin_profile_transaction(data_dir, *files);
    if (!transaction) return std::unexpected(std::move(transaction.error()));
    auto owned = std::make_unique<ProfileTransaction>(std::move(*transaction));
    if (auto staged = core::stage_write(*owned, core::settings_file(data_dir),
                                        core::write_settings_json(copy));
        !staged)
      return std::unexpected(std::move(staged.error()));
    if (auto prepared = core::prepare_profile_transaction(*owned); !prepared)
      return std::unexpected(std::move(prepared.error()));
    return owned;
  }
};

struct ApplyJob {
  ProfileTransaction* transaction;
  bool apply;
  core::Result<void> operator()() const {
    return apply ? core::apply_profile_transaction(*transaction)
                 : core::rollback_profile_transaction(*transaction);
  }
};

}  // namespace

asio::awaitable<core::Result<std::unique_ptr<ProfileTransaction>>> save_settings_transactional(
    Engine& engine, core::Settings settings) {
  StageJob job{engine.data_dir, engine.transaction_files, std::move(settings)};
  co_return co_await core::run_blocking(engine.pool, std::move(job));
}

asio::awaitable<core::Result<void>> commit_transaction(Engine& engine,
                                                       ProfileTransaction& transaction) {
  ApplyJob job{&transaction, true};
  co_return co_await core::run_blocking(engine.pool, job);
}

asio::awaitable<core::Result<void>> roll_back_transaction(Engine& engine,
                                                          ProfileTransaction& transaction) {
  ApplyJob job{&transaction, false};
  co_return co_await core::run_blocking(engine.pool, job);
}

std::string restore_outcome(const core::Result<void>& outcome) {
  return outcome ? std::string("成功") : outcome.error().message();
}

asio::awaitable<core::Result<void>> save_with_core_change(
    Engine& engine, core::Settings next, asio::awaitable<core::Result<void>> change,
    asio::awaitable<core::Result<void>> undo, std::string label) {
  auto transaction = co_await save_settings_transactional(engine, next);
  if (!transaction) co_return std::unexpected(std::move(transaction.error()));
  core::Result<void> changed = co_await std::move(change);
  if (changed) changed = co_await commit_transaction(engine, **transaction);
  if (changed) {
    engine.settings = std::move(next);
    co_return changed;
  }
  core::Result<void> state_back = co_await std::move(undo);
  core::Result<void> file_back = co_await roll_back_transaction(engine, **transaction);
  co_return std::unexpected(std::move(changed.error())
                                .context(label + "；运行状态恢复：" + restore_outcome(state_back) +
                                         "；文件恢复：" + restore_outcome(file_back)));
}

}  // namespace vantrell::runtime
