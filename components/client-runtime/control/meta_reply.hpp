#pragma once

// The backend's status record (`Meta`) that answers the status commands:
// what the engine holds (revision, measurements, settings, profiles,
// geodata, whether the core runs) and the facts of this process (version,
// owner, executable). Runs with the engine lock held; only reads.

#include <filesystem>
#include <functional>

#include "client-core/control/protocol.hpp"
#include "client-core/error/error.hpp"
#include "client-runtime/engine/engine.hpp"

namespace vantrell::runtime {

// "0.7.5" in this release.
std::string_view program_version();

// The running program's executable as /proc/self/exe names it.
core::Result<std::filesystem::path> own_executable();

// The Meta of `engine` served as `owner`. Fails only when the executable's
// path cannot be read (that system error).
core::Result<core::control::Meta> meta_reply(const Engine& engine, core::control::Owner owner);

// The same with the executable's path read by `executable` (a seam for the
// failure case).
core::Result<core::control::Meta> meta_reply(
    const Engine& engine, core::control::Owner owner,
    const std::function<core::Result<std::filesystem::path>()>& executable);

}  // namespace vantrell::runtime
