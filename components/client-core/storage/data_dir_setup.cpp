// open_data_dir() and create_data_subdirectories() of data_dir.hpp. They
// create directories through the file helpers of the full client-core
// library, so they live apart from the resolution of the data directory: that
// part is in client_core_base, which the UI process links.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "client-core/storage/data_dir.hpp"
#include "client-core/storage/files.hpp"

namespace vantrell::core {

namespace {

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

}  // namespace vantrell::core
