#include "client-runtime/trust/trusted.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <utility>
#include <vector>

namespace vantrell::runtime::trust {

namespace {

Checked<OwnedFd> checked_handle(OwnedFd fd, Kind kind) {
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(system_failure(errno));
  if (auto ok = check_trusted_metadata(info, kind); !ok) return std::unexpected(ok.error());
  return fd;
}

std::vector<std::string_view> components_of(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(at, end - at);
    // "." in the middle of a path names nothing of its own.
    if (!part.empty() && !(part == "." && !parts.empty())) parts.push_back(part);
    at = end + 1;
  }
  return parts;
}

}  // namespace

OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

OwnedFd::~OwnedFd() {
  if (fd_ >= 0) ::close(fd_);
}

std::string InstallTree::path(std::string_view fixed) const {
  std::string out = root;
  while (out.size() > 1 && out.back() == '/')
    out.pop_back();
  if (out == "/") out.clear();
  out += fixed;
  return out;
}

Checked<void> check_trusted_metadata(const struct stat& info, Kind kind) {
  if (info.st_uid != 0 || (info.st_mode & 022) != 0) return refuse(kUntrustedOwner);
  const bool fits =
      kind == Kind::directory ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode) && info.st_nlink == 1;
  if (!fits) return refuse(kUntrustedKind);
  return {};
}

Checked<OwnedFd> open_trusted(int parent, std::string_view component, Kind kind) {
  const std::string name(component);
  int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC;
  if (kind == Kind::directory) flags |= O_DIRECTORY;
  // A name with a "/" would walk past the checks of the components between.
  if (name.empty() || name.find('/') != std::string::npos)
    return std::unexpected(with_message(system_failure(EINVAL), kUnsafeOpen));
  OwnedFd fd(::openat(parent, name.c_str(), flags));
  if (!fd.valid()) return std::unexpected(with_message(system_failure(errno), kUnsafeOpen));
  return checked_handle(std::move(fd), kind);
}

Checked<OwnedFd> open_install_root(const InstallTree& tree) {
  OwnedFd root(::open(tree.root.c_str(), O_RDONLY | O_CLOEXEC));
  if (!root.valid()) return std::unexpected(system_failure(errno));
  auto system_root = checked_handle(std::move(root), Kind::directory);
  if (!system_root) return system_root;
  auto opt = open_trusted(system_root->get(), "opt", Kind::directory);
  if (!opt) return opt;
  auto install = open_trusted(opt->get(), "vantrell", Kind::directory);
  if (!install) return install;
  for (std::string_view program : {"vantrell", "vantrell-tun-launcher"}) {
    auto file = open_trusted(install->get(), program, Kind::file);
    if (!file) return std::unexpected(std::move(file.error()));
  }
  return install;
}

Checked<OwnedFd> open_dns_helper_file(const InstallTree& tree) {
  auto install = open_install_root(tree);
  if (!install) return install;
  auto libexec = open_trusted(install->get(), "libexec", Kind::directory);
  if (!libexec) return libexec;
  std::string_view name = kDnsHelperPath.substr(kDnsHelperPath.rfind('/') + 1);
  return open_trusted(libexec->get(), name, Kind::file);
}

Checked<OwnedFd> open_resources_dir(const InstallTree& tree) {
  auto install = open_install_root(tree);
  if (!install) return install;
  if (auto helper = open_dns_helper_file(tree); !helper) return helper;
  return open_trusted(install->get(), "resources", Kind::directory);
}

bool same_path(std::string_view a, std::string_view b) {
  if (a.starts_with('/') != b.starts_with('/')) return false;
  return components_of(a) == components_of(b);
}

Checked<std::string> own_executable() {
  std::string buffer(PATH_MAX, '\0');
  ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n < 0) return std::unexpected(system_failure(errno));
  if (static_cast<std::size_t>(n) >= buffer.size())
    return std::unexpected(system_failure(ENAMETOOLONG));
  buffer.resize(static_cast<std::size_t>(n));
  return buffer;
}

}  // namespace vantrell::runtime::trust
