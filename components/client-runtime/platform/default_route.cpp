#include "client-runtime/platform/default_route.hpp"

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace vantrell::runtime {

namespace {

// Closes the socket when it goes.
class NetlinkSocket {
 public:
  NetlinkSocket() : fd_(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {}
  NetlinkSocket(const NetlinkSocket&) = delete;
  NetlinkSocket& operator=(const NetlinkSocket&) = delete;
  ~NetlinkSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

template <class T>
T read_at(std::span<const std::uint8_t> bytes, std::size_t offset) {
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

std::string address_text(int family, std::span<const std::uint8_t> data) {
  std::array<char, INET6_ADDRSTRLEN> text{};
  const std::size_t need = family == AF_INET ? 4 : 16;
  if (data.size() < need) return {};
  if (!::inet_ntop(family, data.data(), text.data(), text.size())) return {};
  return text.data();
}

// One RTM_NEWROUTE body: the entry when it is a default route of `family`.
core::Result<std::optional<DefaultRouteEntry>> parse_route(std::span<const std::uint8_t> body,
                                                           int family, const char* invalid) {
  if (body.size() < sizeof(rtmsg)) return core::fail(invalid);
  const auto route = read_at<rtmsg>(body, 0);
  DefaultRouteEntry entry;
  entry.table = route.rtm_table;
  std::size_t offset = NLMSG_ALIGN(sizeof(rtmsg));
  while (offset + sizeof(rtattr) <= body.size()) {
    const auto attribute = read_at<rtattr>(body, offset);
    if (attribute.rta_len < sizeof(rtattr) || offset + attribute.rta_len > body.size())
      return core::fail(invalid);
    const auto data = body.subspan(offset + RTA_LENGTH(0), attribute.rta_len - RTA_LENGTH(0));
    switch (attribute.rta_type) {
      case RTA_OIF:
        if (data.size() >= 4) entry.interface_index = read_at<std::uint32_t>(data, 0);
        break;
      case RTA_GATEWAY:
        entry.gateway = address_text(family, data);
        break;
      case RTA_PRIORITY:
        if (data.size() >= 4) entry.metric = read_at<std::uint32_t>(data, 0);
        break;
      case RTA_TABLE:
        if (data.size() >= 4) entry.table = read_at<std::uint32_t>(data, 0);
        break;
      default:
        break;
    }
    offset += RTA_ALIGN(attribute.rta_len);
  }
  const bool is_default = route.rtm_family == family && route.rtm_dst_len == 0 &&
                          route.rtm_type == RTN_UNICAST && entry.table == RT_TABLE_MAIN &&
                          (route.rtm_flags & RTM_F_CLONED) == 0;
  if (!is_default) return std::optional<DefaultRouteEntry>();
  return std::optional<DefaultRouteEntry>(std::move(entry));
}

// Sends one dump request for `family` and reads every reply up to NLMSG_DONE.
core::Result<std::vector<std::uint8_t>> dump_routes(const NetlinkSocket& socket, int family,
                                                    std::uint32_t sequence,
                                                    const char* read_failed) {
  struct {
    nlmsghdr header;
    rtmsg body;
  } request{};
  request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
  request.header.nlmsg_type = RTM_GETROUTE;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_seq = sequence;
  request.body.rtm_family = static_cast<unsigned char>(family);
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(socket.fd(), &request, request.header.nlmsg_len, 0,
               reinterpret_cast<const sockaddr*>(&kernel), sizeof(kernel)) < 0)
    return std::unexpected(core::Error::from_errno(errno).context(read_failed));

  std::vector<std::uint8_t> all;
  std::vector<std::uint8_t> buffer(65536);
  // A dump is bounded by the routing table; this cap only stops a runaway.
  constexpr std::size_t kDumpLimit = 64u << 20;
  for (;;) {
    const ssize_t got = ::recv(socket.fd(), buffer.data(), buffer.size(), 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(core::Error::from_errno(errno).context(read_failed));
    }
    if (got == 0) return core::fail(read_failed);
    all.insert(all.end(), buffer.begin(), buffer.begin() + got);
    if (all.size() > kDumpLimit) return core::fail(read_failed);
    // The reply ends with NLMSG_DONE in the last message of this read.
    std::size_t offset = 0;
    bool done = false;
    const std::span<const std::uint8_t> chunk(buffer.data(), static_cast<std::size_t>(got));
    while (offset + sizeof(nlmsghdr) <= chunk.size()) {
      const auto header = read_at<nlmsghdr>(chunk, offset);
      if (header.nlmsg_len < sizeof(nlmsghdr)) break;
      if (header.nlmsg_type == NLMSG_DONE || header.nlmsg_type == NLMSG_ERROR) done = true;
      offset += NLMSG_ALIGN(header.nlmsg_len);
    }
    if (done) return all;
  }
}

core::Result<std::vector<DefaultRouteEntry>> read_family(const NetlinkSocket& socket, int family,
                                                         std::uint32_t sequence,
                                                         const char* read_failed,
                                                         const char* invalid) {
  auto bytes = dump_routes(socket, family, sequence, read_failed);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return parse_route_dump(*bytes, family, invalid);
}

}  // namespace

core::Result<std::vector<DefaultRouteEntry>> parse_route_dump(std::span<const std::uint8_t> bytes,
                                                              int family, const char* invalid) {
  std::vector<DefaultRouteEntry> routes;
  std::size_t offset = 0;
  while (offset < bytes.size()) {
    if (offset + sizeof(nlmsghdr) > bytes.size()) return core::fail(invalid);
    const auto header = read_at<nlmsghdr>(bytes, offset);
    if (header.nlmsg_len < sizeof(nlmsghdr) || offset + header.nlmsg_len > bytes.size())
      return core::fail(invalid);
    const auto body = bytes.subspan(offset + NLMSG_HDRLEN, header.nlmsg_len - NLMSG_HDRLEN);
    if (header.nlmsg_type == NLMSG_DONE) return routes;
    if (header.nlmsg_type == NLMSG_ERROR) {
      int code = 0;
      if (body.size() >= sizeof(int)) code = read_at<int>(body, 0);
      if (code == 0) return routes;
      return std::unexpected(core::Error::from_errno(-code).context(invalid));
    }
    if (header.nlmsg_type == RTM_NEWROUTE) {
      auto route = parse_route(body, family, invalid);
      if (!route) return std::unexpected(std::move(route.error()));
      if (*route) routes.push_back(std::move(**route));
    }
    offset += NLMSG_ALIGN(header.nlmsg_len);
  }
  return routes;
}

core::Result<DefaultRouteSnapshot> read_default_route() {
  NetlinkSocket socket;
  if (socket.fd() < 0)
    return std::unexpected(core::Error::from_errno(errno).context(kIpv4RouteReadFailed));
  DefaultRouteSnapshot snapshot;
  auto ipv4 = read_family(socket, AF_INET, 1, kIpv4RouteReadFailed, kIpv4RouteInvalid);
  if (!ipv4) return std::unexpected(std::move(ipv4.error()));
  snapshot.ipv4 = std::move(*ipv4);
  auto ipv6 = read_family(socket, AF_INET6, 2, kIpv6RouteReadFailed, kIpv6RouteInvalid);
  if (ipv6) snapshot.ipv6 = std::move(*ipv6);
  return snapshot;
}

}  // namespace vantrell::runtime
