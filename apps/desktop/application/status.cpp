#include "desktop/application/status.hpp"

#include <limits>
#include <unordered_map>

namespace vantrell::desktop {

namespace {

constexpr std::size_t kHomeConnections = 4;

void clear_connections(StatusSnapshot& status) {
  status.connections.clear();
  status.sample_time_ms.reset();
}

std::optional<std::uint64_t> rate(std::uint64_t now, std::uint64_t before,
                                  std::int64_t elapsed_ms) {
  if (now < before) return std::nullopt;
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  const auto ms = static_cast<std::uint64_t>(elapsed_ms);
  const std::uint64_t bytes = now - before;
  // bytes * 1000 / ms without overflowing, saturating at the largest value.
  if (ms > kMax / 1000) return bytes / (ms / 1000);
  if (bytes / ms > kMax / 1000) return kMax;
  return bytes / ms * 1000 + bytes % ms * 1000 / ms;
}

}  // namespace

void trim_status(StatusSnapshot& status, Scope scope) {
  if (scope != Scope::Claude) status.guard.reset();
  if (scope != Scope::Proxies) {
    status.groups.clear();
    status.proxies.clear();
  }
  if (scope != Scope::Rules) status.rules.clear();
  if (scope != Scope::Logs) status.logs.clear();
  if (scope == Scope::Home) {
    if (status.connections.size() > kHomeConnections) status.connections.resize(kHomeConnections);
  } else if (scope != Scope::Connections) {
    clear_connections(status);
  }
}

void connection_rates(std::vector<ConnectionStatus>& current,
                      const std::vector<ConnectionStatus>& previous, std::int64_t elapsed_ms) {
  if (elapsed_ms <= 0) return;
  std::unordered_map<std::string_view, const ConnectionStatus*> before;
  for (const ConnectionStatus& connection : previous)
    before.emplace(connection.id, &connection);
  for (ConnectionStatus& connection : current) {
    const auto found = before.find(connection.id);
    if (found == before.end() || found->second->start != connection.start) continue;
    connection.upload_rate = rate(connection.upload, found->second->upload, elapsed_ms);
    connection.download_rate = rate(connection.download, found->second->download, elapsed_ms);
  }
}

}  // namespace vantrell::desktop
