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
  const unsigned __int128 per_second =
      static_cast<unsigned __int128>(now - before) * 1000 / static_cast<std::uint64_t>(elapsed_ms);
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  return per_second > kMax ? kMax : static_cast<std::uint64_t>(per_second);
}

}  // namespace

void trim_status(StatusSnapshot& status, Scope scope) {
  if (scope != Scope::Claude) status.guard.reset();
  if (scope != Scope::Proxies) status.groups.clear();
  if (scope != Scope::Rules) status.rules.clear();
  if (scope != Scope::Logs) status.logs.clear();
  if (scope == Scope::Home) {
    if (status.connections.size() > kHomeConnections)
      status.connections.resize(kHomeConnections);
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
