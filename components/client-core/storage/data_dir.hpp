#pragma once

// The per-user data directory: `VANTRELL_DATA_DIR` when set, otherwise the
// XDG data home joined with "vantrell". Nothing is cached; every call looks at
// the environment again, so subdirectories that vanished are created anew.

#include <filesystem>
#include <optional>
#include <string>

#include "client-core/error/error.hpp"

namespace vantrell::core {

// The inputs of the resolution, taken from the process by resolve_data_dir().
struct DataDirEnvironment {
  std::optional<std::string> vantrell_data_dir;  // VANTRELL_DATA_DIR, raw bytes
  std::optional<std::string> xdg_data_home;      // XDG_DATA_HOME
  std::optional<std::string> home;  // HOME when set and not empty, else the password database
};

// The value of an environment variable of this process, when it is set.
std::optional<std::string> environment_value(const char* name);

// Reads the three inputs from the environment of this process.
DataDirEnvironment current_data_dir_environment();

// The data directory for the given inputs; no file system access.
// Error: "无法确定应用数据目录" when neither VANTRELL_DATA_DIR nor a home
// directory is known.
Result<std::filesystem::path> data_dir_for(const DataDirEnvironment& env);

Result<std::filesystem::path> resolve_data_dir();

// resolve_data_dir(), then create_data_subdirectories(). These two create
// directories through the file helpers, so they are defined with them in the
// full client-core library (data_dir_setup.cpp), not in client_core_base.
Result<std::filesystem::path> open_data_dir();

// Creates "profiles" and then "runtime" in the data directory (and any
// missing parents) with mode 0700, and takes group and other access away
// from the data directory and these two where this user owns them (an older
// version created them 0777 before the umask). Error:
// "无法创建数据目录：" + the directory that failed, with the system error as cause.
Result<std::filesystem::path> create_data_subdirectories(const std::filesystem::path& data_dir);

std::filesystem::path runtime_dir(const std::filesystem::path& data_dir);

}  // namespace vantrell::core
