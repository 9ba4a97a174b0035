#pragma once

// Saving the engine's settings as one step of a change to the running core:
// the new settings.json is staged in a prepared configuration transaction,
// the running core is changed, and only then is the transaction applied (or
// rolled back when the core change failed). The engine's own settings are
// replaced by the caller after the apply. File work runs on the blocking
// pool.

#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "client-core/config/settings.hpp"
#include "client-core/error/error.hpp"
#include "client-core/storage/profile_transaction.hpp"

namespace vantrell::runtime {

struct Engine;

// Validates `settings`, begins a configuration transaction, stages
// settings.json with them and prepares it; settings.json itself is not yet
// changed.
boost::asio::awaitable<core::Result<std::unique_ptr<core::ProfileTransaction>>>
save_settings_transactional(Engine& engine, core::Settings settings);

boost::asio::awaitable<core::Result<void>> commit_transaction(
    Engine& engine, core::ProfileTransaction& transaction);
boost::asio::awaitable<core::Result<void>> roll_back_transaction(
    Engine& engine, core::ProfileTransaction& transaction);

// The outcome of one restore step in a failure message: "成功" or the top
// message of its failure.
std::string restore_outcome(const core::Result<void>& outcome);

// A change of the running core saved with the settings `next`: stages them
// (a failure ends it with nothing changed), runs `change`, commits, and only
// then gives the engine `next`. When the change or the commit fails, `undo`
// puts the core back, the transaction is rolled back, and the failure reads
// `label` + "；运行状态恢复：" + outcome + "；文件恢复：" + outcome. `change` and
// `undo` are not started before they are awaited.
boost::asio::awaitable<core::Result<void>> save_with_core_change(
    Engine& engine, core::Settings next, boost::asio::awaitable<core::Result<void>> change,
    boost::asio::awaitable<core::Result<void>> undo, std::string label);

}  // namespace vantrell::runtime
