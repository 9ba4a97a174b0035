#pragma once

// The two file conventions of an installation hand-over directory that the
// desktop host and the dispatcher use: the stop request file `cancel`, which
// the installation helper tests for, and the helper's result outcome.json.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "client-core/update/outcome.hpp"

namespace vantrell::runtime {

inline constexpr std::size_t kInstallOutcomeMaxBytes = 4096;

// Creates (or truncates) the empty file `cancel` in `directory`; failures
// are ignored.
void write_cancel_marker(const std::filesystem::path& directory);

// outcome.json of `directory`; a missing, unreadable, over-4096-byte or
// unreadable-as-Outcome file counts as none.
std::optional<core::Outcome> read_install_outcome(const std::filesystem::path& directory);

// The helper's outcome when it left one; none while the helper (process
// `helper_pid`) still exists; otherwise the failure "更新失败：安装助手意外退出，
// 请检查安全软件".
std::optional<core::Outcome> poll_install_outcome(const std::filesystem::path& directory,
                                                  std::uint32_t helper_pid);

}  // namespace vantrell::runtime
