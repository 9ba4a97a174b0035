#include "client-core/storage/data_dir.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "client-core/storage/files.hpp"

namespace vantrell::core {

namespace {

constexpr const char* kDataDirVariable = "VANTRELL_DATA_DIR";
constexpr const char* kApplicationDirName = "vantrell";

std::optional<std::string> env_value(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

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

// Mode 0700 for a directory of ours that others could enter or write to. A
// directory of another user (a shared VANTRELL_DATA_DIR set up by an
// administrator) is left as it is.
Result<void> make_owner_only(const std::filesystem::path& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return std::unexpected(Error::from_errno(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 07777) == 0700) return {};
  if (::chmod(dir.c_str(), 0700) != 0) return std::unexpected(Error::from_errno(errno));
  return {};
}

}  // namespace

DataDirEnvironment current_data_dir_environment() {
  DataDirEnvironment env;
  env.vantrell_data_dir = env_value(kDataDirVariable);
  env.xdg_data_home = env_value("XDG_DATA_HOME");
  env.home = env_value("HOME");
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

Result<std::filesystem::path> open_data_dir() {
  auto dir = resolve_data_dir();
  if (!dir) return dir;
  return create_data_subdirectories(*dir);
}

Result<std::filesystem::path> create_data_subdirectories(const std::filesystem::path& data_dir) {
  for (const char* name : {"profiles", "runtime"}) {
    std::filesystem::path sub = data_dir / name;
    if (auto created = create_private_directories(sub); !created)
      return std::unexpected(
          std::move(created.error()).context("无法创建数据目录：" + sub.string()));
  }
  for (const std::filesystem::path& dir : {data_dir, data_dir / "profiles", data_dir / "runtime"}) {
    if (auto tightened = make_owner_only(dir); !tightened)
      return std::unexpected(
          std::move(tightened.error()).context("无法创建数据目录：" + dir.string()));
  }
  return data_dir;
}

std::filesystem::path runtime_dir(const std::filesystem::path& data_dir) {
  return data_dir / "runtime";
}

}  // namespace vantrell::core
