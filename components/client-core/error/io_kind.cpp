#include "client-core/error/io_kind.hpp"

#include <cerrno>

namespace vantrell::core {

std::string_view io_error_kind_name(const std::error_code& code) {
  if (code.category() != std::generic_category() && code.category() != std::system_category()) {
    return "Other";
  }
  switch (code.value()) {
    case ENOENT:
      return "NotFound";
    case EACCES:
    case EPERM:
      return "PermissionDenied";
    case ECONNREFUSED:
      return "ConnectionRefused";
    case ECONNRESET:
      return "ConnectionReset";
    case EHOSTUNREACH:
      return "HostUnreachable";
    case ENETUNREACH:
      return "NetworkUnreachable";
    case ECONNABORTED:
      return "ConnectionAborted";
    case ENOTCONN:
      return "NotConnected";
    case EADDRINUSE:
      return "AddrInUse";
    case EADDRNOTAVAIL:
      return "AddrNotAvailable";
    case ENETDOWN:
      return "NetworkDown";
    case EPIPE:
      return "BrokenPipe";
    case EEXIST:
      return "AlreadyExists";
    case EAGAIN:
      return "WouldBlock";
    case EINVAL:
      return "InvalidInput";
    case ETIMEDOUT:
      return "TimedOut";
    case EINTR:
      return "Interrupted";
    case ENOSPC:
      return "StorageFull";
    case EISDIR:
      return "IsADirectory";
    case ENOTDIR:
      return "NotADirectory";
    case EROFS:
      return "ReadOnlyFilesystem";
    case EBUSY:
      return "ResourceBusy";
    case EDEADLK:
      return "Deadlock";
    case EFBIG:
      return "FileTooLarge";
    case ELOOP:
      return "FilesystemLoop";
    case EMLINK:
      return "TooManyLinks";
    case ENAMETOOLONG:
      return "InvalidFilename";
    case ENOMEM:
      return "OutOfMemory";
    case ENOSYS:
    case EOPNOTSUPP:
      return "Unsupported";
    case ENOTEMPTY:
      return "DirectoryNotEmpty";
    case ESPIPE:
      return "NotSeekable";
    case ESTALE:
      return "StaleNetworkFileHandle";
    case ETXTBSY:
      return "ExecutableFileBusy";
    case EXDEV:
      return "CrossesDevices";
    case EDQUOT:
      return "FilesystemQuotaExceeded";
    case E2BIG:
      return "ArgumentListTooLong";
    default:
      return "Uncategorized";
  }
}

}  // namespace vantrell::core
