#include "client-core/storage/data_dir.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace vantrell::core {

namespace {

constexpr const char* kDataDirVariable = "VANTRELL_DATA_DIR";
constexpr const char* kApplicationDirName = "vantrell";

std::optional<std::string> home_from_password_database() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* result = nullptr;
  for (;;) {
    int rc = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result);
    if (rc == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0 || !result || !result->pw_dir || result->pw_dir[0] == '\0') return std::nullopt;
    return std::string(result->pw_dir);
  }
}

}  // namespace

std::optional<std::string> environment_value(const char* name) {
  if (const char* value = std::getenv(name)) return std::string(value);
  return std::nullopt;
}

DataDirEnvironment current_data_dir_environment() {
  DataDirEnvironment env;
  env.vantrell_data_dir = environment_value(kDataDirVariable);
  env.xdg_data_home = environment_value("XDG_DATA_HOME");
  env.home = environment_value("HOME");
  if (env.home && env.home->empty()) env.home.reset();
  if (!env.home) env.home = home_from_password_database();
  return env;
}

Result<std::filesystem::path> data_dir_for(const DataDirEnvironment& env) {
  if (env.vantrell_data_dir) return std::filesystem::path(*env.vantrell_data_dir);
  if (!env.home) return fail("无法确定应用数据目录");
  std::filesystem::path data_home;
  if (env.xdg_data_home && std::filesystem::path(*env.xdg_data_home).is_absolute()) {
    data_home = *env.xdg_data_home;
  } else {
    data_home = std::filesystem::path(*env.home) / ".local" / "share";
  }
  return data_home / kApplicationDirName;
}

Result<std::filesystem::path> resolve_data_dir() {
  return data_dir_for(current_data_dir_environment());
}

std::filesystem::path runtime_dir(const std::filesystem::path& data_dir) {
  return data_dir / "runtime";
}

}  // namespace vantrell::core
