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

}  // namespace vantrell::runtime
